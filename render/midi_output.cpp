#include "render/midi_output.h"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "common/descriptor.h"
#include "common/fail.h"
#include "common/file_name.h"
#include "common/output_file.h"
#include "midi/export.h"

namespace {

bool isRegularFile(int fd)
{
    struct stat about;
    return fstat(fd, &about) == 0 && S_ISREG(about.st_mode);
}

// The song from its start again: the input as it stands the first time,
// then a song file's flattening anew, a regular file from its first byte,
// or a pipe's bytes kept from the first reading.
class InputReplay : public SongReplay {
public:
    InputReplay(SoundcodeInput &input, int fd) : input_(input), fd_(fd)
    {
        if (!input.song() && !isRegularFile(fd)) {
            kept_ = readUpTo(input.bytes(), SIZE_MAX);
            memory_.emplace(kept_.data(), kept_.size());
        }
    }
    ByteSource &start() override
    {
        const bool firstTime = starts_++ == 0;
        if (memory_)
            return memory_->start();
        if (firstTime)
            return input_.bytes();
        if (input_.song())
            return flattening_.emplace(*input_.song());
        if (lseek(fd_, 0, SEEK_SET) != 0)
            fail("unable to read soundcode file");
        return file_.emplace(fd_, "unable to read soundcode file");
    }

private:
    SoundcodeInput &input_;
    int fd_;
    unsigned starts_ = 0;
    std::vector<std::uint8_t> kept_;
    std::optional<MemoryReplay> memory_;
    std::optional<FlatteningSource> flattening_;
    std::optional<DescriptorSource> file_;
};

class DescriptorPlacedSink : public PlacedSink {
public:
    explicit DescriptorPlacedSink(int fd) : fd_(fd) {}
    bool reserve(std::uint64_t) override { return true; }
    void putAt(std::uint64_t offset, const std::uint8_t *bytes, std::size_t n) override
    {
        while (n > 0) {
            const ssize_t wrote = pwrite(fd_, bytes, n, static_cast<off_t>(offset));
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0)
                fail("unable to write output file");
            bytes += wrote;
            n -= static_cast<std::size_t>(wrote);
            offset += static_cast<std::uint64_t>(wrote);
        }
    }

private:
    int fd_;
};

} // namespace

bool isMidiTarget(const std::string &target)
{
    return hasExtension(target, ".mid") || hasExtension(target, ".midi");
}

void writeMidiTarget(SoundcodeInput &song, int input, const std::string &target)
{
    MidiNames names;
    if (const SongFile *file = song.song()) {
        names.title = file->title;
        for (const ChannelPart &part : file->parts)
            names.channels.push_back(part.name);
    }
    InputReplay replay(song, input);
    OutputFile out(target, 0666, "unable to create output file");
    MidiExport written;
    MidiProblem problem;
    if (isRegularFile(out.fd())) {
        DescriptorPlacedSink sink(out.fd());
        if (!exportMidi(replay, names, sink, written, problem))
            fail(problem.what);
    } else {
        MemoryPlacedSink sink;
        if (!exportMidi(replay, names, sink, written, problem))
            fail(problem.what);
        if (!writeAll(out.fd(), sink.bytes.data(), sink.bytes.size()))
            fail("unable to write output file");
    }
    out.commit("unable to write output file");
    std::fprintf(stderr, "%s: %llu notes, %llu rows, %.2f seconds\n", target.c_str(),
                 static_cast<unsigned long long>(written.notes), static_cast<unsigned long long>(written.rows),
                 written.seconds);
}
