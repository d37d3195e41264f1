#pragma once

// The one reader of a soundcode header: the tempo, the channel count and
// each channel's echo, from the front of a byte source or of bytes in
// memory. Every program and the WebAssembly module read headers through
// it; each words its problem as it always has (zub_play's "unexpected end of
// file"), the others with the reader's own text.
//
//     Result<soundcode::Header> header = soundcode::readHeader(source);
//     if (!header)
//         ...header.problem()...

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/bytes.h"
#include "common/problem.h"
#include "format/soundcode.h"

namespace soundcode {

// A channel's header entry, with the echo length it gives at the song's
// tempo.
struct ChannelEntry {
    std::uint8_t delayTime;     // in 16ths
    std::uint16_t delayLength;  // in samples, kept to 16 bits
    std::uint8_t feedback;
    std::uint8_t mix;
};

struct Header {
    std::uint8_t tempoByte = 0;
    unsigned tempo = 0;         // beats per minute, tempo byte 0 already taken as 138
    std::uint16_t msPer16th = 0;
    unsigned channelCount = 0;  // 1 to 256
    std::vector<ChannelEntry> channels;
    std::uint32_t samplesPerRow = 0;
    // The header's length in bytes.
    unsigned size() const { return headerSize(channelCount); }
};

// What a caller that shows the header hears as it is read: each part as
// soon as its bytes are in, in file order.
class HeaderListener {
public:
    virtual ~HeaderListener() = default;
    virtual void tempo(unsigned /*bpm*/, std::uint16_t /*msPer16th*/) {}
    virtual void channelCount(unsigned /*count*/) {}
    virtual void channelSetUp(unsigned /*index*/, const ChannelEntry &) {}
};

// Reads the header from the front of input, telling the listener (if any)
// of each part. Where the input ends inside it the problem is of kind cut:
// "the file is cut inside its header, after 6 of its 8 bytes" ("after 1
// byte" before the channel count is in); where a read fails, the source's
// problem.
Result<Header> readHeader(ByteSource &input, HeaderListener *listener = nullptr);
Result<Header> readHeader(const std::uint8_t *bytes, std::size_t size);

// Where a song ends between the note byte and the voice byte of a pair
// (row and channel from 0): "the file is cut between the note byte and the
// voice byte of row 3, channel 2" (channels are told from 1).
Problem cutPair(std::uint64_t row, unsigned channel);

} // namespace soundcode
