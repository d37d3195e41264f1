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
// and a value given to an option that takes none end the program through
// fail, each message followed by a line with the usage. The handlers run
// in the order of the arguments, and may end the program themselves.

#include <functional>
#include <set>
#include <span>
#include <string>
#include <vector>

struct Option {
    const char *name;  // "--gain"
    bool takesValue;
    std::function<void(const std::string &value)> handle;  // "" for an option without a value
};

// Runs the handlers of the options in arguments and returns the operands in
// order. standard, when set, is asked first about every option and returns
// true for one it has handled itself.
std::vector<std::string> parseArguments(const std::vector<std::string> &arguments,
                                        std::span<const Option> table, const std::string &usage,
                                        const std::function<bool(const std::string &)> &standard = {});

// An option's whole number from low to high; anything else ends the program
// with "OPTION takes a whole number from LOW to HIGH, not "TEXT"" and the
// usage line.
long wholeNumber(const std::string &option, const std::string &text, long low, long high,
                 const std::string &usage);

// An option's list of whole numbers from low to high, single ones and
// ranges: "1,3-5" is {1, 3, 4, 5}; a bad item ends the program as above.
std::set<unsigned> numberList(const std::string &option, const std::string &text, unsigned low,
                              unsigned high, const std::string &usage);
