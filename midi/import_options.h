#pragma once

// zub_import's options, as one table for the program and for the page's
// MIDI import (which takes them as a list of strings): the same names,
// values and messages in both.

#include <string>
#include <vector>

#include "common/options.h"
#include "midi/import.h"

// The options that set fields of options. A wrong value is a problem with
// a message that names it, followed by a line with usage.
std::vector<Option> importOptionTable(ImportOptions &options, const std::string &usage);

// Options alone, without file names, as the page passes them: an operand is
// refused as well.
Result<ImportOptions> parseImportOptions(const std::vector<std::string> &arguments);

// The line that follows a message about the options of parseImportOptions.
inline constexpr const char *importOptionsUsage =
    "options: --tempo T, --grid N|auto, --transpose N, --channels N, --track LIST, --channel LIST, "
    "--octave TRACK=N, --drums keep|skip, --decay, --wave pulse|impulse, --resonance K, --in-tune, --echo D,F,M";
