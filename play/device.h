#pragma once

// The sound output: the OSS playback device /dev/dsp, configured for signed
// 16-bit little-endian mono at 22000 samples per second.

// Opens and configures /dev/dsp and returns its descriptor. When the device
// cannot be opened it says so on standard error and returns standard output
// instead, on which the same configuration requests then run. Every refused
// request ends the program through fail.
int openSoundDevice();
