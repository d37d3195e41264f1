#pragma once

// How a program ends when something is wrong: the message and a newline go
// to standard error, after the before-exit hook (common/before_exit.h), and
// the process exits with status 1 (or the one set with setFailureStatus)
// through the normal exit path, so pending standard output is flushed
// first. Only the programs call these; the library code returns its
// problems (common/problem.h).

#include <optional>
#include <string>
#include <utility>

#include "common/problem.h"

[[noreturn]] void fail(const char *message);
[[noreturn]] inline void fail(const std::string &message)
{
    fail(message.c_str());
}

// Ends the program with "NAME: WHAT" (namedProblem).
[[noreturn]] inline void fail(const std::string &name, const Problem &problem)
{
    fail(namedProblem(name, problem));
}

// The value of result, or the end of the program with its problem as
// "NAME: WHAT".
template <typename T> T orFail(Result<T> result, const std::string &name)
{
    if (!result)
        fail(name, result.problem());
    return std::move(*result);
}

// Ends the program with "NAME: WHAT" where there is a problem.
inline void failOn(const std::optional<Problem> &problem, const std::string &name)
{
    if (problem)
        fail(name, *problem);
}

// The exit status of a failure, 1 unless set: zub_diff's is 2, as diff(1)'s,
// since its 1 means that the songs differ.
void setFailureStatus(int status);
