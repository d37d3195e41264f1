#pragma once

// The programs' inputs named on the command line: "-" means standard input,
// and a soundcode input that looks like a score text gets a word of warning.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "common/descriptor.h"
#include "common/problem.h"

// Whether a file name stands for a standard stream: "-".
inline bool isStandardStream(const std::string &name)
{
    return name == "-";
}

// Opens an input for reading: standard input for "-", otherwise the named
// file; the system's reason where it cannot be opened.
Result<int> openInput(const std::string &name);

// How messages name an input: "standard input" for "-", otherwise the name.
std::string shownInputName(const std::string &name);

// Whether the first bytes of a file look like a score text rather than a
// soundcode file: at least four of them, digits and white space only. A
// soundcode file starts so only by a rare chance (a tempo of 48..57 beats
// per minute, 33 channels, ...), so the programs only warn.
inline constexpr std::size_t sniffLength = 16;
bool looksLikeScoreText(std::span<const std::uint8_t> head);

// Prints "NAME looks like a score text: convert it with zub_convert first"
// on standard error where the first bytes of a soundcode input do; the
// bytes stay in the source to be read.
void warnIfScoreText(DescriptorSource &soundcode, const std::string &name);
