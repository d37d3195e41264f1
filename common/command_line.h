#pragma once

// The options every program answers: -h / --help prints the usage and a
// short description of the arguments on standard output, --version the
// version; both exit with status 0.

#include <string>

struct ProgramText {
    const char *name;   // zub_convert, ...
    const char *usage;  // the whole usage line
    const char *help;   // what follows it in --help
};

// Handles argv[index] if it is one of those options (exits then); false
// otherwise.
bool answerStandardOption(const ProgramText &program, const char *argument);

// "NAME VERSION".
std::string versionLine(const char *name);
