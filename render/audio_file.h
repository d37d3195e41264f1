#pragma once

// Where zub_render's samples go: raw signed 16-bit little-endian samples on
// standard output for "-", otherwise an audio file whose format follows the
// extension, written through libsndfile into a temporary file beside the
// target and renamed onto it only when the whole song is in. A render that
// fails on the way leaves neither a partial file nor a changed target.

#include <cstdint>
#include <string>

#include "dsp/sample.h"

// Opens the output for a mono 22000 Hz song. Ends the program through fail
// for an unknown extension (naming those that work) or a target that cannot
// be created.
void openAudioOutput(const std::string &target);

// Appends n samples; fails with "unable to write output file" (or "unable to
// write standard output").
void writeAudio(const Sample *samples, std::uint32_t n);

// Finishes the file and puts it in place of the target.
void finishAudioOutput();

// The extensions that work with the installed libsndfile, as ".wav .flac ...".
std::string workingExtensions();
