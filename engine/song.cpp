#include "engine/song.h"

#include <algorithm>
#include <new>

#include "common/fail.h"
#include "format/soundcode.h"

namespace {

std::uint8_t headerByte(ByteSource &input)
{
    std::uint8_t byte;
    if (!input.next(byte))
        fail("unexpected end of file");
    return byte;
}

template <typename T> std::unique_ptr<T[]> allocate(std::size_t count)
{
    std::unique_ptr<T[]> p(new (std::nothrow) T[count]());
    if (p == nullptr)
        fail("out of memory");
    return p;
}

} // namespace

SongHeader readSongHeader(ByteSource &input, SongObserver *observer)
{
    using namespace soundcode;
    SongObserver quiet;
    SongObserver &tell = observer != nullptr ? *observer : quiet;
    SongHeader header;

    header.tempo = tempoFromByte(headerByte(input));
    header.msPer16th = msPer16th(header.tempo);
    tell.tempo(header.tempo, header.msPer16th);

    header.channelCount = channelCountFromByte(headerByte(input));
    tell.channelCount(header.channelCount);
    header.channels.reserve(header.channelCount);
    for (unsigned i = 0; i < header.channelCount; ++i) {
        ChannelSetUp setUp;
        setUp.delayTime = headerByte(input);
        setUp.delayLength = delayLength(setUp.delayTime, header.msPer16th);
        setUp.feedback = headerByte(input);
        setUp.mix = headerByte(input);
        header.channels.push_back(setUp);
        tell.channelSetUp(i, setUp);
    }
    header.samplesPerRow = samplesPerRow(header.msPer16th);
    return header;
}

void openSong(Song &song, ByteSource &input, SongObserver *observer)
{
    using namespace soundcode;
    song = Song{};
    song.input = &input;
    song.observer = observer;
    const SongHeader header = readSongHeader(input, observer);
    song.tempo = header.tempo;
    song.msPer16th = header.msPer16th;
    song.channelCount = header.channelCount;
    song.channels = allocate<Channel>(song.channelCount);
    song.muted = allocate<bool>(song.channelCount);
    song.peaks = allocate<int>(song.channelCount);
    for (unsigned i = 0; i < song.channelCount; ++i) {
        const ChannelSetUp &setUp = header.channels[i];
        setUpChannel(song.channels[i], setUp.delayLength, setUp.feedback, setUp.mix);
    }
    song.samplesPerRow = header.samplesPerRow;
    song.mixBlock = allocate<Sample>(song.samplesPerRow);
    song.channelVolume = channelVolume(song.channelCount);
}

bool nextRow(Song &song)
{
    if (song.ended)
        return false;
    Sample *block = song.mixBlock.get();
    std::fill_n(block, song.samplesPerRow, Sample{0});
    const auto play = song.rendering == Rendering::blocks ? playChannel : playChannelPerSample;
    for (unsigned i = 0; i < song.channelCount; ++i) {
        std::uint8_t note, voice;
        // Once one note byte has met the end, every later read meets it too.
        if (song.ended || !song.input->next(note)) {
            song.ended = true;
            song.peaks[i] = 0;
            continue;
        }
        if (!song.input->next(voice))
            fail("unexpected end of file");
        const ChannelStatus status =
            play(block, song.samplesPerRow, song.channels[i], note, voice,
                 static_cast<float>(song.channelVolume), !song.muted[i], song.measurePeaks);
        song.peaks[i] = status.peak;
        if (song.observer != nullptr)
            song.observer->channelPlayed(i, status);
    }
    ++song.rows;
    return true;
}
