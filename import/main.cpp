// zub_import [options] midifile out: turns a Standard MIDI File into a song,
// a soundcode file for an out ending in .sc, a song file for .zubsong, a
// score text otherwise (on standard output for -).

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "common/bytes.h"
#include "common/command_line.h"
#include "common/descriptor.h"
#include "common/fail.h"
#include "common/file_name.h"
#include "common/input.h"
#include "common/output_file.h"
#include "dump/zub_dump.h"
#include "midi/import.h"
#include "midi/import_options.h"
#include "midi/import_song.h"
#include "midi/smf.h"
#include "song/song_writer.h"

namespace {

const ProgramText program = {
    "zub_import", "usage: zub_import [options] midifile out",
    "Turns a Standard MIDI File (format 0 or 1) into a song: a steady grid of\n"
    "rows at the music's tempo, and song channels for each part (a track, or in\n"
    "a format 0 file a MIDI channel; the drums apart), as many as it sounds\n"
    "notes at once.\n"
    "\n"
    "  midifile            the MIDI file, or - for standard input\n"
    "  out                 NAME.sc: a soundcode file; NAME.zubsong: a song file\n"
    "                      with an instrument per track; any other name: a score\n"
    "                      text (as zub_dump prints it); -: the score text on\n"
    "                      standard output\n"
    "\n"
    "  --tempo T           the song's tempo, 1..255 (default: from the file's\n"
    "                      longest tempo); time is scaled so that a beat of it is\n"
    "                      grid rows\n"
    "  --grid N|auto       rows per beat, 1..48: 4 is a 16th, 3, 6 and 12 give\n"
    "                      triplets, 8 32nds; auto (default) the smallest of 4, 6,\n"
    "                      8, 12 that fits\n"
    "  --transpose N       move every note by N semitones\n"
    "  --channels N        use at most N song channels, 1..256 (default 16); where\n"
    "                      the parts need more, those with the fewest notes share\n"
    "                      channels, and where more notes sound at once doublings\n"
    "                      and inner voices go first\n"
    "  --track LIST        import only these tracks, from 1: 1,3-5\n"
    "  --octave TRACK=N    move one part by N octaves, -10..10 (in a format 0\n"
    "                      file TRACK is the part's MIDI channel); repeatable\n"
    "  --channel LIST      import only these MIDI channels, 1..16\n"
    "  --drums keep|skip   channel 10 as drum presets (default), or not at all\n"
    "  --decay             the decay flag on each note's last row\n"
    "  --wave pulse|impulse\n"
    "                      the waveform (default pulse)\n"
    "  --resonance K       the resonance, 0..63 (default 63, the raw sound)\n"
    "  --in-tune           move each part that fits by the octaves that play it\n"
    "                      closest to pitch\n"
    "  --echo D,F,M        each channel's echo: delay in 16ths, feedback, mix\n"
    "                      (default 0,0,0)\n"
    "  -h, --help          show this help\n"
    "  --version           show the version\n"};

struct Arguments {
    ImportOptions options;
    std::string midi, out;
};

Arguments parse(int argc, char **argv)
{
    Arguments a;
    const std::vector<Option> table = importOptionTable(a.options, program.usage);
    const std::vector<std::string> operands = parseCommandLine(argc, argv, program, table);
    if (operands.size() != 2)
        fail(program.usage);
    a.midi = operands[0];
    a.out = operands[1];
    return a;
}
} // namespace

int main(int argc, char **argv)
{
    startProgram();
    const Arguments a = parse(argc, argv);
    handleEndingSignals();
    const int in = openInput(a.midi, "unable to open MIDI file");
    if (isStandardStream(a.out))
        refuseSameFile(in, STDOUT_FILENO);
    else
        refuseSameFile(in, followLinks(a.out));
    // Read as it comes: the header is checked before anything else, and a
    // song past the row limit is refused as soon as the reading gets there.
    DescriptorSource file(in, "unable to read MIDI file");
    Imported song;
    MidiProblem problem;
    if (!importMidiFile(file, a.options, song, problem))
        fail(problem.what);
    close(in);

    // A soundcode file, a song file, or the score text as zub_dump lays it
    // out.
    std::vector<std::uint8_t> output = song.soundcode;
    if (hasExtension(a.out, ".zubsong")) {
        SongFile songFile;
        if (!importedSongFile(song, songFile, problem))
            fail(problem.what);
        MemorySink text;
        writeSongFile(songFile, text);
        output = std::move(text.bytes);
    } else if (!hasExtension(a.out, ".sc")) {
        MemorySource source(song.soundcode.data(), song.soundcode.size());
        MemorySink text;
        dumpSoundcode(source, text);
        output = std::move(text.bytes);
    }
    if (isStandardStream(a.out)) {
        if (!writeAll(STDOUT_FILENO, output.data(), output.size()))
            fail("unable to write standard output");
    } else {
        OutputFile out(a.out, 0666, "unable to create output file");
        if (!writeAll(out.fd(), output.data(), output.size()))
            fail("unable to write output file");
        out.commit("unable to write output file");
    }

    std::fprintf(stderr, "%s: %s\n", shownInputName(a.midi).c_str(),
                 describe(song.report).c_str());
    return 0;
}
