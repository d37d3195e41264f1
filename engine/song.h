#pragma once

// A song being rendered: reads the header, builds the channel table and
// renders the song one row at a time. Where a rendered row goes is the
// caller's business: zub_play writes it to the sound device, zub_render to a
// file, the WebAssembly module hands it to the page.
//
//     Result<Song> song = openSong(source, &observer);  // the header
//     if (!song) ...song.problem()...
//     while (nextRow(*song))                            // each row, the final one included
//         use(song->mix(), song->samplesPerRow());
//     if (song->problem()) ...                          // a song that stopped early
//
// The song ends with the row in which the file ends: a file that ends after a
// complete row gets one more, silent row; one that ends after a whole pair
// in the middle of a row plays that row with the remaining channels silent.
//
// The soundcode file is read front to back. What stops a song is its
// problem, for the caller to word: the header reader's where the file ends
// inside the header (format/header.h), one of kind cut where it ends
// between a note byte and its voice byte, the source's own where a read
// fails, "out of memory". The engine prints nothing and never ends the
// program.
//
// The song's state is its own: callers read it through the members below
// and change it only through the engine functions (nextRow, setOptions,
// seekToRow, jumpToRow, replaceInput).

#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>

#include "common/bytes.h"
#include "common/problem.h"
#include "dsp/sample.h"
#include "engine/channel_status.h"
#include "format/header.h"

// A song's header as read (format/header.h): what the editor and the
// player need to know of a song before any row is rendered.
using SongHeader = soundcode::Header;
using ChannelSetUp = soundcode::ChannelEntry;

// What the song tells while it is read, in file order and as soon as it is
// known, for a caller that shows it: the header's parts (the tempo, the
// channel count, each channel's set-up once its three bytes are in), and
// each channel's status as its row pair is played.
class SongObserver : public soundcode::HeaderListener {
public:
    virtual void channelPlayed(unsigned /*index*/, const ChannelStatus &) {}
};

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
    // What stopped the song before its end, if anything: nextRow renders
    // nothing more then.
    const std::optional<Problem> &problem() const;
    const RenderOptions &options() const;

    struct State;

private:
    explicit Song(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
    friend Result<Song> openSong(ByteSource &, SongObserver *, const RenderOptions &);
    friend State &stateOf(Song &);
    friend const State &stateOf(const Song &);
};

// Reads the header from input and creates the channel table and the mix
// block; the observer, if any, hears of each part as it is read. The song
// reads its rows from input, which the caller keeps alive. The song, or the
// problem: the header reader's, or "out of memory".
Result<Song> openSong(ByteSource &input, SongObserver *observer = nullptr,
                      const RenderOptions &options = {});

// Renders the next row into song.mix(): clears it, then reads each
// channel's pair and plays it. False, with nothing rendered, once the row in
// which the file ends has been rendered, and from a problem on (the row it
// stopped in is not rendered).
bool nextRow(Song &song);

// New settings, from the next row on. Where the block that eachChannel
// needs cannot be had, "out of memory" becomes the song's problem.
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
// the rows before it left, so a row behind the current one, even the one
// just rendered, starts the song again (the voices afresh, the input from
// its first row), and the rows up to it are rendered. Returns the row
// reached: fewer where the song ends or stops first. The input must be able
// to seek to go back.
std::uint64_t seekToRow(Song &song, std::uint64_t row);
