#pragma once

// Every fatal condition of every program ends here: the message and a
// newline go to standard error and the process exits with status 1 (or the
// one set with setFailureStatus) through the normal exit path, so pending
// standard output is flushed first.

#include <string>

[[noreturn]] void fail(const char *message);
[[noreturn]] inline void fail(const std::string &message)
{
    fail(message.c_str());
}

// A program may have something to do just before the message is printed
// (clear a progress line from the terminal, for instance).
void setBeforeFail(void (*hook)());

// The exit status of a failure, 1 unless set: zub_diff's is 2, as diff(1)'s,
// since its 1 means that the songs differ.
void setFailureStatus(int status);
