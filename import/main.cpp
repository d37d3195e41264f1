// zub_import [options] midifile out: turns a Standard MIDI File into a song,
// a soundcode file for an out ending in .sc, a song file for .zubsong, a
// score text otherwise (on standard output for -).

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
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

// The usage line also serves as the message for a wrong number of operands. What the help says
// about names of audio or MIDI is enforced by the extension list in parse, so the two have to
// change together.
const ProgramText program = {
    "zub_import", "usage: zub_import [options] midifile out",
    "Turns a Standard MIDI File (format 0 or 1) into a song: a steady grid of\n"
    "rows at the music's tempo, and song channels for each part (a track, or in\n"
    "a format 0 file a MIDI channel; the drums apart), as many as it sounds\n"
    "notes at once.\n"
    "\n"
    "  midifile            the MIDI file, or - for standard input\n"
    "  out                 NAME.sc: a soundcode file; NAME.zubsong: a song file\n"
    "                      with an instrument per track; any other name (but one\n"
    "                      of audio or MIDI, such as NAME.wav): a score text (as\n"
    "                      zub_dump prints it); -: the score text on standard\n"
    "                      output\n"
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
    "  --json              after the import, its figures as one JSON object on\n"
    "                      standard output in place of the summary line\n"
    "  --parts             list the file's parts instead, a line each on standard\n"
    "                      output (with --json, one JSON object): the number that\n"
    "                      --track and --octave take, the name, the notes and the\n"
    "                      song channels it takes with the other options; no out\n"
    "  -h, --help          show this help\n"
    "  --version           show the version\n"};

// What the command line asked for. With --parts no output is named, and out stays empty.
struct Arguments {
    ImportOptions options;
    std::string midi, out;
    bool json = false;
    bool parts = false;
};

// Turns the command line into Arguments, or ends the program through fail. Checks that need only
// the names are made here, before any file is opened.
Arguments parse(int argc, char **argv)
{
    Arguments a;
    std::vector<Option> table = importOptionTable(a.options, program.usage);
    // The two entries added here write into a through a captured reference, as the table is used
    // only while a is in scope.
    table.push_back({"--json", false, [&](const std::string &) { a.json = true; }});
    table.push_back({"--parts", false, [&](const std::string &) { a.parts = true; }});
    const std::vector<std::string> operands = parseCommandLine(argc, argv, program, table);
    // This case comes before the general count below, which would answer it with nothing but the
    // usage line.
    if (a.parts && operands.size() == 2)
        fail("--parts lists the parts and writes no song: name only the MIDI file");
    if (operands.size() != (a.parts ? 1u : 2u))
        fail(program.usage);
    a.midi = operands[0];
    // There is only one operand here, so the code below must not be reached: it reads operands[1].
    if (a.parts)
        return a;
    a.out = operands[1];
    // Any other name gets the score text, which a name of audio or MIDI
    // would only hide.
    for (const char *kind : {".mid", ".midi", ".wav", ".flac", ".ogg", ".oga", ".opus", ".mp3", ".aiff", ".aif",
                             ".au", ".caf", ".w64", ".rf64", ".raw"})
        if (hasExtension(a.out, kind))
            fail(a.out + ": zub_import writes a song (NAME.sc, NAME.zubsong, or a score text such as NAME.score), "
                         "not audio or MIDI: zub_render makes those of the song");
    // Both would go to the same stream, and a reader of the JSON would meet the score text first.
    if (a.json && isStandardStream(a.out))
        fail("--json prints on standard output, where - would put the score text: name a file such as song.sc");
    return a;
}

// The MIDI file as it comes, a byte at a time; a read that fails ends the
// program at once with "NAME: REASON", before the reader takes the early
// end for a cut file.
class EndingOnReadProblem : public ByteSource {
public:
    // Only a reference to in is kept, so the source has to outlive this object; the name is its
    // own copy.
    EndingOnReadProblem(ByteSource &in, std::string name) : in_(in), name_(std::move(name)) {}

protected:
    // Offers the reader a window of exactly one byte, so nothing is taken from in_ before it is
    // asked for.
    bool refill() override
    {
        // A false from next means either the end or a failed read. failOn ends the program if
        // there is a problem; otherwise the false returned here reports a plain end of file.
        if (!in_.next(byte_)) {
            failOn(in_.problem(), name_);
            return false;
        }
        // The window points into the object itself, so it stays valid after the return until the
        // next refill overwrites the byte.
        at_ = &byte_;
        end_ = at_ + 1;
        return true;
    }

private:
    ByteSource &in_;
    std::string name_;
    std::uint8_t byte_ = 0;
};
// --parts: the parts of the file on standard output, then the import's
// problem, if any.
void listParts(int in, const Arguments &a)
{
    DescriptorSource file(in);
    EndingOnReadProblem bytes(file, shownInputName(a.midi));
    Imported song;
    MidiProblem problem;
    const bool imported = importMidiFile(bytes, a.options, song, problem);
    // The parts are printed even when the import failed, as long as some were found, so that the
    // user can still see what to pick with --track or --octave.
    if (!song.parts.empty()) {
        // The JSON object gets its newline here, while the plain list is written just as
        // describeParts returns it.
        const std::string list = a.json ? describePartsJson(song) + "\n" : describeParts(song);
        if (!writeAll(STDOUT_FILENO, reinterpret_cast<const std::uint8_t *>(list.data()), list.size()))
            fail("standard output", systemProblem(errno));
    }
    // Reported after the list, because fail does not return.
    if (!imported)
        fail(shownInputName(a.midi), problem);
}

} // namespace

// Runs in a fixed order: parse, open the input, import it whole into memory, build the output
// bytes, write them, and only then report. A failure on the way ends the program through fail, so
// the summary stands for a finished write.
int main(int argc, char **argv)
{
    startProgram();
    const Arguments a = parse(argc, argv);
    handleEndingSignals();
    const int in = orFail(openInput(a.midi), shownInputName(a.midi));
    if (a.parts) {
        listParts(in, a);
        return 0;
    }
    // Checked before anything is read or the output is opened, so that a song is not written over
    // the MIDI file it comes from. For - the comparison is with standard output's descriptor,
    // otherwise with the path that the links lead to.
    if (auto same = isStandardStream(a.out) ? sameFileProblem(in, STDOUT_FILENO)
                                            : sameFileProblem(in, followLinks(a.out)))
        fail(same->what);
    // Read as it comes: the header is checked before anything else, and a
    // song past the row limit is refused as soon as the reading gets there.
    DescriptorSource file(in);
    // Wraps file by reference, so file is declared first and destroyed last.
    EndingOnReadProblem bytes(file, shownInputName(a.midi));
    Imported song;
    MidiProblem problem;
    if (!importMidiFile(bytes, a.options, song, problem))
        fail(shownInputName(a.midi), problem);
    close(in);

    // A soundcode file, a song file, or the score text as zub_dump lays it
    // out.
    std::vector<std::uint8_t> output = song.soundcode;
    // A name ending in .sc passes both branches and keeps the soundcode bytes. NAME.zubsong takes
    // the first; NAME.score takes the second, and so does -, which has no extension.
    if (hasExtension(a.out, ".zubsong")) {
        SongFile songFile;
        // The conversion to a song file can fail even though the import succeeded, and it reports
        // through the same problem.
        if (!importedSongFile(song, songFile, problem))
            fail(shownInputName(a.midi), problem);
        MemorySink text;
        writeSongFile(songFile, text);
        output = std::move(text.bytes);
    } else if (!hasExtension(a.out, ".sc")) {
        // Reads the bytes in song.soundcode, which are still intact because output began as a
        // copy.
        MemorySource source(song.soundcode.data(), song.soundcode.size());
        MemorySink text;
        dumpSoundcode(source, text);
        output = std::move(text.bytes);
    }
    if (isStandardStream(a.out)) {
        if (!writeAll(STDOUT_FILENO, output.data(), output.size()))
            fail("standard output", systemProblem(errno));
    } else {
        // Opened only now that all the bytes are ready, so a failed import or conversion never
        // gets as far as the output file.
        std::unique_ptr<OutputFile> out = orFail(OutputFile::open(a.out, 0666), a.out);
        if (!writeAll(out->fd(), output.data(), output.size()))
            fail(a.out, systemProblem(errno));
        // A problem in the commit is as final as a failed write, and it has to show before the
        // summary claims a song.
        failOn(out->commit(), a.out);
    }

    if (a.json) {
        std::printf("%s\n", describeJson(song.report).c_str());
        // printf only fills a buffer, so a full disk or a closed pipe may not show until the
        // flush; ferror also catches an error from before it.
        if (std::fflush(stdout) != 0 || std::ferror(stdout))
            fail("standard output: unable to write the summary");
        return 0;
    }
    // The summary goes to standard error, which keeps it out of a score text that - has sent to
    // standard output.
    std::fprintf(stderr, "%s: %s\n", shownInputName(a.midi).c_str(),
                 describe(song.report).c_str());
    return 0;
}
