#pragma once

// A song being rendered: reads the header, builds the channel table and
// renders the song one row at a time. Where a rendered row goes is the
// caller's business: zub_play writes it to the sound device, zub_render to a
// file, the WebAssembly module hands it to the page.
//
//     Song song;
//     openSong(song, source, &observer);   // the header
//     while (nextRow(song))                // each row, the final one included
//         use(song.mixBlock.get(), song.samplesPerRow);
//
// The song ends with the row in which the file ends: a file that ends after a
// complete row gets one more, silent row; one that ends after a whole pair
// in the middle of a row plays that row with the remaining channels silent.
//
// The soundcode file is read front to back, one byte at a time. Every failure
// ends the program through fail: "unexpected end of file" inside the header
// or between a note byte and its voice byte, the source's own message for a
// read that fails, "out of memory".

#include <cstdint>
#include <memory>
#include <vector>

#include "common/bytes.h"
#include "dsp/sample.h"
#include "engine/voice.h"

// A channel's header entry as the song set it up.
struct ChannelSetUp {
    std::uint8_t delayTime;     // in 16ths
    std::uint16_t delayLength;  // in samples, kept to 16 bits
    std::uint8_t feedback;
    std::uint8_t mix;
};

// What the song tells while it is read, in file order and as soon as it is
// known, for a caller that shows it: the tempo, the channel count, each
// channel's set-up once its three bytes are in, and each channel's status as
// its row pair is played. The engine itself prints nothing.
class SongObserver {
public:
    virtual ~SongObserver() = default;
    virtual void tempo(unsigned /*bpm*/, std::uint16_t /*msPer16th*/) {}
    virtual void channelCount(unsigned /*count*/) {}
    virtual void channelSetUp(unsigned /*index*/, const ChannelSetUp &) {}
    virtual void channelPlayed(unsigned /*index*/, const ChannelStatus &) {}
};

// A song's header as read: what the editor and the player need to know of
// a song before any row is rendered.
struct SongHeader {
    unsigned tempo = 0;            // beats per minute, 0 already replaced by 138
    std::uint16_t msPer16th = 0;
    unsigned channelCount = 0;     // 1 to 256
    std::vector<ChannelSetUp> channels;
    std::uint32_t samplesPerRow = 0;
};

// Reads the header from input, telling the observer (if any) of each part
// as it is read; "unexpected end of file" where the file ends inside it.
SongHeader readSongHeader(ByteSource &input, SongObserver *observer = nullptr);

// How a song's channels are rendered: a stretch at a time (the engine's
// way), or one sample at a time as the voice is defined (for checking).
enum class Rendering { blocks, perSample };

struct Song {
    ByteSource *input = nullptr;
    SongObserver *observer = nullptr;
    unsigned tempo = 0;             // beats per minute, 0 already replaced by 138
    std::uint16_t msPer16th = 0;
    unsigned channelCount = 0;      // 1 to 256
    std::unique_ptr<Channel[]> channels;
    std::unique_ptr<bool[]> muted;  // per channel: rendered but left out of the mix
    std::unique_ptr<int[]> peaks;   // per channel: the last row's largest magnitude,
                                    // where measurePeaks is set
    bool measurePeaks = false;
    std::uint32_t samplesPerRow = 0;
    std::unique_ptr<Sample[]> mixBlock;  // samplesPerRow samples, reused for every row
    std::int16_t channelVolume = 0;      // the amplitude budget shared by the channels
    bool ended = false;                  // the row in which the file ends is rendered
    std::uint64_t rows = 0;              // rows rendered so far
    Rendering rendering = Rendering::blocks;
};

// Reads the header from input and creates the channel table and the mix
// block; the observer, if any, hears of each part as it is read.
void openSong(Song &song, ByteSource &input, SongObserver *observer = nullptr);

// Renders the next row into song.mixBlock: clears it, then reads each
// channel's pair and plays it. False, with nothing rendered, once the row in
// which the file ends has been rendered.
bool nextRow(Song &song);
