#pragma once

// Every fatal condition of every program ends here: the message and a
// newline go to standard error and the process exits with status 1 through
// the normal exit path, so pending standard output is flushed first.

#include <string>

[[noreturn]] void fail(const char *message);
[[noreturn]] inline void fail(const std::string &message)
{
    fail(message.c_str());
}

// A program may have something to do just before the message is printed
// (clear a progress line from the terminal, for instance).
void setBeforeFail(void (*hook)());
