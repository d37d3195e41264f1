#include "common/options.h"

#include "common/fail.h"

namespace {

bool isOperand(const std::string &argument)
{
    return argument == "-" || argument.empty() || argument[0] != '-';
}

} // namespace

std::vector<std::string> parseArguments(const std::vector<std::string> &arguments,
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
        const std::string name = argument.substr(0, equals);
        const Option *option = nullptr;
        for (const Option &o : table)
            if (name == o.name)
                option = &o;
        if (option == nullptr)
            fail("unknown option " + argument + "\n" + usage);
        std::string value;
        if (equals != std::string::npos) {
            if (!option->takesValue)
                fail(name + " takes no value\n" + usage);
            value = argument.substr(equals + 1);
        } else if (option->takesValue) {
            if (i + 1 == arguments.size())
                fail(name + " needs a value\n" + usage);
            value = arguments[++i];
        }
        option->handle(value);
    }
    return operands;
}
