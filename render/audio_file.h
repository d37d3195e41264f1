#pragma once

// Where zub_render's samples go: raw signed 16-bit little-endian samples on
// standard output for "-", otherwise an audio file whose format follows the
// extension, written through libsndfile into an OutputFile (a temporary file
// renamed onto the target only when the whole song is in). Every byte
// libsndfile writes, its closing header updates included, goes through a
// write of ours, so that no write error goes unseen: a render that fails on
// the way leaves neither a partial file nor a changed target.
//
// A .wav file becomes RF64 where its data passes 4 GiB; formats whose size
// fields cannot grow past 4 GiB refuse, before writing past that, with a
// message naming those that can.

#include <cstdint>
#include <string>

#include "dsp/sample.h"

// Opens the output for a mono 22000 Hz song. Ends the program through fail
// for an unknown extension (naming those that work), a directory, or a
// target that cannot be created.
void openAudioOutput(const std::string &target);

// Tells how many samples the song will have, where that is known in
// advance: a format that cannot hold them refuses at once.
void expectSamples(std::uint64_t total);

// Appends n samples; fails with "unable to write output file" (or "unable
// to write standard output").
void writeAudio(const Sample *samples, std::uint32_t n);

// Finishes the file and puts it in place of the target.
void finishAudioOutput();

// The extensions that work with the installed libsndfile, as ".wav .flac ...".
std::string workingExtensions();
