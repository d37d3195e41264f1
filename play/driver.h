#pragma once

// The player driver: reads the header, builds the channel table and renders
// the song one row at a time. Where a rendered block goes is the caller's
// business: zub_play writes it to the sound device, zub_render to a file.
//
// The soundcode file is read one byte per read call, front to back. Every
// failure ends the program through fail: "unexpected end of file" inside the
// header or between a note byte and its voice byte, "unable to read
// soundcode file" for a read that fails, "out of memory".

#include <cstdint>
#include <cstdio>

#include "dsp/sample.h"
#include "play/voice.h"

struct Song {
    int input;                    // the soundcode file
    std::FILE *text;              // progress text, or null for none
    unsigned tempo;               // beats per minute, 0 already replaced by 138
    std::uint16_t msPer16th;
    unsigned channelCount;        // 1 to 256
    Channel *channels;            // channelCount records
    std::uint32_t samplesPerRow;
    Sample *mixBlock;             // samplesPerRow samples, reused for every row
    std::int16_t channelVolume;   // the amplitude budget shared by the channels
    bool ended;                   // a note byte read met the end of the file
};

// Reads the header from input, prints the tempo line and the channel set-up
// on text, and creates the channel table and the mix block.
void readHeader(Song &song, int input, std::FILE *text);

// Renders the next row into song.mixBlock: clears it, then reads each
// channel's pair and plays it. A channel whose note byte meets the end of the
// file sets song.ended and leaves its part of the row silent. The row in
// which the file ends is still a row to write.
void renderRow(Song &song);

// Releases every channel's resonator and echo, the mix block and the table.
void releaseSong(Song &song);

// Writes one rendered block as signed 16-bit little-endian samples; false
// if a write fails.
bool writeBlock(int output, const Sample *block, std::uint32_t n);

// The whole song: header, then rows until the end of the file, each row's
// block written to output in one write (continued if the write falls short)
// and its status line ended with a newline on text.
void processData(int input, int output, std::FILE *text);
