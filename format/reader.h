#pragma once

// Reading a soundcode file front to back, one byte per read call, as every
// program that reads one does.

#include <cstdint>

// Reads the next byte of the soundcode file; false at its end. A read that
// fails ends the program with "unable to read soundcode file".
bool nextSoundcodeByte(int input, std::uint8_t &byte);
