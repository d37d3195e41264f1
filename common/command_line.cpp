#include "common/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/fail.h"

std::string versionLine(const char *name)
{
    return std::string(name) + " " ZUB_VERSION;
}

bool answerStandardOption(const ProgramText &program, const char *argument)
{
    const bool help = std::strcmp(argument, "-h") == 0 || std::strcmp(argument, "--help") == 0;
    const bool version = std::strcmp(argument, "--version") == 0;
    if (!help && !version)
        return false;
    const std::string text = help ? std::string(program.usage) + "\n" + program.help
                                  : versionLine(program.name) + "\n";
    if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0)
        fail("unable to write standard output");
    std::exit(0);
}
