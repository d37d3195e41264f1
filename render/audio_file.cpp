#include "render/audio_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sndfile.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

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
// 22000 Hz, and a refused MP3 open leaks the encoder's memory.
// A .wav file is written as RF64 that libsndfile turns back into a plain
// WAV file when it closes one under 4 GiB.
const FileFormat fileFormats[] = {
    {"wav", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, false},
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

// The output being written. libsndfile writes through the virtual I/O
// below, into the output file's descriptor; a write or seek that fails is
// remembered, so that also what libsndfile writes inside sf_close is seen.
bool toStandardOutput = false;
const FileFormat *format = nullptr;
OutputFile *output = nullptr;
SNDFILE *sound = nullptr;
std::uint64_t samplesWritten = 0;
bool ioFailed = false;
std::string targetName;

int outputFd()
{
    return output->fd();
}

sf_count_t fileLength(void *)
{
    struct stat st;
    if (fstat(outputFd(), &st) != 0) {
        ioFailed = true;
        return -1;
    }
    return st.st_size;
}

sf_count_t fileSeek(sf_count_t offset, int whence, void *)
{
    const off_t at = lseek(outputFd(), offset, whence);
    if (at < 0)
        ioFailed = true;
    return at;
}

sf_count_t fileRead(void *data, sf_count_t n, void *)
{
    const ssize_t r = read(outputFd(), data, static_cast<std::size_t>(n));
    return r < 0 ? 0 : r;
}

sf_count_t fileWrite(const void *data, sf_count_t n, void *)
{
    if (!writeAll(outputFd(), data, static_cast<std::size_t>(n))) {
        ioFailed = true;
        return 0;
    }
    return n;
}

sf_count_t fileTell(void *)
{
    return lseek(outputFd(), 0, SEEK_CUR);
}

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

void openAudioOutput(const std::string &target)
{
    if (target == "-") {
        toStandardOutput = true;
        return;
    }
    // A folder is refused before anything else is looked at.
    struct stat st;
    if (stat(followLinks(target).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        const std::string message = "unable to create output file: " + target + " is a directory";
        fail(message.c_str());
    }
    format = formatFor(target);
    if (format == nullptr) {
        const std::string message = "unknown output format for \"" + target + "\": use one of " +
                                    workingExtensions() + ", or - for raw samples";
        fail(message.c_str());
    }
    targetName = target;
    output = new OutputFile(target, 0666, "unable to create output file");
    SF_INFO info = songInfo(format->format);
    static SF_VIRTUAL_IO io = {fileLength, fileSeek, fileRead, fileWrite, fileTell};
    sound = sf_open_virtual(&io, SFM_WRITE, &info, nullptr);
    if (sound == nullptr || ioFailed)
        fail("unable to create output file");
    if ((format->format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64 &&
        std::strcmp(format->extension, "wav") == 0)
        sf_command(sound, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
}

namespace {

void refuseBeyond32Bits(std::uint64_t total)
{
    if (format != nullptr && format->sizeIn32Bits && total > samplesIn32Bits) {
        const std::string message = "the song is too long for a ." + std::string(format->extension) +
                                    " file, whose size ends at 4 GiB: use .wav, .flac, .w64 or .rf64";
        fail(message.c_str());
    }
}

} // namespace

void expectSamples(std::uint64_t total)
{
    refuseBeyond32Bits(total);
}

void writeAudio(const Sample *samples, std::uint32_t n)
{
    if (toStandardOutput) {
        if (!writeBlock(STDOUT_FILENO, samples, n))
            fail("unable to write standard output");
        return;
    }
    refuseBeyond32Bits(samplesWritten + n);
    if (sf_write_short(sound, samples, n) != static_cast<sf_count_t>(n) || ioFailed)
        fail("unable to write output file");
    samplesWritten += n;
}

void finishAudioOutput()
{
    if (toStandardOutput)
        return;
    const int closed = sf_close(sound);
    sound = nullptr;
    if (closed != 0 || ioFailed)
        fail("unable to write output file");
    output->commit("unable to write output file");
}
