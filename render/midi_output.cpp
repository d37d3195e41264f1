/*
 * Drives the export of a song as MIDI. writeMidiTarget gathers the title and channel names, wraps
 * the input in an InputReplay so that exportMidi can start the song more than once, and gives it a
 * sink for bytes that come with their offsets. A regular output file takes them through
 * DescriptorPlacedSink; other outputs get them from memory afterwards. The replay and the sink
 * keep their failures until asked, so both are questioned after the export and before commit.
 */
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
    InputReplay(SoundcodeInput &input, int fd, const std::string &name) : input_(input), fd_(fd)
    {
        // A song file can be flattened again and a regular file sought back, so only the remaining
        // inputs, such as pipes, are read to their end here.
        if (!input.song() && !isRegularFile(fd)) {
            kept_ = readUpTo(input.bytes(), SIZE_MAX);
            failOn(input.bytes().problem(), name);
            memory_.emplace(kept_.data(), kept_.size());
        }
    }
    ByteSource &start() override
    {
        const bool firstTime = starts_++ == 0;
        if (memory_)
            return *(now_ = &memory_->start());
        if (firstTime)
            return *(now_ = &input_.bytes());
        // emplace destroys the source that an earlier start put here, so a reference from that
        // start must not be used once start is called again.
        if (input_.song())
            return *(now_ = &flattening_.emplace(*input_.song()));
        // start has to return a source even when the seek fails, so the failure is kept for
        // problem(), which reports it ahead of the source's own.
        if (lseek(fd_, 0, SEEK_SET) != 0)
            problem_ = systemProblem(errno);
        return *(now_ = &file_.emplace(fd_));
    }
    // What kept a reading from its end, if anything.
    std::optional<Problem> problem() const
    {
        if (problem_)
            return problem_;
        return now_ ? now_->problem() : std::nullopt;
    }

private:
    SoundcodeInput &input_;
    int fd_;
    unsigned starts_ = 0;
    ByteSource *now_ = nullptr;
    std::optional<Problem> problem_;
    std::vector<std::uint8_t> kept_;
    std::optional<MemoryReplay> memory_;
    std::optional<FlatteningSource> flattening_;
    std::optional<DescriptorSource> file_;
};

// A regular file written in its places; the first write that fails stops
// the writing, and problem() says why.
class DescriptorPlacedSink : public PlacedSink {
public:
    explicit DescriptorPlacedSink(int fd) : fd_(fd) {}
    // Nothing is set aside: pwrite lengthens a regular file as needed, and a full disk shows up in
    // putAt.
    bool reserve(std::uint64_t) override { return true; }
    const std::optional<Problem> &problem() const { return problem_; }
    void putAt(std::uint64_t offset, const std::uint8_t *bytes, std::size_t n) override
    {
        while (n > 0 && !problem_) {
            // pwrite takes its own offset, so pieces may come in any order. It may also write less
            // than asked: if 4 of 10 bytes at offset 100 are written, the next turn writes 6 at
            // 104.
            const ssize_t wrote = pwrite(fd_, bytes, n, static_cast<off_t>(offset));
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0) {
                // A return of 0 sets no errno, so it is reported as ENOSPC instead of looping for
                // ever.
                problem_ = systemProblem(wrote < 0 ? errno : ENOSPC);
                return;
            }
            bytes += wrote;
            n -= static_cast<std::size_t>(wrote);
            offset += static_cast<std::uint64_t>(wrote);
        }
    }

private:
    int fd_;
    std::optional<Problem> problem_;
};

} // namespace

bool isMidiTarget(const std::string &target)
{
    return hasExtension(target, ".mid") || hasExtension(target, ".midi");
}

void writeMidiTarget(SoundcodeInput &song, int input, const std::string &songName, const std::string &target)
{
    MidiNames names;
    if (const SongFile *file = song.song()) {
        names.title = file->title;
        for (const ChannelPart &part : file->parts)
            names.channels.push_back(part.name);
    }
    InputReplay replay(song, input, songName);
    std::unique_ptr<OutputFile> out = orFail(OutputFile::open(target, 0666), target);
    MidiExport written;
    MidiProblem problem;
    const bool regular = isRegularFile(out->fd());
    DescriptorPlacedSink placed(out->fd());
    MemoryPlacedSink held;
    // The cast gives both arms of the conditional the type PlacedSink &.
    const bool exported = exportMidi(replay, names, regular ? static_cast<PlacedSink &>(placed) : held, written, problem);
    // Asked first, because a failed read can also be what made the export fail, and the message
    // must then name the song.
    failOn(replay.problem(), songName);
    if (!exported && problem.kind == Problem::Kind::cut)
        failOn(problem, songName);
    if (!exported)
        fail(problem.what);
    failOn(placed.problem(), target);
    if (!regular && !writeAll(out->fd(), held.bytes.data(), held.bytes.size()))
        fail(target, systemProblem(errno));
    // Comes last, so that a failed read, export or write never reaches the commit.
    failOn(out->commit(), target);
    std::fprintf(stderr, "%s: %llu notes, %llu rows, %.2f seconds\n", target.c_str(),
                 static_cast<unsigned long long>(written.notes), static_cast<unsigned long long>(written.rows),
                 written.seconds);
}
