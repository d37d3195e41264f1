#pragma once

// The programs' option parser: a table of options, each with its name,
// whether a value follows it, and what to do with that value.
//
//     double gain = 0;
//     const Option options[] = {
//         {"--gain", true, [&](const std::string &v) { gain = decibels(v); }},
//         {"--normalize", false, [&](const std::string &) { normalize = true; }},
//     };
//     const auto operands = parseArguments(arguments, options, usage);
//
// Options and operands may come in any order. A value is the next argument
// (whatever it looks like: --transpose -12) or follows an "=" (--gain=-3).
// "--" ends the options; "-" and every argument that does not start with a
// dash are operands. An option that is not in the table, a missing value,
// and a value given to an option that takes none are problems, each message
// followed by a line with the usage. The handlers run in the order of the
// arguments; one may return a problem, which stops the parsing.

#include <concepts>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/problem.h"

struct Option {
    using Handler = std::function<std::optional<Problem>(const std::string &value)>;
    const char *name;  // "--gain"
    bool takesValue;
    Handler handle;    // given "" for an option without a value

    // The handler returns a problem (or std::nullopt), or nothing at all
    // where it has none.
    template <typename F>
    Option(const char *optionName, bool value, F handler) : name(optionName), takesValue(value)
    {
        if constexpr (std::is_void_v<std::invoke_result_t<F &, const std::string &>>)
            handle = [h = std::move(handler)](const std::string &v) mutable -> std::optional<Problem> {
                h(v);
                return std::nullopt;
            };
        else
            handle = std::move(handler);
    }
};

// Runs the handlers of the options in arguments and returns the operands in
// order. standard, when set, is asked first about every option and returns
// true for one it has handled itself.
Result<std::vector<std::string>> parseArguments(const std::vector<std::string> &arguments,
                                                std::span<const Option> table, const std::string &usage,
                                                const std::function<bool(const std::string &)> &standard = {});

// An option's whole number from low to high; anything else is the problem
// "OPTION takes a whole number from LOW to HIGH, not "TEXT"" and the usage
// line.
Result<long> wholeNumber(const std::string &option, const std::string &text, long low, long high,
                         const std::string &usage);

// An option's list of whole numbers from low to high, single ones and
// ranges: "1,3-5" is {1, 3, 4, 5}; a bad item is a problem as above.
Result<std::set<unsigned>> numberList(const std::string &option, const std::string &text, unsigned low,
                                      unsigned high, const std::string &usage);
