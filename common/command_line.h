#pragma once

// What every program does first (startProgram), and the options every
// program has: -h / --help prints the usage and a short description of the
// arguments on standard output, --version the version; both exit with
// status 0. Like fail, these belong to the programs: they print and exit.

#include <span>
#include <string>
#include <vector>

#include "common/options.h"

struct ProgramText {
    const char *name;   // zub_convert, ...
    const char *usage;  // the whole usage line
    const char *help;   // what follows it in --help
};

// The first call of every program's main: opens the standard descriptors
// that are closed (openStandardDescriptors) and makes running out of memory,
// anywhere, end the program through fail with "out of memory".
void startProgram();

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
// no file the program opens later lands there (an output file on
// descriptor 2 would get the messages). It is opened the other way round
// (standard input for writing, the others for reading), so that using it
// fails just as using the closed descriptor would have.
void openStandardDescriptors();

// Handles argument if it is one of those options (exits then); false
// otherwise.
bool answerStandardOption(const ProgramText &program, const char *argument);

// parseArguments over argv[1..], with the usage line of program and its
// -h, --help and --version answered wherever they stand among the options;
// a problem ends the program through fail.
std::vector<std::string> parseCommandLine(int argc, char **argv, const ProgramText &program,
                                          std::span<const Option> table);

// "NAME VERSION".
std::string versionLine(const char *name);
