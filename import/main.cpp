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
    const std::string message = what + "\n" + program.usage;
    fail(message.c_str());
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
    std::vector<std::string> positional;
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (optionsEnd || arg == "-" || arg.empty() || arg[0] != '-') {
            positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnd = true;
            continue;
        }
        if (answerStandardOption(program, argv[i]))
            continue;
        if (arg == "--decay") {
            o.decay = true;
            continue;
        }
        if (i + 1 >= argc)
            badOption(arg == "--tempo" || arg == "--transpose" || arg == "--channels" ||
                              arg == "--track" || arg == "--channel" || arg == "--drums" ||
                              arg == "--wave" || arg == "--resonance" || arg == "--echo"
                          ? arg + " needs a value"
                          : "unknown option " + arg);
        const std::string value = argv[i + 1];
        if (arg == "--tempo") {
            o.tempo = static_cast<unsigned>(number(arg, value, 1, 255));
        } else if (arg == "--transpose") {
            o.transpose = static_cast<int>(number(arg, value, -127, 127));
        } else if (arg == "--channels") {
            o.channels = static_cast<unsigned>(number(arg, value, 1, 256));
        } else if (arg == "--track") {
            o.tracks = list(arg, value, 65535);
        } else if (arg == "--channel") {
            o.midiChannels = list(arg, value, 16);
        } else if (arg == "--drums") {
            if (value != "keep" && value != "skip")
                badOption("--drums takes keep or skip, not \"" + value + "\"");
            o.drums = value == "keep";
        } else if (arg == "--wave") {
            if (value != "pulse" && value != "impulse")
                badOption("--wave takes pulse or impulse, not \"" + value + "\"");
            o.impulse = value == "impulse";
        } else if (arg == "--resonance") {
            o.resonance = static_cast<unsigned>(number(arg, value, 0, 63));
        } else if (arg == "--echo") {
            const std::size_t c1 = value.find(','), c2 = value.find(',', c1 == std::string::npos ? c1 : c1 + 1);
            if (c1 == std::string::npos || c2 == std::string::npos)
                badOption("--echo takes delay,feedback,mix, for instance --echo 2,128,64");
            o.echoDelay = static_cast<std::uint8_t>(number(arg, value.substr(0, c1), 0, 255));
            o.echoFeedback = static_cast<std::uint8_t>(number(arg, value.substr(c1 + 1, c2 - c1 - 1), 0, 255));
            o.echoMix = static_cast<std::uint8_t>(number(arg, value.substr(c2 + 1), 0, 255));
        } else {
            badOption("unknown option " + arg);
        }
        ++i;
    }
    if (positional.size() != 2)
        fail(program.usage);
    a.midi = positional[0];
    a.out = positional[1];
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
    const Arguments a = parse(argc, argv);
    handleEndingSignals();
    const bool fromStandardInput = a.midi == "-";
    const int in = fromStandardInput ? STDIN_FILENO : open(a.midi.c_str(), O_RDONLY);
    if (in < 0)
        fail("unable to open MIDI file");
    if (a.out == "-")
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
    if (a.out == "-") {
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
    std::fprintf(stderr, "%s: %s\n", fromStandardInput ? "standard input" : a.midi.c_str(),
                 describe(song.report).c_str());
    return 0;
}
