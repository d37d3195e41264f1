// zub_import [options] midifile out: turns a Standard MIDI File into a song,
// a soundcode file for an out ending in .sc, a score text otherwise (on
// standard output for -).

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <unistd.h>
#include <vector>

#include "common/bytes.h"
#include "common/command_line.h"
#include "common/descriptor.h"
#include "common/fail.h"
#include "common/input.h"
#include "common/output_file.h"
#include "dump/zub_dump.h"
#include "midi/import.h"
#include "midi/smf.h"

namespace {

const ProgramText program = {
    "zub_import", "usage: zub_import [options] midifile out",
    "Turns a Standard MIDI File (format 0 or 1) into a song: rows of 16th notes,\n"
    "one song channel for each note sounding at a time.\n"
    "\n"
    "  midifile            the MIDI file, or - for standard input\n"
    "  out                 NAME.sc: a soundcode file; any other name: a score text\n"
    "                      (as zub_dump prints it); -: the score text on standard output\n"
    "\n"
    "  --tempo BPM         the song's tempo, 1..255 (default: the file's first tempo)\n"
    "  --transpose N       move every note by N semitones\n"
    "  --channels N        use at most N song channels, 1..256 (default 16); where more\n"
    "                      notes sound at once the quietest are dropped\n"
    "  --track LIST        import only these tracks, from 1: 1,3-5\n"
    "  --channel LIST      import only these MIDI channels, 1..16\n"
    "  --drums keep|skip   channel 10 as impulse notes with decay (default), or not at all\n"
    "  --decay             the decay flag on each note's last row\n"
    "  --wave pulse|impulse  the waveform (default pulse)\n"
    "  --resonance K       the resonance, 0..63 (default 63, the raw sound)\n"
    "  --echo D,F,M        each channel's echo: delay in 16ths, feedback, mix (default 0,0,0)\n"
    "  -h, --help          show this help\n"
    "  --version           show the version\n"};

[[noreturn]] void badOption(const std::string &what)
{
    fail(what + "\n" + program.usage);
}

long number(const std::string &option, const std::string &text, long low, long high)
{
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || v < low || v > high)
        badOption(option + " takes a whole number from " + std::to_string(low) + " to " +
                  std::to_string(high) + ", not \"" + text + "\"");
    return v;
}

// "1,3-5" as {1, 3, 4, 5}.
std::set<unsigned> list(const std::string &option, const std::string &text, unsigned high)
{
    std::set<unsigned> values;
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t comma = std::min(text.find(',', at), text.size());
        const std::string item = text.substr(at, comma - at);
        const std::size_t dash = item.find('-');
        const long from = number(option, item.substr(0, dash), 1, high);
        const long to = dash == std::string::npos ? from : number(option, item.substr(dash + 1), from, high);
        for (long v = from; v <= to; ++v)
            values.insert(static_cast<unsigned>(v));
        at = comma + 1;
    }
    return values;
}

struct Arguments {
    ImportOptions options;
    std::string midi, out;
};

Arguments parse(int argc, char **argv)
{
    Arguments a;
    ImportOptions &o = a.options;
    const Option table[] = {
        {"--tempo", true, [&](const std::string &v) { o.tempo = static_cast<unsigned>(number("--tempo", v, 1, 255)); }},
        {"--transpose", true, [&](const std::string &v) { o.transpose = static_cast<int>(number("--transpose", v, -127, 127)); }},
        {"--channels", true, [&](const std::string &v) { o.channels = static_cast<unsigned>(number("--channels", v, 1, 256)); }},
        {"--track", true, [&](const std::string &v) { o.tracks = list("--track", v, 65535); }},
        {"--channel", true, [&](const std::string &v) { o.midiChannels = list("--channel", v, 16); }},
        {"--drums", true,
         [&](const std::string &v) {
             if (v != "keep" && v != "skip")
                 badOption("--drums takes keep or skip, not \"" + v + "\"");
             o.drums = v == "keep";
         }},
        {"--decay", false, [&](const std::string &) { o.decay = true; }},
        {"--wave", true,
         [&](const std::string &v) {
             if (v != "pulse" && v != "impulse")
                 badOption("--wave takes pulse or impulse, not \"" + v + "\"");
             o.impulse = v == "impulse";
         }},
        {"--resonance", true, [&](const std::string &v) { o.resonance = static_cast<unsigned>(number("--resonance", v, 0, 63)); }},
        {"--echo", true,
         [&](const std::string &v) {
             const std::size_t c1 = v.find(','), c2 = v.find(',', c1 == std::string::npos ? c1 : c1 + 1);
             if (c1 == std::string::npos || c2 == std::string::npos)
                 badOption("--echo takes delay,feedback,mix, for instance --echo 2,128,64");
             o.echoDelay = static_cast<std::uint8_t>(number("--echo", v.substr(0, c1), 0, 255));
             o.echoFeedback = static_cast<std::uint8_t>(number("--echo", v.substr(c1 + 1, c2 - c1 - 1), 0, 255));
             o.echoMix = static_cast<std::uint8_t>(number("--echo", v.substr(c2 + 1), 0, 255));
         }},
    };
    const std::vector<std::string> operands = parseCommandLine(argc, argv, program, table);
    if (operands.size() != 2)
        fail(program.usage);
    a.midi = operands[0];
    a.out = operands[1];
    return a;
}

bool endsWithSc(const std::string &name)
{
    return name.size() > 3 && strcasecmp(name.c_str() + name.size() - 3, ".sc") == 0;
}

std::vector<std::uint8_t> readAll(int fd)
{
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n == 0)
            return bytes;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail("unable to read MIDI file");
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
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
    const std::vector<std::uint8_t> bytes = readAll(in);
    close(in);

    const MidiFile midi = readMidiFile(bytes.data(), bytes.size());
    const Imported song = importMidi(midi, a.options);

    // A soundcode file, or its score text as zub_dump lays it out.
    std::vector<std::uint8_t> output = song.soundcode;
    if (!endsWithSc(a.out)) {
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

    if (song.report.tempoChanges > 0)
        std::fprintf(stderr, "tempo changes ignored: %zu\n", song.report.tempoChanges);
    std::fprintf(stderr, "%s: %s\n", shownInputName(a.midi).c_str(),
                 describe(song.report).c_str());
    return 0;
}
