/*
 * Plays a soundcode one row at a time into a single reused mix block. openSong reads the header,
 * then makes the channels and buffers; after that each nextRow reads a note and a voice byte per
 * channel and has the voice add that channel to the mix. The functions share Song::State, reached
 * through stateOf. A stored problem stops nextRow and nothing here clears it, while the seeking
 * functions take back ended.
 */
#include "engine/song.h"

#include <algorithm>
#include <new>
#include <string>

#include "engine/testing.h"
#include "engine/voice.h"
#include "format/soundcode.h"

struct Song::State {
    // Not owned: the source has to outlive its use by the song.
    ByteSource *input = nullptr;
    SongObserver *observer = nullptr;
    SongHeader header;
    RenderOptions options;
    Voice voice = playChannel;
    std::unique_ptr<Channel[]> channels;
    std::unique_ptr<int[]> peaks;        // per channel, the last row's
    std::unique_ptr<Sample[]> mixBlock;  // samplesPerRow samples, reused for every row
    std::unique_ptr<Sample[]> ownBlock;  // a channel's row alone, where eachChannel is set
    float channelVolume = 0;             // the amplitude budget shared by the channels
    bool ended = false;                  // the row in which the file ends is rendered
    std::uint64_t rows = 0;              // rows rendered so far
    std::optional<Problem> problem;      // what stopped the song, if anything
};

namespace {

// count values, or nullptr where the memory cannot be had.
template <typename T> std::unique_ptr<T[]> allocate(std::size_t count)
{
    // nothrow turns a failed allocation into nullptr, which callers must test; the trailing ()
    // zeroes plain numbers.
    return std::unique_ptr<T[]>(new (std::nothrow) T[count]());
}

// Fresh voices, as the header sets them up.
std::optional<Problem> setUpChannels(Song::State &s)
{
    // The old channels are replaced whole, so a song rewound to row 0 carries nothing over from
    // earlier rows, and references from channelState end here.
    s.channels = allocate<Channel>(s.header.channelCount);
    if (s.channels == nullptr)
        return outOfMemory();
    for (unsigned i = 0; i < s.header.channelCount; ++i) {
        const ChannelSetUp &setUp = s.header.channels[i];
        if (std::optional<Problem> problem =
                setUpChannel(s.channels[i], setUp.delayLength, setUp.feedback, setUp.mix))
            return problem;
    }
    return std::nullopt;
}

// 16-bit wrapping addition, as the voice adds into the mix.
Sample addKeepingLow16(Sample a, Sample b)
{
    // The sum keeps its low 16 bits: 30000 + 10000 gives 40000, which is stored as -25536.
    return static_cast<Sample>(static_cast<std::uint16_t>(static_cast<std::uint16_t>(a) +
                                                          static_cast<std::uint16_t>(b)));
}

} // namespace

Song::State &stateOf(Song &song)
{
    return *song.state_;
}

const Song::State &stateOf(const Song &song)
{
    return *song.state_;
}

Song::Song(std::unique_ptr<State> state) : state_(std::move(state)) {}
Song::Song(Song &&) noexcept = default;
Song &Song::operator=(Song &&) noexcept = default;
Song::~Song() = default;

const SongHeader &Song::header() const
{
    return state_->header;
}

const Sample *Song::mix() const
{
    return state_->mixBlock.get();
}

const int *Song::peaks() const
{
    return state_->peaks.get();
}

std::uint64_t Song::rows() const
{
    return state_->rows;
}

bool Song::ended() const
{
    return state_->ended;
}

const std::optional<Problem> &Song::problem() const
{
    return state_->problem;
}

const RenderOptions &Song::options() const
{
    return state_->options;
}

Result<Song> openSong(ByteSource &input, SongObserver *observer, const RenderOptions &options)
{
    auto s = std::make_unique<Song::State>();
    s->input = &input;
    s->observer = observer;
    Result<SongHeader> header = soundcode::readHeader(input, observer);
    if (!header)
        return header.problem();
    s->header = std::move(*header);
    if (std::optional<Problem> problem = setUpChannels(*s))
        return *problem;
    s->peaks = allocate<int>(s->header.channelCount);
    s->mixBlock = allocate<Sample>(s->header.samplesPerRow);
    if (s->peaks == nullptr || s->mixBlock == nullptr)
        return outOfMemory();
    s->channelVolume = static_cast<float>(soundcode::channelVolume(s->header.channelCount));
    Song song(std::move(s));
    // Options go in once the Song exists; a failed allocation in there shows only as the song's
    // problem, hence the test after it.
    setOptions(song, options);
    if (song.problem())
        return *song.problem();
    return song;
}

void setOptions(Song &song, const RenderOptions &options)
{
    Song::State &s = stateOf(song);
    s.options = options;
    // Allocated at the first need and then kept, so switching eachChannel off and on again costs
    // nothing.
    if (options.eachChannel != nullptr && s.ownBlock == nullptr) {
        s.ownBlock = allocate<Sample>(s.header.samplesPerRow);
        if (s.ownBlock == nullptr && !s.problem)
            s.problem = outOfMemory();
    }
}

bool nextRow(Song &song)
{
    Song::State &s = stateOf(song);
    if (s.ended || s.problem)
        return false;
    const std::uint32_t n = s.header.samplesPerRow;
    Sample *mix = s.mixBlock.get();
    std::fill_n(mix, n, Sample{0});
    const RenderOptions &o = s.options;
    // With eachChannel a channel renders into a block of its own, which
    // then joins the mix: the same sum, since the mix wraps as the voice
    // adds.
    Sample *own = o.eachChannel != nullptr ? s.ownBlock.get() : nullptr;
    for (unsigned i = 0; i < s.header.channelCount; ++i) {
        std::uint8_t note, voice;
        // Once one note byte has met the end, every later read meets it too.
        if (s.ended || !s.input->next(note)) {
            if (s.input->problem()) {
                s.problem = s.input->problem();
                return false;
            }
            // The row in which the input ends still counts, with this channel and those after it
            // silent and not reported to the observer. Input that stops exactly after two full
            // rows therefore gives a third, silent row before nextRow returns false.
            s.ended = true;
            s.peaks[i] = 0;
            if (own != nullptr) {
                std::fill_n(own, n, Sample{0});
                o.eachChannel->channelRow(i, own, n);
            }
            continue;
        }
        if (!s.input->next(voice)) {
            // A note byte without its voice byte is a problem, not an ending: the row is not
            // counted, and the mix holds only the channels before this one.
            s.problem = s.input->problem() ? *s.input->problem() : soundcode::cutPair(s.rows, i);
            return false;
        }
        if (own != nullptr)
            std::fill_n(own, n, Sample{0});
        const ChannelStatus status = s.voice(own != nullptr ? own : mix, n, s.channels[i], note,
                                             voice, s.channelVolume, !o.muted[i], o.measurePeaks);
        if (own != nullptr) {
            o.eachChannel->channelRow(i, own, n);
            for (std::uint32_t k = 0; k < n; ++k)
                mix[k] = addKeepingLow16(mix[k], own[k]);
        }
        s.peaks[i] = status.peak;
        if (s.observer != nullptr)
            s.observer->channelPlayed(i, status);
    }
    ++s.rows;
    return true;
}

// Position, ended and problem stay as they are, so the new input must already stand at the note
// byte of channel 0 in the next row.
void replaceInput(Song &song, ByteSource &input)
{
    stateOf(song).input = &input;
}

// Only the input and the row count move. The channels keep what earlier rows left in them, so the
// sound can differ from that after seekToRow.
bool jumpToRow(Song &song, std::uint64_t row)
{
    Song::State &s = stateOf(song);
    const std::uint64_t at = soundcode::pairOffset(s.header.channelCount, row, 0);
    if (s.problem || !s.input->seek(at))
        return false;
    s.ended = false;
    s.rows = row;
    return true;
}

// Renders every row on the way, so the channels end up as in straight playing. From row 100, going
// to 40 rewinds and renders 40 rows; going to 130 renders 30. The result is less than row where
// the song stops early.
std::uint64_t seekToRow(Song &song, std::uint64_t row)
{
    Song::State &s = stateOf(song);
    if (row < s.rows && !s.problem) {
        if (!s.input->seek(soundcode::headerSize(s.header.channelCount)))
            return s.rows;
        s.ended = false;
        s.rows = 0;
        if (std::optional<Problem> problem = setUpChannels(s)) {
            // Storing the problem keeps nextRow away from channels that may be null now.
            s.problem = std::move(problem);
            return s.rows;
        }
    }
    while (s.rows < row && nextRow(song)) {
    }
    return s.rows;
}

void useVoice(Song &song, Voice voice)
{
    stateOf(song).voice = voice != nullptr ? voice : playChannel;
}

const Channel &channelState(const Song &song, unsigned index)
{
    return stateOf(song).channels[index];
}
