#pragma once

// Writing an output so that a failure loses nothing. A regular file (or a
// name that does not exist yet) is written as a short-named temporary file
// beside it and renamed onto it only when the output is complete; when the
// program ends any other way, through fail or by SIGINT, SIGTERM, SIGHUP,
// SIGXFSZ or SIGPIPE, the temporary file is removed and the target is
// exactly as it was. A target reached through a symbolic link is the file
// the link points to; a loop of links is refused. A
// new file gets newFileMode less the umask; a replaced one keeps its
// permission bits. Anything else (a device, a FIFO, /dev/stdout) is written
// in place.

#include <cstddef>
#include <string>
#include <sys/types.h>

class OutputFile {
public:
    // Opens the output; on failure ends the program through fail with
    // createFailure (or a clearer message for a directory target).
    OutputFile(const std::string &target, mode_t newFileMode, const char *createFailure);
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    int fd() const { return fd_; }

    // Closes the output and puts it in place of the target; on failure ends
    // the program through fail with writeFailure.
    void commit(const char *writeFailure);
    // Only closes the output (fail with writeFailure where that fails), so
    // that a caller writing several files can close them all before it
    // puts any in place; commit then only renames.
    void close(const char *writeFailure);
    // Closes the output and removes the temporary file: the target stays as
    // it was.
    void discard();

private:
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

// Ends the program with "input and output are the same file" where they are.
void refuseSameFile(int input, const std::string &outputPath);
void refuseSameFile(int input, int output);

// Installs the handlers for SIGINT, SIGTERM, SIGHUP, SIGXFSZ and SIGPIPE
// that remove the temporary file, clear the status line (see
// setStatusLineDrawn) and then end the program by that same signal. A
// signal that the program was started with ignored stays ignored.
void handleEndingSignals();

// Where a status line is drawn on the terminal (standard error), it is
// cleared before a message is printed and when a signal ends the program.
void setStatusLineDrawn(bool drawn);
