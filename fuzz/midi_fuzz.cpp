// The MIDI reader and the import on arbitrary bytes: every input ends with a
// song or with a message, never a crash, a hang or an oversized song.

#include <cstdint>
#include <cstdlib>

#include "fuzz/fail_throws.h"
#include "midi/import.h"
#include "midi/smf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    try {
        const MidiFile midi = readMidiFile(data, size);
        ImportOptions options;
        options.channels = 1 + (size % 4 == 0 ? 255 : size % 16);
        const Imported song = importMidi(midi, options);
        const std::size_t channels = song.report.channels;
        if (song.soundcode.size() != 2 + 3 * channels + song.report.rows * channels * 2 ||
            channels > options.channels || song.report.rows > maxRows)
            std::abort();
    } catch (const Failure &) {
    }
    return 0;
}
