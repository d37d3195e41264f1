// The MIDI reader and the import on arbitrary bytes, with options picked
// by the input's size (some through zub_import's option table): every
// input ends with a song or with a message, never a crash, a hang or an
// oversized song. Every song made is exported to MIDI again, and that file
// reads back with the notes it was written with, and imports into as many
// rows (at tempo 4 and up), and where it was imported with the default
// sound and room for every part, into the very same song; its song file is
// sound. The reader, the import
// and the export return their problems: none of them ends the program, so
// a fail reached here is a crash.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "format/soundcode.h"
#include "midi/export.h"
#include "midi/import.h"
#include "midi/import_options.h"
#include "midi/import_song.h"
#include "midi/smf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static constexpr unsigned grids[] = {0, 1, 2, 3, 4, 6, 8, 12, 48};
    MidiFile midi;
    MidiProblem problem;
    if (!readMidiFile(data, size, midi, problem))
        return 0;
    // Options through zub_import's own table, as the page passes them.
    static const std::vector<std::string> lists[] = {
        {}, {"--in-tune"}, {"--drums", "skip", "--decay"}, {"--wave=impulse", "--resonance", "20"},
        {"--transpose", "-5", "--in-tune"}, {"--track", "1-2", "--channel", "1,10"}, {"--echo", "2,90,60"},
    };
    const std::size_t list = size / 7 % std::size(lists);
    ImportOptions options = *parseImportOptions(lists[list]);
    options.channels = 1 + (size % 4 == 0 ? 255 : size % 16);
    options.grid = grids[size / 3 % std::size(grids)];
    options.tempo = size % 5 == 0 ? static_cast<unsigned>(1 + size / 5 % 255) : 0;
    Imported song;
    if (!importMidi(midi, options, song, problem))
        return 0;
    const unsigned channels = song.report.channels;
    if (song.soundcode.size() != soundcode::pairOffset(channels, song.report.rows, 0) ||
        channels > options.channels || song.report.rows > maxRows ||
        song.report.notesPlaced + song.report.notesDropped != song.report.notesRead)
        std::abort();
    SongFile songFile;
    if (!importedSongFile(song, songFile, problem) || checkSongFile(songFile))
        std::abort();

    MemoryReplay replay(song.soundcode.data(), song.soundcode.size());
    MemoryPlacedSink out;
    MidiExport written;
    if (!exportMidi(replay, {}, out, written, problem))
        std::abort();
    MidiFile back;
    if (!readMidiFile(out.bytes.data(), out.bytes.size(), back, problem))
        std::abort();
    if (written.notes != back.notes.size() || written.rows != song.report.rows ||
        back.trackNames.size() != channels + 1)
        std::abort();
    ImportOptions wide;
    wide.channels = 256;
    Imported again;
    if (!importMidi(back, wide, again, problem))
        std::abort();
    // Below tempo 4 a quarter note is exported as one row, and imported
    // as a beat of four.
    if (again.report.notesRead != back.notes.size() || again.report.notesDropped != 0 ||
        (song.report.tempo >= 4 && again.report.rows != song.report.rows))
        std::abort();
    // A song imported with the default sound and room for every part comes
    // back the same: the same bytes.
    const bool plain = list == 0 && options.tempo == 0 && options.channels == 256 && song.report.tempo >= 4 &&
                       song.report.sharedChannels == 0 && song.report.notesDropped == 0;
    if (plain && again.soundcode != song.soundcode)
        std::abort();
    return 0;
}
