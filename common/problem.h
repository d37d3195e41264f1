#pragma once

// How the library code tells what stopped it: a Problem, which the
// program words and prints (only the programs' main prints and exits, see
// common/fail.h). A function that makes something returns a Result<T>,
// the thing or the problem; one that only does something returns
// std::optional<Problem>, empty where all went well.
//
// A problem never names a file: the library does not know what the
// program calls it. Most programs say "NAME: WHAT".

#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <variant>

struct Problem {
    enum class Kind {
        invalid,      // the input is not what it should be
        cut,          // the input ends where it may not
        system,       // a call of the system failed: error holds its errno
        outOfMemory,  // what = "out of memory"
    };
    Kind kind = Kind::invalid;
    std::string what;
    int error = 0;
};

// A whole number in decimal, for a problem's text (without the formatting
// machinery of std::to_string, which the WebAssembly player has no room
// for).
inline std::string decimal(unsigned long long n)
{
    char digits[24];
    char *at = digits + sizeof digits;
    do {
        *--at = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    return std::string(at, digits + sizeof digits);
}

inline Problem invalidInput(std::string what)
{
    return {Problem::Kind::invalid, std::move(what), 0};
}

inline Problem cutInput(std::string what)
{
    return {Problem::Kind::cut, std::move(what), 0};
}

// The system's own text for errno error: "No space left on device".
inline Problem systemProblem(int error)
{
    return {Problem::Kind::system, std::strerror(error), error};
}

inline Problem outOfMemory()
{
    return {Problem::Kind::outOfMemory, "out of memory", 0};
}

// "NAME: WHAT", as most programs say a problem with the file they call
// name; running out of memory is "out of memory" wherever it happens.
inline std::string namedProblem(const std::string &name, const Problem &problem)
{
    if (problem.kind == Problem::Kind::outOfMemory)
        return problem.what;
    return name + ": " + problem.what;
}

// A value, or the problem that kept it from being made.
template <typename T> class Result {
public:
    Result(T value) : held_(std::in_place_index<0>, std::move(value)) {}
    Result(Problem problem) : held_(std::in_place_index<1>, std::move(problem)) {}

    explicit operator bool() const { return held_.index() == 0; }
    T &operator*() { return *std::get_if<0>(&held_); }
    const T &operator*() const { return *std::get_if<0>(&held_); }
    T *operator->() { return std::get_if<0>(&held_); }
    const T *operator->() const { return std::get_if<0>(&held_); }
    const Problem &problem() const { return *std::get_if<1>(&held_); }

private:
    std::variant<T, Problem> held_;
};
