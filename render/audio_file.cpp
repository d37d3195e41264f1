#include "render/audio_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sndfile.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/descriptor.h"
#include "common/fail.h"
#include "common/output_file.h"
#include "format/soundcode.h"

namespace {

struct FileFormat {
    const char *extension;
    int format;
    bool sizeIn32Bits;  // its size fields end at 4 GiB
};

// Common extensions and the 16-bit (or, for Ogg, the Vorbis) encoding each
// gets. Only those the installed libsndfile opens for a mono 22000 Hz stream
// are offered. MP3 and Opus are not in the table: neither encoder takes
// 22000 Hz, and a refused MP3 open leaks the encoder's memory. A .wav file
// turns into RF64 where it needs to (see growsIntoRf64).
const FileFormat fileFormats[] = {
    {"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, false},
    {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, false},
    {"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, false},
    {"oga", SF_FORMAT_OGG | SF_FORMAT_VORBIS, false},
    {"aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, true},
    {"aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, true},
    {"au", SF_FORMAT_AU | SF_FORMAT_PCM_16, true},
    {"caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16, false},
    {"w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, false},
    {"rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, false},
    {"raw", SF_FORMAT_RAW | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE, false},
};

constexpr int rf64 = SF_FORMAT_RF64 | SF_FORMAT_PCM_16;

bool growsIntoRf64(const FileFormat &f)
{
    return (f.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV;
}

// Samples a 32-bit size field leaves room for, with a margin for the
// header.
constexpr std::uint64_t samplesIn32Bits = (0xFFFFFFFFull - 4096) / 2;

SF_INFO songInfo(int format)
{
    SF_INFO info{};
    info.samplerate = static_cast<int>(soundcode::sampleRate);
    info.channels = 1;
    info.format = format;
    return info;
}

// Whether libsndfile really opens such a stream: some encoders accept the
// format but not the rate, which only an open shows. The trial stream is
// written into nothing.
sf_count_t nothingLength(void *) { return 0; }
sf_count_t nothingSeek(sf_count_t, int, void *) { return 0; }
sf_count_t nothingRead(void *, sf_count_t, void *) { return 0; }
sf_count_t nothingWrite(const void *, sf_count_t n, void *) { return n; }
sf_count_t nothingTell(void *) { return 0; }

bool works(const FileFormat &f)
{
    SF_INFO info = songInfo(f.format);
    if (sf_format_check(&info) == 0)
        return false;
    SF_VIRTUAL_IO nothing = {nothingLength, nothingSeek, nothingRead, nothingWrite, nothingTell};
    SNDFILE *trial = sf_open_virtual(&nothing, SFM_WRITE, &info, nullptr);
    if (trial == nullptr)
        return false;
    sf_close(trial);
    return true;
}

const FileFormat *formatFor(const std::string &target)
{
    const auto slash = target.find_last_of('/');
    const auto dot = target.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return nullptr;
    const std::string extension = target.substr(dot + 1);
    for (const auto &f : fileFormats)
        if (strcasecmp(extension.c_str(), f.extension) == 0 && works(f))
            return &f;
    return nullptr;
}

// Raw samples on standard output, written 64 KiB at a time.
class RawOutput : public AudioOutput {
public:
    void expectSamples(std::uint64_t) override {}
    void write(const Sample *samples, std::uint32_t n) override
    {
        putSamples(out_, samples, n);
        failOn(out_.problem(), "standard output");
    }
    void complete() override { flushStream(); }
    void putInPlace() override {}
    void flushStream() override
    {
        out_.flush();
        failOn(out_.problem(), "standard output");
    }

private:
    DescriptorSink out_{STDOUT_FILENO};
};

// The descriptor that libsndfile writes through (its user data): a write or
// seek that fails is remembered with its reason, so that also what
// libsndfile writes inside sf_close is seen. What it writes is held and
// goes out 64 KiB at a time, and before anything that moves or reads.
struct Descriptor {
    int fd = -1;
    bool failed = false;
    int error = 0;  // errno of the first failure
    std::vector<std::uint8_t> held;
    void fails()
    {
        if (!failed)
            error = errno;
        failed = true;
    }
    // Writes out what is held; false where that or an earlier call failed.
    bool flush()
    {
        if (!held.empty() && !failed && !writeAll(fd, held.data(), held.size()))
            fails();
        held.clear();
        return !failed;
    }
};

Descriptor &descriptor(void *userData)
{
    return *static_cast<Descriptor *>(userData);
}

sf_count_t fileLength(void *userData)
{
    Descriptor &d = descriptor(userData);
    if (!d.flush())
        return -1;
    struct stat st;
    if (fstat(d.fd, &st) != 0) {
        d.fails();
        return -1;
    }
    return st.st_size;
}

sf_count_t fileSeek(sf_count_t offset, int whence, void *userData)
{
    Descriptor &d = descriptor(userData);
    if (!d.flush())
        return -1;
    const off_t at = lseek(d.fd, offset, whence);
    if (at < 0)
        d.fails();
    return at;
}

sf_count_t fileRead(void *data, sf_count_t n, void *userData)
{
    Descriptor &d = descriptor(userData);
    if (!d.flush())
        return 0;
    const ssize_t r = read(d.fd, data, static_cast<std::size_t>(n));
    return r < 0 ? 0 : r;
}

sf_count_t fileWrite(const void *data, sf_count_t n, void *userData)
{
    Descriptor &d = descriptor(userData);
    const auto size = static_cast<std::size_t>(n);
    if (d.held.size() + size > ioBlockSize && !d.flush())
        return 0;
    if (size >= ioBlockSize) {
        if (!writeAll(d.fd, data, size)) {
            d.fails();
            return 0;
        }
        return n;
    }
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    d.held.insert(d.held.end(), bytes, bytes + size);
    return d.failed ? 0 : n;
}

// Where the file stands: what is held comes after what is out.
sf_count_t fileTell(void *userData)
{
    Descriptor &d = descriptor(userData);
    const off_t at = lseek(d.fd, 0, SEEK_CUR);
    return at < 0 ? at : at + static_cast<off_t>(d.held.size());
}

// An audio file through libsndfile. The stream is opened with the first
// sample (or at the end), once the song's length is known where it can be.
// Its problems are "TARGET: REASON".
class AudioFile : public AudioOutput {
public:
    AudioFile(const std::string &target, const FileFormat &format)
        : target_(target), format_(format), streamFormat_(format.format),
          file_(orFail(OutputFile::open(target, 0666), target))
    {
        io_.fd = file_->fd();
    }
    ~AudioFile() override
    {
        if (sound_ != nullptr)
            sf_close(sound_);
    }

    void expectSamples(std::uint64_t total) override
    {
        refuseBeyond32Bits(total);
        if (growsIntoRf64(format_) && total > samplesIn32Bits)
            streamFormat_ = rf64;
    }

    void write(const Sample *samples, std::uint32_t n) override
    {
        if (sound_ == nullptr)
            start();
        refuseBeyond32Bits(written_ + n);
        if (streamFormat_ != rf64 && growsIntoRf64(format_) && written_ + n > samplesIn32Bits)
            becomeRf64();
        if (sf_write_short(sound_, samples, n) != static_cast<sf_count_t>(n) || io_.failed)
            failWriting(sound_);
        written_ += n;
    }

    void complete() override
    {
        if (sound_ == nullptr)
            start();
        const int closed = sf_close(sound_);
        sound_ = nullptr;
        if (closed != 0 || !io_.flush())
            failWriting(nullptr);
        failOn(file_->close(), target_);
    }

    void putInPlace() override { failOn(file_->commit(), target_); }

private:
    // "TARGET: REASON": the system's where a write or seek failed, else
    // libsndfile's own.
    [[noreturn]] void failWriting(SNDFILE *sound) const
    {
        if (io_.failed)
            fail(target_, systemProblem(io_.error));
        fail(target_ + ": " + sf_strerror(sound));
    }

    void start()
    {
        SF_INFO info = songInfo(streamFormat_);
        sound_ = sf_open_virtual(&calls_, SFM_WRITE, &info, &io_);
        if (sound_ == nullptr || io_.failed) {
            // Most formats go back to their header, which a pipe cannot.
            if (lseek(io_.fd, 0, SEEK_CUR) < 0 && errno == ESPIPE)
                fail(target_ + ": a pipe cannot take a ." + format_.extension +
                     " file, which is written with seeks: write .raw, .ogg or - (raw samples) into a pipe");
            failWriting(sound_);
        }
    }

    void refuseBeyond32Bits(std::uint64_t total) const
    {
        if (format_.sizeIn32Bits && total > samplesIn32Bits)
            fail(target_ + ": the song is too long for a ." + std::string(format_.extension) +
                 " file, whose size ends at 4 GiB: use .wav, .flac, .w64 or .rf64");
    }

    // A plain WAV file about to pass 4 GiB: its samples so far are copied
    // into a new RF64 file, which the rest then goes to.
    void becomeRf64()
    {
        if (sf_close(sound_) != 0 || !io_.flush())
            failWriting(nullptr);
        sound_ = nullptr;
        auto plain = std::move(file_);
        file_ = orFail(OutputFile::open(target_, 0666), target_);
        io_.fd = file_->fd();
        streamFormat_ = rf64;
        start();
        Descriptor from;
        from.fd = plain->fd();
        if (lseek(from.fd, 0, SEEK_SET) != 0)
            fail(target_, systemProblem(errno));
        SF_INFO info{};
        SNDFILE *copy = sf_open_virtual(&calls_, SFM_READ, &info, &from);
        if (copy == nullptr)
            fail(target_ + ": " + sf_strerror(nullptr));
        std::vector<short> block(ioBlockSize);
        for (;;) {
            const sf_count_t got = sf_read_short(copy, block.data(), static_cast<sf_count_t>(block.size()));
            if (got <= 0)
                break;
            if (sf_write_short(sound_, block.data(), got) != got || io_.failed)
                failWriting(sound_);
        }
        sf_close(copy);
        if (from.failed)
            fail(target_, systemProblem(from.error));
        plain->discard();
    }

    std::string target_;
    const FileFormat &format_;
    int streamFormat_;  // the format's, or RF64 for a .wav file that needs it
    std::unique_ptr<OutputFile> file_;
    SF_VIRTUAL_IO calls_ = {fileLength, fileSeek, fileRead, fileWrite, fileTell};
    Descriptor io_;  // the user data of calls_ for the stream being written
    SNDFILE *sound_ = nullptr;
    std::uint64_t written_ = 0;
};

} // namespace

std::string workingExtensions()
{
    std::string list;
    for (const auto &f : fileFormats) {
        if (!works(f))
            continue;
        if (!list.empty())
            list.push_back(' ');
        list.push_back('.');
        list.append(f.extension);
    }
    return list;
}

void checkAudioTarget(const std::string &target)
{
    if (target == "-")
        return;
    // A folder is refused before anything else is looked at.
    struct stat st;
    if (stat(followLinks(target).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        fail(target, systemProblem(EISDIR));
    if (formatFor(target) == nullptr)
        fail("unknown output format for \"" + target + "\": use one of " + workingExtensions() +
             ", .mid for the song's notes, or - for raw samples");
}

std::unique_ptr<AudioOutput> openAudioOutput(const std::string &target)
{
    checkAudioTarget(target);
    if (target == "-")
        return std::make_unique<RawOutput>();
    return std::make_unique<AudioFile>(target, *formatFor(target));
}
