// zub_studio [--port N] [--no-browser] [FILE]: serves the installed studio
// on 127.0.0.1, prints its address and opens it in the browser; with a
// FILE (a song file, soundcode, a score text or a MIDI file) the page
// opens that song.

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/bytes.h"
#include "common/command_line.h"
#include "common/descriptor.h"
#include "common/fail.h"
#include "common/file_name.h"
#include "common/input.h"
#include "convert/zub_convert.h"
#include "engine/song.h"
#include "midi/import.h"
#include "midi/import_song.h"
#include "midi/text.h"
#include "song/song_file.h"
#include "song/song_input.h"
#include "song/song_writer.h"
#include "studio/http_server.h"
#include "studio/song_link.h"

extern char **environ;

namespace {

const ProgramText program = {
    "zub_studio", "usage: zub_studio [--port N] [--no-browser] [FILE]",
    "Serves the studio (the tracker in the browser) on 127.0.0.1, prints its\n"
    "address and opens it in the browser; stop it with Ctrl+C.\n"
    "\n"
    "  FILE           a song file (.zubsong), soundcode, a score text (.score) or\n"
    "                 a MIDI file (.mid, imported as zub_import does) to open\n"
    "  --port N       serve on port N (0: any free port); by default 8080, or any\n"
    "                 free port where 8080 is taken\n"
    "  --no-browser   only serve and print the address\n"
    "  -h, --help     show this help\n"
    "  --version      show the version\n"
    "\n"
    "The browser keeps songs per address: the same port keeps the same recent songs.\n"};

// The largest song the page takes from an address, and the longest address
// a browser follows.
constexpr std::size_t largestSong = 64 * 1024 * 1024;
constexpr std::size_t longestAddress = 2 * 1024 * 1024;
constexpr std::uint16_t usualPort = 8080;

struct Options {
    long port = -1;  // -1: the usual one, or any
    bool browser = true;
    std::string file;
};

Options parse(int argc, char **argv)
{
    Options o;
    const Option table[] = {
        {"--port", true,
         [&](const std::string &v) -> std::optional<Problem> {
             const Result<long> port = wholeNumber("--port", v, 0, 65535, program.usage);
             if (!port)
                 return port.problem();
             o.port = *port;
             return std::nullopt;
         }},
        {"--no-browser", false, [&](const std::string &) { o.browser = false; }},
    };
    const std::vector<std::string> operands = parseCommandLine(argc, argv, program, table);
    if (operands.size() > 1)
        fail(program.usage);
    if (!operands.empty())
        o.file = operands[0];
    return o;
}

// The installed page: ZUB_STUDIO_DIR, or share/zub/studio beside the
// program's bin/.
std::string pageFolder()
{
    std::string folder;
    if (const char *chosen = std::getenv("ZUB_STUDIO_DIR"); chosen && *chosen) {
        folder = chosen;
    } else {
        char self[PATH_MAX];
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0)
            fail("unable to find the program's own folder");
        std::string path(self, static_cast<std::size_t>(n));
        path = path.substr(0, path.rfind('/'));           // .../bin
        folder = path.substr(0, path.rfind('/')) + "/share/zub/studio";
    }
    struct stat st;
    if (stat((folder + "/index.html").c_str(), &st) != 0)
        fail(folder + ": the studio's page is not there (no index.html)");
    return folder;
}

bool hasAnyExtension(const std::string &name, std::initializer_list<const char *> extensions)
{
    return std::any_of(extensions.begin(), extensions.end(),
                       [&](const char *extension) { return hasExtension(name, extension); });
}

// A MIDI file as the song file that zub_import writes of it with its
// default options, titled after the file where the import names it not
// (as the page's import does), the import's summary line on standard
// error.
std::vector<std::uint8_t> importedSong(const std::vector<std::uint8_t> &midi, const std::string &name)
{
    MemorySource source(midi.data(), midi.size());
    Imported imported;
    SongFile song;
    MidiProblem problem;
    if (!importMidiFile(source, ImportOptions{}, imported, problem) || !importedSongFile(imported, song, problem))
        fail(shownInputName(name), problem);
    if (song.title.empty() && !isStandardStream(name)) {
        const std::string base = name.substr(name.rfind('/') + 1);
        const std::size_t dot = base.rfind('.');
        const bool midiName = dot != std::string::npos && dot > 0 && hasAnyExtension(base, {".mid", ".midi"});
        song.title = lineOfText(midiName ? base.substr(0, dot) : base);
    }
    std::fprintf(stderr, "%s: %s\n", shownInputName(name).c_str(), describe(imported.report).c_str());
    MemorySink text;
    writeSongFile(song, text);
    return std::move(text.bytes);
}

// A score text as the soundcode that zub_convert makes of it, its
// warnings on standard error as zub_convert prints them.
std::vector<std::uint8_t> convertedScore(const std::vector<std::uint8_t> &score, const std::string &name)
{
    Warnings warnings;
    warnings.onWarning = [&](const Warning &w) {
        std::fprintf(stderr, "%s:%llu: warning: %s\n", shownInputName(name).c_str(),
                     static_cast<unsigned long long>(w.line), w.what.c_str());
    };
    MemorySource source(score.data(), score.size());
    MemorySink soundcode;
    if (const std::optional<Problem> problem = convertStream(source, soundcode, &warnings))
        fail(shownInputName(name), *problem);
    return std::move(soundcode.bytes);
}

// The address part that opens the file's song; a song the page could not
// read ends the program with the programs' own message. As in the page, a
// MIDI file (by its name, or its MThd header) opens as zub_import makes it
// a song file, and a score text (.score or .txt) as zub_convert converts
// it.
std::string linkToSong(const std::string &name)
{
    const int input = orFail(openInput(name), shownInputName(name));
    DescriptorSource source(input);
    std::vector<std::uint8_t> bytes = readUpTo(source, largestSong + 1);
    failOn(source.problem(), shownInputName(name));
    close(input);
    if (bytes.size() > largestSong)
        fail(shownInputName(name) + ": too large for the studio (more than 64 MiB)");
    static constexpr std::uint8_t midiHeader[] = {'M', 'T', 'h', 'd'};
    if (hasAnyExtension(name, {".mid", ".midi"}) ||
        (bytes.size() >= 4 && std::equal(midiHeader, midiHeader + 4, bytes.begin())))
        bytes = importedSong(bytes, name);
    else if (hasAnyExtension(name, {".score", ".txt"}))
        bytes = convertedScore(bytes, name);
    const bool song = looksLikeSongFile(bytes);
    {
        MemorySource check(bytes.data(), bytes.size());
        if (song)
            readSongInput(check, name);
        else if (Result<Song> opened = openSong(check); !opened)
            fail(shownInputName(name), opened.problem());
    }
    std::string link = songLinkFragment(bytes, song);
    if (link.size() > longestAddress)
        fail(shownInputName(name) + ": too large to open through the studio's address; open it from the page");
    return "/" + link;
}

// xdg-open, not waited for; where there is none the address is there to
// copy.
void openBrowser(const std::string &address)
{
    std::signal(SIGCHLD, SIG_IGN);
    pid_t child;
    std::vector<char *> argv = {const_cast<char *>("xdg-open"), const_cast<char *>(address.c_str()), nullptr};
    const int error = posix_spawnp(&child, "xdg-open", nullptr, nullptr, argv.data(), environ);
    if (error != 0)
        std::fprintf(stderr, "xdg-open: %s: open the address in a browser\n", std::strerror(error));
}

} // namespace

int main(int argc, char **argv)
{
    startProgram();
    const Options options = parse(argc, argv);
    StudioSite site;
    site.root = pageFolder();
    if (!options.file.empty())
        site.openLink = linkToSong(options.file);

    std::string problem;
    int listening = listenOnLoopback(static_cast<std::uint16_t>(options.port < 0 ? usualPort : options.port), problem);
    if (listening < 0 && options.port < 0 && errno == EADDRINUSE)
        listening = listenOnLoopback(0, problem);
    if (listening < 0)
        fail("127.0.0.1:" + std::to_string(options.port < 0 ? usualPort : options.port) + ": " + problem);

    const std::string address = "http://127.0.0.1:" + std::to_string(portOf(listening)) + "/";
    std::printf("zub studio: %s\n", address.c_str());
    if (!site.openLink.empty())
        std::printf("%s: %sopen\n", shownInputName(options.file).c_str(), address.c_str());
    if (std::fflush(stdout) != 0)
        fail("unable to write standard output");
    if (options.browser)
        openBrowser(site.openLink.empty() ? address : address + "open");
    serve(listening, site);
}
