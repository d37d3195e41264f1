#pragma once

// Writing an output so that a failure loses nothing. A regular file (or a
// name that does not exist yet) is written as a short-named temporary file
// beside it and renamed onto it only when the output is complete; when the
// output is given up (discard, or the OutputFile destroyed before commit)
// or the program ends any other way, through exit or by SIGINT, SIGTERM,
// SIGHUP, SIGXFSZ or SIGPIPE, the temporary file is removed and the target
// is exactly as it was. A target reached through a symbolic link is the file
// the link points to; a loop of links is refused. A
// new file gets newFileMode less the umask; a replaced one keeps its
// permission bits. Anything else (a device, a FIFO, /dev/stdout) is written
// in place.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

#include "common/problem.h"

class OutputFile {
public:
    // Opens the output, or says why it cannot: the system's reason (EISDIR
    // for a directory, ELOOP for a loop of links), or "too many output files
    // at once".
    static Result<std::unique_ptr<OutputFile>> open(const std::string &target, mode_t newFileMode);
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;
    // An output neither committed nor discarded is discarded.
    ~OutputFile();

    int fd() const { return fd_; }

    // Closes the output and puts it in place of the target.
    std::optional<Problem> commit();
    // Only closes the output, so that a caller writing several files can
    // close them all before it puts any in place; commit then only renames.
    std::optional<Problem> close();
    // Closes the output and removes the temporary file: the target stays as
    // it was.
    void discard();

private:
    OutputFile() = default;
    int fd_ = -1;
    std::size_t slot_ = 0;  // where the temporary file's name waits for an early end
    std::string path_;
    std::string temporary_;
};

// The file a name finally refers to, with every symbolic link followed (the
// last one may point to a file that does not exist yet).
std::string followLinks(const std::string &name);

// Whether the descriptor and the file at path are the same file.
bool sameFile(int fd, const std::string &path);
bool sameFile(int fd, int other);

// "input and output are the same file" where they are.
std::optional<Problem> sameFileProblem(int input, const std::string &outputPath);
std::optional<Problem> sameFileProblem(int input, int output);

// Installs the handlers for SIGINT, SIGTERM, SIGHUP, SIGXFSZ and SIGPIPE
// that remove the temporary files, run the before-exit hook
// (common/before_exit.h) and then end the program by that same signal. A
// signal that the program was started with ignored stays ignored.
void handleEndingSignals();
