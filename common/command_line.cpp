/*
 * Sets a program up and reads its arguments. startProgram goes first, so that descriptors 0 to 2
 * are taken before other files are opened. parseCommandLine then hands the arguments to
 * parseArguments, with a callback that answers the standard options by printing and exiting.
 */
#include "common/command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <unistd.h>

#include "common/fail.h"

void startProgram()
{
    openStandardDescriptors();
    // A failed allocation calls this instead of throwing, so that no
    // exception ends the program through an abort.
    std::set_new_handler([] { fail("out of memory"); });
}

void openStandardDescriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        // Asking for the descriptor's flags changes nothing, and EBADF is the answer that means it
        // is closed.
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lower ones are open, so the lowest free descriptor is this one.
        const int opened = open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
        // Also catches a failed open, whose -1 equals no descriptor here.
        if (opened != fd)
            fail("unable to open /dev/null for a closed standard stream");
    }
}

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
    // Flushed here because a write error found during exit would go unnoticed and the status would
    // still be 0.
    if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0)
        fail("unable to write standard output");
    std::exit(0);
}

std::vector<std::string> parseCommandLine(int argc, char **argv, const ProgramText &program,
                                          std::span<const Option> table)
{
    // Skips the program's name, so argc must be at least 1.
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    Result<std::vector<std::string>> operands =
        parseArguments(arguments, table, program.usage, [&](const std::string &argument) {
            return answerStandardOption(program, argument.c_str());
        });
    if (!operands)
        fail(operands.problem().what);
    return std::move(*operands);
}
