/*
 * Decodes a header in one forward pass over a ByteSource: tempo, channel count, then three bytes
 * per channel. A running count of the bytes got goes into the message when the input ends early.
 * Bytes in memory are wrapped in a MemorySource and take the same path.
 */
#include "format/header.h"

#include <string>

namespace soundcode {

namespace {

// A size of 0 means the channel count, and so the header's length, is not known yet.
std::string cutHeader(std::size_t got, unsigned size)
{
    std::string what = "the file is cut inside its header, after ";
    if (size == 0)
        return what + decimal(got) + (got == 1 ? " byte" : " bytes");
    return what + decimal(got) + " of its " + decimal(size) + " bytes";
}

} // namespace

Result<Header> readHeader(ByteSource &input, HeaderListener *listener)
{
    // Its empty handlers stand in for a null listener, so the calls below need no test.
    HeaderListener quiet;
    HeaderListener &tell = listener != nullptr ? *listener : quiet;
    Header header;
    std::size_t got = 0;
    std::uint8_t byte = 0;
    // The next byte, counted; false where the input ends.
    auto next = [&] {
        if (!input.next(byte))
            return false;
        ++got;
        return true;
    };
    auto ended = [&](unsigned size) -> Problem {
        // next also returns false on a failed read, so the source's own problem must be looked for
        // before the input is called cut.
        if (input.problem())
            return *input.problem();
        return cutInput(cutHeader(got, size));
    };

    if (!next())
        return ended(0);
    header.tempoByte = byte;
    header.tempo = tempoFromByte(byte);
    header.msPer16th = msPer16th(header.tempo);
    tell.tempo(header.tempo, header.msPer16th);

    if (!next())
        return ended(0);
    header.channelCount = channelCountFromByte(byte);
    tell.channelCount(header.channelCount);
    header.channels.reserve(header.channelCount);
    // With 2 channels the header is 2 + 3 x 2 = 8 bytes; an input of 6 ends at the second
    // channel's feedback byte.
    for (unsigned i = 0; i < header.channelCount; ++i) {
        ChannelEntry entry{};
        if (!next())
            return ended(header.size());
        entry.delayTime = byte;
        entry.delayLength = delayLength(entry.delayTime, header.msPer16th);
        if (!next())
            return ended(header.size());
        entry.feedback = byte;
        if (!next())
            return ended(header.size());
        entry.mix = byte;
        header.channels.push_back(entry);
        tell.channelSetUp(i, entry);
    }
    header.samplesPerRow = samplesPerRow(header.msPer16th);
    return header;
}

Result<Header> readHeader(const std::uint8_t *bytes, std::size_t size)
{
    MemorySource input(bytes, size);
    return readHeader(input);
}

Problem cutPair(std::uint64_t row, unsigned channel)
{
    return cutInput("the file is cut between the note byte and the voice byte of row " + decimal(row) +
                    ", channel " + decimal(channel + 1));
}

} // namespace soundcode
