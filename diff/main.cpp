// zub_diff [--max N] [--json] a b: compares two songs, each a soundcode file
// or a song file, by the soundcode they stand for: the header, the changed
// cells, the lengths and the first sample that differs. Exit status 0 when
// the soundcode is the same, 1 when it differs, 2 on an error (diff's
// convention).

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

#include "common/command_line.h"
#include "common/descriptor.h"
#include "common/fail.h"
#include "common/input.h"
#include "diff/song_diff.h"
#include "song/flatten.h"
#include "song/song_input.h"

namespace {

const ProgramText program = {
    "zub_diff", "usage: zub_diff [--max N] [--json] a b",
    "Compares two songs by the soundcode they stand for: the header (tempo, channel\n"
    "count, each channel's echo), each changed cell, the lengths, and the first\n"
    "sample that differs.\n"
    "\n"
    "  a, b         a soundcode file or a song file (.zubsong) each, or - for\n"
    "               standard input\n"
    "\n"
    "  --max N      show at most N changed cells (default 50), then how many more\n"
    "  --json       print the same as one JSON object\n"
    "  -h, --help   show this help\n"
    "  --version    show the version\n"
    "\n"
    "Exit status: 0 when the soundcode is the same, 1 when it differs, 2 on an\n"
    "error. As a git difftool: git difftool -x zub_diff\n"};

// One of the songs, read twice: once for its bytes, once for its samples.
// A song file is kept as its structure and flattened again; soundcode is
// read again from where it started, or held in memory where the input
// cannot go back (a pipe).
class DiffInput {
public:
    explicit DiffInput(const std::string &name)
        : shown_(shownInputName(name)), fd_(orFail(openInput(name), shown_)), start_(lseek(fd_, 0, SEEK_CUR)),
          file_(fd_), input_(file_, name)
    {
        if (input_.song() == nullptr && start_ < 0) {
            held_ = readUpTo(input_.bytes(), SIZE_MAX);
            failOn(input_.bytes().problem(), shown_);
            memory_.emplace(held_.data(), held_.size());
        }
    }
    DiffInput(const DiffInput &) = delete;
    DiffInput &operator=(const DiffInput &) = delete;

    DiffSide first() { return {memory_ ? *memory_ : input_.bytes(), input_.song(), shown_}; }
    // The soundcode once more, from its first byte.
    ByteSource &again()
    {
        if (input_.song() != nullptr)
            return flattened_.emplace(*input_.song());
        if (memory_) {
            memory_->seek(0);
            return *memory_;
        }
        if (lseek(fd_, start_, SEEK_SET) != start_)
            fail(shown_ + ": unable to read it again: " + std::strerror(errno));
        return rereading_.emplace(fd_);
    }
    const std::string &shownName() const { return shown_; }

private:
    std::string shown_;
    int fd_;
    off_t start_;  // where the input started; -1 where it cannot seek
    DescriptorSource file_;
    SoundcodeInput input_;
    std::vector<std::uint8_t> held_;
    std::optional<MemorySource> memory_;
    std::optional<FlatteningSource> flattened_;
    std::optional<DescriptorSource> rereading_;
};

} // namespace

int main(int argc, char **argv)
{
    setFailureStatus(2);
    startProgram();
    std::uint64_t maxCells = 50;
    bool json = false;
    const Option table[] = {
        {"--max", true,
         [&](const std::string &value) -> std::optional<Problem> {
             const Result<long> n = wholeNumber("--max", value, 0, 1000000000, program.usage);
             if (!n)
                 return n.problem();
             maxCells = static_cast<std::uint64_t>(*n);
             return std::nullopt;
         }},
        {"--json", false, [&](const std::string &) { json = true; }},
    };
    const std::vector<std::string> operands = parseCommandLine(argc, argv, program, table);
    if (operands.size() != 2)
        fail(program.usage);
    if (isStandardStream(operands[0]) && isStandardStream(operands[1]))
        fail("only one of the songs can come from standard input");

    DiffInput a(operands[0]), b(operands[1]);
    SongDiff diff;
    if (auto problem = compareSoundcode(a.first(), b.first(), maxCells, diff))
        fail(*problem);
    if (!diff.same)
        diff.firstDifferentSample = orFail(firstDifferentSample(a.again(), b.again()), a.shownName() + ", " + b.shownName());

    DescriptorSink out(STDOUT_FILENO);
    out.put(json ? diffJson(diff) : diffText(diff));
    out.flush();
    failOn(out.problem(), "standard output");
    return diff.same ? 0 : 1;
}
