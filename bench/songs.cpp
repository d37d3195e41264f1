/*
 * Builds a song in memory as soundcode bytes from a shape. The tempo and the channel count less
 * one come first, then three bytes for each channel, then two for each channel of every row, so 16
 * channels and 40 rows make 2 + 48 + 1280 = 1330 bytes. What varies is computed from row and
 * channel, with nothing random, so a shape gives the same song each time.
 */
#include "bench/songs.h"

std::vector<std::uint8_t> makeSong(const SongShape &shape)
{
    std::vector<std::uint8_t> song = {static_cast<std::uint8_t>(shape.tempo),
                                      static_cast<std::uint8_t>(shape.channels - 1)};
    for (unsigned c = 0; c < shape.channels; ++c) {
        song.push_back(static_cast<std::uint8_t>(shape.delay != 0 ? shape.delay : 1 + c % 4));
        // The narrowing to a byte wraps for high channels: channel 20 gets 260, stored as 4.
        song.push_back(static_cast<std::uint8_t>(shape.feedback >= 0 ? static_cast<unsigned>(shape.feedback) : 60 + 10 * c));
        song.push_back(static_cast<std::uint8_t>(40 + 7 * c));   // mix
    }
    for (unsigned r = 0; r < shape.rows; ++r) {
        for (unsigned c = 0; c < shape.channels; ++c) {
            // The remainder keeps notes within 1 to 63, clear of the 0x40 and 0x80 flags and of 0,
            // the rest.
            const unsigned note = 1 + (r * 7 + c * 5) % 63;
            const auto reset = static_cast<std::uint8_t>(r % 4 == 0 ? 0x80 : 0);
            const auto variedResonance = static_cast<std::uint8_t>((r * 13 + c * 3) % 64);
            const auto alternateImpulse = static_cast<std::uint8_t>(c % 2 ? 0x40 : 0);
            std::uint8_t noteByte, voiceByte;
            switch (shape.variety) {
            case SongShape::mixed: {
                const unsigned kind = (r + c) % 6;
                // Row 4 of channel 1 is kind 5: its note is 0 but the reset bit stays, giving
                // 0x80.
                noteByte = static_cast<std::uint8_t>((kind == 5 ? 0 : note) | reset |
                                                     (kind == 2 ? 0x40 : 0));
                voiceByte = static_cast<std::uint8_t>((kind == 3 ? 0x80 : 0) | alternateImpulse |
                                                      variedResonance);
                break;
            }
            case SongShape::moving:
                noteByte = static_cast<std::uint8_t>(note | reset | 0x40);
                voiceByte = static_cast<std::uint8_t>(0x80 | alternateImpulse | variedResonance);
                break;
            case SongShape::resting:
                noteByte = static_cast<std::uint8_t>(r < shape.noteRows ? note | reset : 0);
                voiceByte = static_cast<std::uint8_t>(alternateImpulse | variedResonance);
                break;
            default:
                noteByte = static_cast<std::uint8_t>(note | reset | (shape.decays ? 0x40 : 0));
                // Resonance goes in unmasked, so the shape must keep it at 63 or below, or it
                // would set flag bits.
                voiceByte = static_cast<std::uint8_t>((shape.glides && r % 2 ? 0x80 : 0) |
                                                      (shape.impulse ? 0x40 : 0) | shape.resonance);
            }
            song.push_back(noteByte);
            song.push_back(voiceByte);
        }
    }
    return song;
}
