/*
 * Turns command-line style strings into an ImportOptions. Each table entry pairs an option's name
 * with a setter that checks the text and writes straight into the struct by reference, so the
 * struct has to outlive the table and stay in place while arguments are parsed. Numeric setters
 * share one path: a range-checking reader yields a Result, and the template either stores its
 * value or passes its problem on. parseImportOptions builds the table over a local struct, runs
 * the arguments through it and hands the struct back only if nothing was refused.
 */
#include "midi/import_options.h"

#include <cstdlib>

namespace {

using Maybe = std::optional<Problem>;

// Sets to the number the text is, or gives its problem.
template <typename T> Maybe number(T &to, const Result<long> &read)
{
    if (!read)
        return read.problem();
    // The cast to the narrower field loses nothing as long as the range given to the reader fits
    // that field: --echo stops at 255 for its std::uint8_t fields.
    to = static_cast<T>(*read);
    return std::nullopt;
}

} // namespace

std::vector<Option> importOptionTable(ImportOptions &o, const std::string &usage)
{
    // Binds a name and range once and returns a reader for the text. The usage text is captured by
    // value, so the readers don't depend on the caller's string.
    auto whole = [usage](const char *name, long low, long high) {
        return [name, low, high, usage](const std::string &v) { return wholeNumber(name, v, low, high, usage); };
    };
    auto choice = [usage](bool &to, const char *name, const char *yes, const char *no, const std::string &v) -> Maybe {
        if (v != yes && v != no)
            return invalidInput(std::string(name) + " takes " + yes + " or " + no + ", not \"" + v + "\"\n" + usage);
        to = v == yes;
        return std::nullopt;
    };
    return {
        {"--tempo", true, [&o, f = whole("--tempo", 1, 255)](const std::string &v) { return number(o.tempo, f(v)); }},
        {"--grid", true,
         [&o, usage](const std::string &v) -> Maybe {
             if (v == "auto") {
                 // 0 stands for auto in the options, which is why a typed 0 is refused below.
                 o.grid = 0;
                 return std::nullopt;
             }
             const bool digits = !v.empty() && v.find_first_not_of("0123456789") == std::string::npos;
             // At most two digits reach strtol, so it cannot overflow. Everything else becomes 0
             // and fails the range check: "100", "-4" and an empty text are all refused, while
             // "08" is read in base 10 as 8.
             const long grid = digits && v.size() <= 2 ? std::strtol(v.c_str(), nullptr, 10) : 0;
             if (grid < 1 || grid > 48)
                 return invalidInput("--grid takes auto or a whole number of rows per beat from 1 to 48, not \"" + v +
                                     "\"\n" + usage);
             o.grid = static_cast<unsigned>(grid);
             return std::nullopt;
         }},
        {"--transpose", true, [&o, f = whole("--transpose", -127, 127)](const std::string &v) { return number(o.transpose, f(v)); }},
        {"--channels", true, [&o, f = whole("--channels", 1, 256)](const std::string &v) { return number(o.channels, f(v)); }},
        {"--track", true,
         [&o, usage](const std::string &v) -> Maybe {
             auto list = numberList("--track", v, 1, 65535, usage);
             if (!list)
                 return list.problem();
             // Assigning replaces the whole set, so lists are not merged.
             o.tracks = std::move(*list);
             return std::nullopt;
         }},
        {"--channel", true,
         [&o, usage](const std::string &v) -> Maybe {
             auto list = numberList("--channel", v, 1, 16, usage);
             if (!list)
                 return list.problem();
             o.midiChannels = std::move(*list);
             return std::nullopt;
         }},
        {"--octave", true,
         [&o, usage, track = whole("--octave", 1, 65535), octaves = whole("--octave", -10, 10)](const std::string &v) -> Maybe {
             const std::size_t equals = v.find('=');
             if (equals == std::string::npos)
                 return invalidInput("--octave takes TRACK=N, for instance --octave 2=-1\n" + usage);
             // Both halves go through locals, so the map changes only once both are valid. "2=-1"
             // gives which 2 and by -1; a second value for the same number overwrites the first.
             unsigned which = 0;
             int by = 0;
             if (auto wrong = number(which, track(v.substr(0, equals))))
                 return wrong;
             if (auto wrong = number(by, octaves(v.substr(equals + 1))))
                 return wrong;
             o.octaves[which] = by;
             return std::nullopt;
         }},
        {"--drums", true, [&o, choice](const std::string &v) { return choice(o.drums, "--drums", "keep", "skip", v); }},
        {"--decay", false, [&o](const std::string &) { o.decay = true; }},
        {"--wave", true,
         [&o, choice](const std::string &v) -> Maybe {
             bool pulse = true;
             if (auto wrong = choice(pulse, "--wave", "pulse", "impulse", v))
                 return wrong;
             // The flag is stored inverted, since choice reports true for its first word, pulse.
             o.impulse = !pulse;
             return std::nullopt;
         }},
        {"--resonance", true, [&o, f = whole("--resonance", 0, 63)](const std::string &v) { return number(o.resonance, f(v)); }},
        {"--in-tune", false, [&o](const std::string &) { o.inTune = true; }},
        {"--echo", true,
         [&o, usage, f = whole("--echo", 0, 255)](const std::string &v) -> Maybe {
             // With no first comma the second search starts at npos and finds nothing either, so
             // one test covers both cases. For "2,128,64", c1 is 1 and c2 is 5, and the middle
             // piece is the 3 characters from position 2.
             const std::size_t c1 = v.find(','), c2 = v.find(',', c1 == std::string::npos ? c1 : c1 + 1);
             if (c1 == std::string::npos || c2 == std::string::npos)
                 return invalidInput("--echo takes delay,feedback,mix, for instance --echo 2,128,64\n" + usage);
             if (auto wrong = number(o.echoDelay, f(v.substr(0, c1))))
                 return wrong;
             if (auto wrong = number(o.echoFeedback, f(v.substr(c1 + 1, c2 - c1 - 1))))
                 return wrong;
             return number(o.echoMix, f(v.substr(c2 + 1)));
         }},
    };
}

Result<ImportOptions> parseImportOptions(const std::vector<std::string> &arguments)
{
    ImportOptions options;
    const std::vector<Option> table = importOptionTable(options, importOptionsUsage);
    const Result<std::vector<std::string>> operands = parseArguments(arguments, table, importOptionsUsage);
    if (!operands)
        return operands.problem();
    // These options come without file names, so any leftover operand is an error; the message
    // names the first.
    if (!operands->empty())
        return invalidInput("not an option: \"" + operands->front() + "\"\n" + importOptionsUsage);
    return options;
}
