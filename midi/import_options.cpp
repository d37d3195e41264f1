#include "midi/import_options.h"

#include <cerrno>
#include <cstdlib>

#include "common/fail.h"

namespace {

long number(const std::string &option, const std::string &text, long low, long high, const std::string &usage)
{
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || v < low || v > high)
        fail(option + " takes a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
             ", not \"" + text + "\"\n" + usage);
    return v;
}

// "1,3-5" as {1, 3, 4, 5}.
std::set<unsigned> list(const std::string &option, const std::string &text, unsigned high, const std::string &usage)
{
    std::set<unsigned> values;
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t comma = std::min(text.find(',', at), text.size());
        const std::string item = text.substr(at, comma - at);
        const std::size_t dash = item.find('-');
        const long from = number(option, item.substr(0, dash), 1, high, usage);
        const long to = dash == std::string::npos ? from : number(option, item.substr(dash + 1), from, high, usage);
        for (long v = from; v <= to; ++v)
            values.insert(static_cast<unsigned>(v));
        at = comma + 1;
    }
    return values;
}

} // namespace

std::vector<Option> importOptionTable(ImportOptions &o, const std::string &usage)
{
    auto whole = [usage](const char *name, long low, long high) {
        return [name, low, high, usage](const std::string &v) { return number(name, v, low, high, usage); };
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
        {"--track", true, [&o, usage](const std::string &v) { o.tracks = list("--track", v, 65535, usage); }},
        {"--channel", true, [&o, usage](const std::string &v) { o.midiChannels = list("--channel", v, 16, usage); }},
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
    const std::vector<std::string> operands = parseArguments(arguments, table, importOptionsUsage);
    if (!operands.empty())
        fail("not an option: \"" + operands.front() + "\"\n" + importOptionsUsage);
    return options;
}
