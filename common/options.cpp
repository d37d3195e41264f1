/*
 * Sorts arguments into operands and options, and turns option text into checked numbers.
 * parseArguments walks the list once and runs each handler as its option is met, so handlers
 * before a bad argument have already taken effect. numberList splits its text and leaves every
 * check of a number to wholeNumber, whose Problem it passes on unchanged.
 */
#include "common/options.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace {

bool isOperand(const std::string &argument)
{
    return argument == "-" || argument.empty() || argument[0] != '-';
}

} // namespace

Result<std::vector<std::string>> parseArguments(const std::vector<std::string> &arguments,
                                                std::span<const Option> table, const std::string &usage,
                                                const std::function<bool(const std::string &)> &standard)
{
    std::vector<std::string> operands;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string &argument = arguments[i];
        if (optionsEnded || isOperand(argument)) {
            operands.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (standard && standard(argument))
            continue;
        // --name=value
        const std::size_t equals = argument.rfind("--", 0) == 0 ? argument.find('=') : std::string::npos;
        // Only an argument with two dashes is split at its first "=": "--gain=-3" gives "--gain"
        // and "-3", while "-g=3" is looked up whole.
        const std::string name = argument.substr(0, equals);
        const Option *option = nullptr;
        for (const Option &o : table)
            if (name == o.name)
                option = &o;
        if (option == nullptr)
            return invalidInput("unknown option " + argument + "\n" + usage);
        std::string value;
        if (equals != std::string::npos) {
            if (!option->takesValue)
                return invalidInput(name + " takes no value\n" + usage);
            value = argument.substr(equals + 1);
        } else if (option->takesValue) {
            if (i + 1 == arguments.size())
                return invalidInput(name + " needs a value\n" + usage);
            // Steps past the value, so the loop never takes it for an option or operand, even when
            // it is "--".
            value = arguments[++i];
        }
        if (std::optional<Problem> problem = option->handle(value))
            return std::move(*problem);
    }
    return operands;
}

Result<long> wholeNumber(const std::string &option, const std::string &text, long low, long high,
                         const std::string &usage)
{
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    // Empty text needs its own test, because strtol then leaves end on the final NUL. An overflow
    // shows only in errno, which is why it is cleared before the call.
    if (text.empty() || *end != '\0' || errno != 0 || v < low || v > high)
        return invalidInput(option + " takes a whole number from " + std::to_string(low) + " to " +
                            std::to_string(high) + ", not \"" + text + "\"\n" + usage);
    return v;
}

Result<std::set<unsigned>> numberList(const std::string &option, const std::string &text, unsigned low,
                                      unsigned high, const std::string &usage)
{
    std::set<unsigned> values;
    std::size_t at = 0;
    // The bound includes text.size(), so that an empty list or a trailing comma yields an empty
    // item, which wholeNumber refuses.
    while (at <= text.size()) {
        const std::size_t comma = std::min(text.find(',', at), text.size());
        const std::string item = text.substr(at, comma - at);
        const std::size_t dash = item.find('-');
        const Result<long> from = wholeNumber(option, item.substr(0, dash), static_cast<long>(low),
                                              static_cast<long>(high), usage);
        if (!from)
            return from.problem();
        // The start of a range is the lower bound for its end, so "5-3" is refused; a single
        // number is a range of one.
        const Result<long> to = dash == std::string::npos
                                    ? from
                                    : wholeNumber(option, item.substr(dash + 1), *from, static_cast<long>(high), usage);
        if (!to)
            return to.problem();
        for (long v = *from; v <= *to; ++v)
            values.insert(static_cast<unsigned>(v));
        at = comma + 1;
    }
    return values;
}
