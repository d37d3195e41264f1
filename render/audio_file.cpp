#include "render/audio_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sndfile.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/fail.h"
#include "format/soundcode.h"
#include "common/descriptor.h"

namespace {

struct FileFormat {
    const char *extension;
    int format;
};

// Common extensions and the 16-bit (or, for Ogg, the Vorbis) encoding each
// gets. Only those the installed libsndfile opens for a mono 22000 Hz stream
// are offered. MP3 and Opus are not in the table: neither encoder takes
// 22000 Hz, and a refused MP3 open leaks the encoder's memory.
const FileFormat fileFormats[] = {
    {"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
    {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
    {"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
    {"oga", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
    {"aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
    {"aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
    {"au", SF_FORMAT_AU | SF_FORMAT_PCM_16},
    {"caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16},
    {"w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16},
    {"rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16},
    {"raw", SF_FORMAT_RAW | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE},
};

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

// The output being written. The temporary file is removed at exit unless
// the render finished; fail exits through the normal path, so this runs on
// every failure.
bool toStandardOutput = false;
SNDFILE *sound = nullptr;
std::string finalPath;
std::string temporaryPath;

void removeTemporary()
{
    if (!temporaryPath.empty())
        unlink(temporaryPath.c_str());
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
    const FileFormat *f = formatFor(target);
    if (f == nullptr) {
        const std::string message = "unknown output format for \"" + target + "\": use one of " +
                                    workingExtensions() + ", or - for raw samples";
        fail(message.c_str());
    }

    finalPath = target;
    const auto slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string pattern = folder + "." + name + ".XXXXXX";
    int fd = mkstemp(pattern.data());
    if (fd < 0)
        fail("unable to create output file");
    temporaryPath = pattern;
    std::atexit(removeTemporary);
    // mkstemp makes the file private; the finished file gets the usual mode.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);

    SF_INFO info = songInfo(f->format);
    sound = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (sound == nullptr)
        fail("unable to create output file");
}

void writeAudio(const Sample *samples, std::uint32_t n)
{
    if (toStandardOutput) {
        if (!writeBlock(STDOUT_FILENO, samples, n))
            fail("unable to write standard output");
        return;
    }
    if (sf_write_short(sound, samples, n) != static_cast<sf_count_t>(n))
        fail("unable to write output file");
}

void finishAudioOutput()
{
    if (toStandardOutput)
        return;
    const int closed = sf_close(sound);
    sound = nullptr;
    if (closed != 0)
        fail("unable to write output file");
    if (rename(temporaryPath.c_str(), finalPath.c_str()) != 0)
        fail("unable to write output file");
    temporaryPath.clear();
}
