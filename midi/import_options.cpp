#include "midi/import_options.h"

#include <cstdlib>

#include "common/fail.h"

namespace {

// The value, or the end through fail with the problem's message.
template <typename T> T orFailWith(Result<T> result)
{
    if (!result)
        fail(result.problem().what);
    return std::move(*result);
}

} // namespace

std::vector<Option> importOptionTable(ImportOptions &o, const std::string &usage)
{
    auto whole = [usage](const char *name, long low, long high) {
        return [name, low, high, usage](const std::string &v) { return orFailWith(wholeNumber(name, v, low, high, usage)); };
    };
    auto choice = [usage](const char *name, const char *yes, const char *no, const std::string &v) {
        if (v != yes && v != no)
            fail(std::string(name) + " takes " + yes + " or " + no + ", not \"" + v + "\"\n" + usage);
        return v == yes;
    };
    return {
        {"--tempo", true, [&o, f = whole("--tempo", 1, 255)](const std::string &v) { o.tempo = static_cast<unsigned>(f(v)); }},
        {"--grid", true,
         [&o, usage](const std::string &v) {
             if (v == "auto") {
                 o.grid = 0;
                 return;
             }
             const bool digits = !v.empty() && v.find_first_not_of("0123456789") == std::string::npos;
             const long grid = digits && v.size() <= 2 ? std::strtol(v.c_str(), nullptr, 10) : 0;
             if (grid < 1 || grid > 48)
                 fail("--grid takes auto or a whole number of rows per beat from 1 to 48, not \"" + v + "\"\n" + usage);
             o.grid = static_cast<unsigned>(grid);
         }},
        {"--transpose", true, [&o, f = whole("--transpose", -127, 127)](const std::string &v) { o.transpose = static_cast<int>(f(v)); }},
        {"--channels", true, [&o, f = whole("--channels", 1, 256)](const std::string &v) { o.channels = static_cast<unsigned>(f(v)); }},
        {"--track", true, [&o, usage](const std::string &v) { o.tracks = orFailWith(numberList("--track", v, 1, 65535, usage)); }},
        {"--channel", true, [&o, usage](const std::string &v) { o.midiChannels = orFailWith(numberList("--channel", v, 1, 16, usage)); }},
        {"--drums", true, [&o, choice](const std::string &v) { o.drums = choice("--drums", "keep", "skip", v); }},
        {"--decay", false, [&o](const std::string &) { o.decay = true; }},
        {"--wave", true, [&o, choice](const std::string &v) { o.impulse = !choice("--wave", "pulse", "impulse", v); }},
        {"--resonance", true, [&o, f = whole("--resonance", 0, 63)](const std::string &v) { o.resonance = static_cast<unsigned>(f(v)); }},
        {"--in-tune", false, [&o](const std::string &) { o.inTune = true; }},
        {"--echo", true,
         [&o, usage, f = whole("--echo", 0, 255)](const std::string &v) {
             const std::size_t c1 = v.find(','), c2 = v.find(',', c1 == std::string::npos ? c1 : c1 + 1);
             if (c1 == std::string::npos || c2 == std::string::npos)
                 fail("--echo takes delay,feedback,mix, for instance --echo 2,128,64\n" + usage);
             o.echoDelay = static_cast<std::uint8_t>(f(v.substr(0, c1)));
             o.echoFeedback = static_cast<std::uint8_t>(f(v.substr(c1 + 1, c2 - c1 - 1)));
             o.echoMix = static_cast<std::uint8_t>(f(v.substr(c2 + 1)));
         }},
    };
}

ImportOptions parseImportOptions(const std::vector<std::string> &arguments)
{
    ImportOptions options;
    const std::vector<Option> table = importOptionTable(options, importOptionsUsage);
    const std::vector<std::string> operands = orFailWith(parseArguments(arguments, table, importOptionsUsage));
    if (!operands.empty())
        fail("not an option: \"" + operands.front() + "\"\n" + importOptionsUsage);
    return options;
}
