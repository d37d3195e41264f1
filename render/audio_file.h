#pragma once

// Where zub_render's samples go: raw signed 16-bit little-endian samples on
// standard output for "-", otherwise an audio file whose format follows the
// extension, written through libsndfile into an OutputFile (a temporary file
// renamed onto the target only when the whole song is in). Every byte
// libsndfile writes, its closing header updates included, goes through a
// write of ours, so that no write error goes unseen: a render that fails on
// the way leaves neither a partial file nor a changed target.
//
// A .wav file is a plain WAV file (PCM, a 16-byte format chunk and nothing
// else before the data) while its data stays below 4 GiB, and RF64 where
// the size needs it: from the start where the song's length is known in
// advance, otherwise (standard input) copied into RF64 at the moment it
// passes 4 GiB. Formats whose size fields cannot grow past 4 GiB refuse,
// before writing past that, with a message naming those that can.

#include <cstdint>
#include <memory>
#include <string>

#include "dsp/sample.h"

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // Tells how many samples the song will have, where that is known
    // before the first one is written: a format that cannot hold them
    // refuses at once, and a .wav file chooses its layout by it.
    virtual void expectSamples(std::uint64_t total) = 0;
    // Appends n samples; fails with "unable to write output file" (or
    // "unable to write standard output").
    virtual void write(const Sample *samples, std::uint32_t n) = 0;
    // Writes the rest of the file (its closing header updates included) and
    // closes it; fails as write does. The file is then complete but not yet
    // in place, so that the stems can all be completed before any of them
    // replaces its target.
    virtual void complete() = 0;
    // Puts the completed file in place of the target.
    virtual void putInPlace() = 0;
    // Makes what is written so far go out now: standard output gets the
    // samples written before a read that may wait, or before the message of
    // a render that stops early (a file is only ever put in place whole).
    virtual void flushStream() {}
    void finish()
    {
        complete();
        putInPlace();
    }
};

// Ends the program through fail where target cannot take a mono 22000 Hz
// song: a directory, or a name whose extension is not one of
// workingExtensions (the message names those). "-" is always fine.
void checkAudioTarget(const std::string &target);

// Opens the output for target (checked as above); ends the program through
// fail where it cannot be created.
std::unique_ptr<AudioOutput> openAudioOutput(const std::string &target);

// The extensions that work with the installed libsndfile, as ".wav .flac ...".
std::string workingExtensions();
