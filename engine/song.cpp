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

void openSong(Song &song, ByteSource &input, SongObserver *observer)
{
    using namespace soundcode;
    song = Song{};
    song.input = &input;
    song.observer = observer;
    SongObserver quiet;
    SongObserver &tell = observer != nullptr ? *observer : quiet;

    song.tempo = tempoFromByte(headerByte(input));
    song.msPer16th = msPer16th(song.tempo);
    tell.tempo(song.tempo, song.msPer16th);

    song.channelCount = channelCountFromByte(headerByte(input));
    tell.channelCount(song.channelCount);
    song.channels = allocate<Channel>(song.channelCount);
    song.muted = allocate<bool>(song.channelCount);

    for (unsigned i = 0; i < song.channelCount; ++i) {
        ChannelSetUp setUp;
        setUp.delayTime = headerByte(input);
        setUp.delayLength = delayLength(setUp.delayTime, song.msPer16th);
        setUp.feedback = headerByte(input);
        setUp.mix = headerByte(input);
        setUpChannel(song.channels[i], setUp.delayLength, setUp.feedback, setUp.mix);
        tell.channelSetUp(i, setUp);
    }

    song.samplesPerRow = samplesPerRow(song.msPer16th);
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
            continue;
        }
        if (!song.input->next(voice))
            fail("unexpected end of file");
        const ChannelStatus status =
            play(block, song.samplesPerRow, song.channels[i], note, voice,
                 static_cast<float>(song.channelVolume), !song.muted[i]);
        if (song.observer != nullptr)
            song.observer->channelPlayed(i, status);
    }
    ++song.rows;
    return true;
}
