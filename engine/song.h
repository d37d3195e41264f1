#pragma once

// A song being rendered: reads the header, builds the channel table and
// renders the song one row at a time. Where a rendered row goes is the
// caller's business: zub_play writes it to the sound device, zub_render to a
// file, the WebAssembly module hands it to the page.
//
//     Song song = openSong(source, &observer);  // the header
//     while (nextRow(song))                     // each row, the final one included
//         use(song.mix(), song.samplesPerRow());
//
// The song ends with the row in which the file ends: a file that ends after a
// complete row gets one more, silent row; one that ends after a whole pair
// in the middle of a row plays that row with the remaining channels silent.
//
// The soundcode file is read front to back. Every failure ends the program
// through fail: "unexpected end of file" inside the header or between a
// note byte and its voice byte, the source's own message for a read that
// fails, "out of memory".
//
// The song's state is its own: callers read it through the members below
// and change it only through the engine functions (nextRow, setOptions,
// seekToRow, jumpToRow, replaceInput).

#include <bitset>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/bytes.h"
#include "dsp/sample.h"
#include "engine/channel_status.h"

// A channel's voice state (engine/voice.h); only the song and the voice
// work with it.
struct Channel;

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

// The voice that renders one row of one channel into the mix (see
// engine/voice.h, which defines the shipped one, playChannel).
using Voice = ChannelStatus (*)(Sample *mix, std::uint32_t n, Channel &channel,
                                std::uint8_t noteByte, std::uint8_t voiceByte, float volume,
                                bool audible, bool measurePeak);
ChannelStatus playChannel(Sample *mix, std::uint32_t n, Channel &channel, std::uint8_t noteByte,
                          std::uint8_t voiceByte, float volume, bool audible, bool measurePeak);

// Takes each channel's row on its own, for stems.
class ChannelRows {
public:
    virtual ~ChannelRows() = default;
    // The samples channel index added to the mix in this row (its echo
    // included), n of them, kept to 16 bits as the mix is; silence for a
    // muted channel and for one past the end of the file. Every channel
    // gets every row, in channel order.
    virtual void channelRow(unsigned index, const Sample *samples, std::uint32_t n) = 0;
};

// The caller's settings for rendering; they change nothing in the song.
struct RenderOptions {
    // Channels rendered (their echoes and resonators run on) but left out
    // of the mix.
    std::bitset<256> muted;
    // Each row's largest magnitude per channel, for level meters (it costs
    // a little).
    bool measurePeaks = false;
    // Where set, each channel's row is handed to it alone before it joins
    // the mix; the rows it gets add up to the mix (modulo 2^16).
    ChannelRows *eachChannel = nullptr;
    // The voice: the tests render with the per-sample definition too.
    Voice voice = playChannel;
};

class Song {
public:
    Song(Song &&) noexcept;
    Song &operator=(Song &&) noexcept;
    ~Song();

    const SongHeader &header() const;
    unsigned tempo() const { return header().tempo; }
    unsigned channelCount() const { return header().channelCount; }
    std::uint32_t samplesPerRow() const { return header().samplesPerRow; }
    // The row rendered last: samplesPerRow() samples.
    const Sample *mix() const;
    // Each channel's largest magnitude in the row rendered last, where
    // measurePeaks is set (0 otherwise).
    const int *peaks() const;
    // Rows rendered so far: the index of the next row.
    std::uint64_t rows() const;
    // Whether the row in which the file ends has been rendered.
    bool ended() const;
    const RenderOptions &options() const;

    struct State;

private:
    explicit Song(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
    friend Song openSong(ByteSource &, SongObserver *, const RenderOptions &);
    friend State &stateOf(Song &);
    friend const State &stateOf(const Song &);
};

// Reads the header from input and creates the channel table and the mix
// block; the observer, if any, hears of each part as it is read. The song
// reads its rows from input, which the caller keeps alive.
Song openSong(ByteSource &input, SongObserver *observer = nullptr,
              const RenderOptions &options = {});

// Renders the next row into song.mix(): clears it, then reads each
// channel's pair and plays it. False, with nothing rendered, once the row in
// which the file ends has been rendered.
bool nextRow(Song &song);

// New settings, from the next row on.
void setOptions(Song &song, const RenderOptions &options);

// The rows not yet rendered come from input, read from where it stands;
// the voices go on as they are. The caller keeps input alive.
void replaceInput(Song &song, ByteSource &input);

// Makes row the next row to render, without starting again: the voices go
// on as they are (a loop back sounds as a tracker's does, its echoes running
// on). Past the file's end the next row is the silent one in which it ends.
// The input must be able to seek (MemorySource); false, with nothing
// changed, where it cannot.
bool jumpToRow(Song &song, std::uint64_t row);

// Makes row the next row to render as if the song had been rendered from
// the top up to it: every row depends on the echo and resonator state that
// the rows before it left, so a row behind the current one starts the song
// again (the voices afresh, the input from its first row), and the rows up
// to it are rendered. Returns the row reached: fewer where the song ends
// first. The input must be able to seek to go back.
std::uint64_t seekToRow(Song &song, std::uint64_t row);

// A channel's voice state, for the tests and the fuzzer that compare two
// renderings of a song.
const Channel &channelState(const Song &song, unsigned index);
