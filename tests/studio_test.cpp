// zub_studio: the installed page served on 127.0.0.1, and a song handed to
// the page through its address.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <zlib.h>

#include "studio/http_server.h"
#include "studio/song_link.h"
#include "tests/support.h"

namespace {

// A page of three files and a folder.
struct Page {
    TempDir dir;
    Page()
    {
        // These 34 bytes, newline included, are the Content-Length the HEAD check expects, so a
        // change of this text changes that number and the bodies compared in the tests.
        writeText(dir.file("index.html"), "<!doctype html><title>zub</title>\n");
        writeText(dir.file("studio.js"), "export {};\n");
        // The folder has to exist before its index.html is written, because an output stream
        // creates a file but no folders.
        mkdir(dir.file("sub").c_str(), 0755);
        writeText(dir.file("sub/index.html"), "sub\n");
        writeText(dir.file("demo.zubsong"), "zubsong 1\n");
    }
};

// Gives the value of one header of an answer, or an empty string if it is absent. The name is
// matched with exact case, and the line break before it keeps a name from matching inside a longer
// one.
std::string headerOf(const std::string &answer, const std::string &name)
{
    const std::size_t at = answer.find("\r\n" + name + ": ");
    // A match beyond the blank line lies in the body and doesn't count as a header.
    if (at == std::string::npos || at > answer.find("\r\n\r\n"))
        return "";
    // The 4 covers the line break before the name and the colon and space after it: for Location,
    // 8 characters long, the value starts 12 past the match.
    const std::size_t start = at + name.size() + 4;
    return answer.substr(start, answer.find("\r\n", start) - start);
}

// An answer with no blank line and an answer with an empty body both come back as an empty string.
std::string bodyOf(const std::string &answer)
{
    const std::size_t end = answer.find("\r\n\r\n");
    return end == std::string::npos ? "" : answer.substr(end + 4);
}

TEST(Studio, AnswersFromThePageFolderOnly)
{
    Page page;
    StudioSite site{page.dir.path(), "/#song=abc"};
    // The second member is where /open redirects to; left empty, /open is answered with 404.
    StudioSite withoutSong{page.dir.path(), ""};
    const std::string policy = "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'";
    // Each row is a raw request, the site that answers it and the expected parts of the answer. An
    // empty type means no Content-Type, as with the redirect, and an empty body is expected for
    // HEAD. The rows cover percent escapes, a query, a folder served through its index.html, paths
    // that climb out of the page folder (403) and malformed requests (400).
    const struct {
        std::string request;
        const StudioSite *site;
        std::string statusLine, type, body;
    } cases[] = {
        {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", &site, "HTTP/1.1 200 OK", "text/html; charset=utf-8",
         "<!doctype html><title>zub</title>\n"},
        {"GET /index.html?x=1 HTTP/1.1\r\n\r\n", &site, "HTTP/1.1 200 OK", "text/html; charset=utf-8",
         "<!doctype html><title>zub</title>\n"},
        {"GET /studio.js HTTP/1.1\r\n\r\n", &site, "HTTP/1.1 200 OK", "text/javascript; charset=utf-8", "export {};\n"},
        {"GET /%73tudio.js HTTP/1.0\r\n\r\n", &site, "HTTP/1.1 200 OK", "text/javascript; charset=utf-8", "export {};\n"},
        {"GET /sub HTTP/1.1\r\n\r\n", &site, "HTTP/1.1 200 OK", "text/html; charset=utf-8", "sub\n"},
        {"GET /demo.zubsong HTTP/1.1\r\n\r\n", &site, "HTTP/1.1 200 OK", "text/plain; charset=utf-8", "zubsong 1\n"},
        {"HEAD / HTTP/1.1\r\n\r\n", &site, "HTTP/1.1 200 OK", "text/html; charset=utf-8", ""},
        {"GET /open HTTP/1.1\r\n\r\n", &site, "HTTP/1.1 303 See Other", "", ""},
        {"GET /open HTTP/1.1\r\n\r\n", &withoutSong, "HTTP/1.1 404 Not Found", "text/plain; charset=utf-8", "Not Found\n"},
        {"GET /missing.js HTTP/1.1\r\n\r\n", &site, "HTTP/1.1 404 Not Found", "text/plain; charset=utf-8", "Not Found\n"},
        {"GET /../etc/passwd HTTP/1.1\r\n\r\n", &site, "HTTP/1.1 403 Forbidden", "text/plain; charset=utf-8", "Forbidden\n"},
        {"GET /sub/%2e%2e/%2E%2E/x HTTP/1.1\r\n\r\n", &site, "HTTP/1.1 403 Forbidden", "text/plain; charset=utf-8", "Forbidden\n"},
        {"GET /%zz HTTP/1.1\r\n\r\n", &site, "HTTP/1.1 400 Bad Request", "text/plain; charset=utf-8", "Bad Request\n"},
        {"GET /a%2 HTTP/1.1\r\n\r\n", &site, "HTTP/1.1 400 Bad Request", "text/plain; charset=utf-8", "Bad Request\n"},
        {"GET /index.html%00.js HTTP/1.1\r\n\r\n", &site, "HTTP/1.1 400 Bad Request", "text/plain; charset=utf-8", "Bad Request\n"},
        {"GET index.html HTTP/1.1\r\n\r\n", &site, "HTTP/1.1 400 Bad Request", "text/plain; charset=utf-8", "Bad Request\n"},
        {"GET / HTTP/1.1\r\n", &site, "HTTP/1.1 400 Bad Request", "text/plain; charset=utf-8", "Bad Request\n"},
        {"hello\r\n\r\n", &site, "HTTP/1.1 400 Bad Request", "text/plain; charset=utf-8", "Bad Request\n"},
        {"POST / HTTP/1.1\r\n\r\n", &site, "HTTP/1.1 405 Method Not Allowed", "text/plain; charset=utf-8", "Method Not Allowed\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.request);
        const std::string answer = answerRequest(c.request, *c.site);
        EXPECT_EQ(answer.substr(0, answer.find("\r\n")), c.statusLine);
        EXPECT_EQ(headerOf(answer, "Content-Type"), c.type);
        EXPECT_EQ(bodyOf(answer), c.body);
        EXPECT_EQ(headerOf(answer, "Connection"), "close");
        const bool found = c.statusLine == "HTTP/1.1 200 OK";
        // Only the start of the policy is compared, so further directives may follow it. For
        // statuses other than 200 both sides are cut to nothing.
        EXPECT_EQ(headerOf(answer, "Content-Security-Policy").substr(0, found ? policy.size() : 0),
                  found ? policy : "");
    }
    // HEAD sends no body yet states the length that GET would send, the 34 bytes of index.html.
    EXPECT_EQ(headerOf(answerRequest("HEAD / HTTP/1.1\r\n\r\n", site), "Content-Length"), "34");
    EXPECT_EQ(headerOf(answerRequest("GET /open HTTP/1.1\r\n\r\n", site), "Location"), "/#song=abc");
    EXPECT_EQ(headerOf(answerRequest("GET /open HTTP/1.1\r\n\r\n", site), "Cache-Control"), "no-store");
}

TEST(Studio, Base64UrlWithoutPadding)
{
    // The lengths cover each remainder modulo 3, and the last two rows reach the two digits that
    // differ from plain base64. Bytes fb ff split into 111110, 111111 and 1111 padded with two
    // zero bits, which are 62, 63 and 60, written as -_8.
    const struct {
        std::string bytes, text;
    } cases[] = {{"", ""}, {"f", "Zg"}, {"fo", "Zm8"}, {"foo", "Zm9v"}, {"\xfb\xff", "-_8"}, {"\xff\xff\xfe", "___-"}};
    for (const auto &c : cases) {
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t *>(c.bytes.data()), c.bytes.size());
        EXPECT_EQ(toBase64Url(bytes), c.text);
    }
}

// Undoes toBase64Url, so the handed song can be compared byte for byte. Every character must be
// one of the 64 digits. Six bits go in per character and a byte comes out whenever eight are
// waiting: Zg gives 25 and 32, together 1632, and shifted right by 4 that is 102, the letter f.
// The four bits left over are padding and are dropped.
Bytes fromBase64Url(const std::string &text)
{
    const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    Bytes out;
    std::uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        // Older bits run off the top of the 32-bit value harmlessly, since at most 12 are still
        // wanted at a time and the cast below keeps just the low 8.
        bits = bits << 6 | static_cast<std::uint32_t>(digits.find(c));
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<std::uint8_t>(bits >> count));
        }
    }
    return out;
}

Bytes inflateRaw(const Bytes &deflated)
{
    z_stream stream{};
    // Negative window bits tell zlib to expect raw deflate data, with no zlib header or checksum
    // around it, in a window of up to 32 KiB.
    inflateInit2(&stream, -15);
    // The data is inflated in a single call, so this 1 MiB is the largest song the helper can
    // take; a longer one would not reach Z_STREAM_END and would fail the check below.
    Bytes out(1 << 20);
    // The cast is needed because next_in is not const by default; inflate only reads through it.
    stream.next_in = const_cast<Bytef *>(deflated.data());
    stream.avail_in = static_cast<uInt>(deflated.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    inflateEnd(&stream);
    return out;
}

// One request to 127.0.0.1:port, the whole answer.
std::string fetch(unsigned port, const std::string &request)
{
    // A failed connection or a short send leaves the answer empty, which then shows up in the
    // caller's comparisons.
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    // MSG_NOSIGNAL turns a connection already closed by the server into a failed send instead of a
    // SIGPIPE that would end the whole test program.
    if (connect(s, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        send(s, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char block[65536];
        // The answer ends where the server closes the connection, so this loop relies on the
        // Connection: close behaviour and would keep waiting on a connection held open.
        for (ssize_t n; (n = recv(s, block, sizeof block, 0)) > 0;)
            answer.append(block, static_cast<std::size_t>(n));
    }
    close(s);
    return answer;
}

// What the running program printed once it has printed lines lines (or
// its time ran out).
std::string waitForLines(const std::string &path, std::size_t lines)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string text;
    while (std::chrono::steady_clock::now() < deadline) {
        // The program may not have created the file yet, and that counts as no lines so far.
        text = fileExists(path) ? readText(path) : "";
        // Counting line ends rather than text means a line still being written is not taken as
        // complete.
        if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= lines)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return text;
}

unsigned portIn(const std::string &line)
{
    const std::size_t at = line.find("127.0.0.1:");
    return at == std::string::npos ? 0 : static_cast<unsigned>(std::stoul(line.substr(at + 10)));
}

// The program serves the page, says where, opens the browser at the song
// (a stand-in xdg-open records the address) and hands the song over in the
// address the page reads: a song file as #song=, soundcode as #scz=; a
// MIDI file (by its name or its header) as the song file zub_import makes
// of it, titled after the file, and a score text as zub_convert's
// soundcode.
TEST(Studio, ServesThePageAndOpensTheSong)
{
    Page page;
    TempDir dir;
    writeText(dir.file("xdg-open"), "#!/bin/sh\necho \"$@\" >> \"" + dir.file("opened") + "\"\n");
    // The script has to be executable to be started as a command from PATH.
    chmod(dir.file("xdg-open").c_str(), 0755);
    const std::string song = std::string(ZUB_EXAMPLES_DIR) + "/demo.zubsong";
    const std::string soundcode = conformancePath("four-random.sc");
    const std::string midi = std::string(ZUB_EXAMPLES_DIR) + "/tune.mid";
    const std::string score = std::string(ZUB_EXAMPLES_DIR) + "/chord.score";
    // The same MIDI data under a name that doesn't say so, so it can be recognised by its header
    // alone.
    writeBytes(dir.file("tune.bin"), readBytes(midi));
    // What the other programs make of them.
    const RunResult imported = run({programPath("zub_import"), midi, dir.file("tune.zubsong")});
    ASSERT_EQ(imported.status, 0) << imported.err;
    std::string tune = readText(dir.file("tune.zubsong"));
    // The first line is exactly 10 characters long, and titled below cuts the text at that point,
    // so the test stops here if it ever differs.
    ASSERT_EQ(tune.substr(0, 10), "zubsong 2\n");
    // The summary starts with the path of the input; without it, the rest can be put after the
    // path of either copy of the tune.
    const std::string importSummary = imported.err.substr(midi.size());  // ": 3 tracks, ..."
    const RunResult converted = run({programPath("zub_convert"), score, dir.file("chord.sc")});
    ASSERT_EQ(converted.status, 0) << converted.err;
    // Builds the song expected for a MIDI file by putting a title line right after the first line:
    // zubsong 2, then title tune, then the rest of the import.
    auto titled = [&](const std::string &title) {
        const std::string text = tune.substr(0, 10) + "title " + title + "\n" + tune.substr(10);
        return Bytes(text.begin(), text.end());
    };
    // handed is what the fragment must decode to, and err is the program's whole error output. The
    // title drops the ending of tune.mid but keeps that of tune.bin.
    const struct {
        std::vector<std::string> arguments;
        std::string file, fragment;
        bool browser;
        Bytes handed;
        std::string err;
    } cases[] = {
        {{song}, song, "#song=", true, readBytes(song), ""},
        {{"--no-browser", soundcode}, soundcode, "#scz=", false, readBytes(soundcode), ""},
        {{"--no-browser", midi}, midi, "#song=", false, titled("tune"), midi + importSummary},
        {{"--no-browser", dir.file("tune.bin")}, dir.file("tune.bin"), "#song=", false, titled("tune.bin"),
         dir.file("tune.bin") + importSummary},
        {{"--no-browser", score}, score, "#scz=", false, readBytes(dir.file("chord.sc")), ""},
        {{}, "", "", true, {}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        // The script appends to this file, so a record from an earlier case would otherwise be
        // read as this one's.
        unlink(dir.file("opened").c_str());
        RunOptions options;
        // The test's folder comes first in PATH so that its xdg-open is found before an installed
        // one; the system folders stay for the shell that runs the script.
        options.env = {{"ZUB_STUDIO_DIR", page.dir.path()}, {"PATH", dir.path() + ":/usr/bin:/bin"}};
        // Standard output goes to a file with a known path because it has to be read while the
        // program is still running.
        options.stdoutPath = dir.file("out");
        std::string printed, answer, index, opened;
        // run calls this between starting the program and waiting for it. The kill at the end is
        // essential: the server is meant to be still serving, and run would otherwise wait out its
        // time limit.
        options.whileRunning = [&](pid_t pid) {
            // One line gives the server's address; a second one follows only when a file was
            // named.
            printed = waitForLines(dir.file("out"), c.file.empty() ? 1 : 2);
            const unsigned port = portIn(printed);
            answer = fetch(port, "GET /open HTTP/1.1\r\nHost: x\r\n\r\n");
            index = fetch(port, "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
            // Waiting for a browser that is not expected would take the full 60 seconds.
            if (c.browser)
                opened = waitForLines(dir.file("opened"), 1);
            kill(pid, SIGTERM);
        };
        // Port 0 lets the system choose a free port, which is why the real one is read from the
        // printed address.
        std::vector<std::string> argv = {programPath("zub_studio"), "--port", "0"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        RunResult r = run(argv, options);
        // run reports death by a signal as 128 plus its number, here 143, so any earlier exit of
        // the program is noticed.
        EXPECT_EQ(r.status, 128 + SIGTERM);
        EXPECT_EQ(r.err, c.err);
        const unsigned port = portIn(printed);
        ASSERT_NE(port, 0u) << printed;
        const std::string address = "http://127.0.0.1:" + std::to_string(port) + "/";
        EXPECT_EQ(printed, "zub studio: " + address + "\n" + (c.file.empty() ? "" : c.file + ": " + address + "open\n"));
        EXPECT_EQ(bodyOf(index), "<!doctype html><title>zub</title>\n");
        EXPECT_EQ(opened, c.browser ? address + (c.file.empty() ? "" : "open") + "\n" : "");
        // With no song there is nothing to redirect to, and the checks of the fragment don't
        // apply.
        if (c.file.empty()) {
            EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 404 Not Found");
            continue;
        }
        const std::string location = headerOf(answer, "Location");
        // The extra character is the slash in front of the fragment.
        ASSERT_EQ(location.substr(0, c.fragment.size() + 1), "/" + c.fragment);
        // The inflated bytes are compared, not the address text, so the check holds whatever
        // compression level made it.
        EXPECT_TRUE(inflateRaw(fromBase64Url(location.substr(c.fragment.size() + 1))) == c.handed);
    }
}

TEST(Studio, Failures)
{
    Page page;
    TempDir dir;
    writeText(dir.file("bad.zubsong"), "zubsong 1\ntempo 120\nchannels 0\n");
    writeBytes(dir.file("cut.sc"), {120, 3, 0});
    writeText(dir.file("text.mid"), "120 1 0 0 0\n");
    writeText(dir.file("long.score"), "1234567\n");
    // A port that is taken.
    std::string problem;
    // This socket keeps listening until the end of the test, so the port stays taken while the
    // first case tries to use it.
    const int taken = listenOnLoopback(0, problem);
    ASSERT_GE(taken, 0) << problem;
    const std::string takenPort = std::to_string(portOf(taken));
    const struct {
        std::vector<std::string> arguments;
        std::string folder, err;
    } cases[] = {
        {{"--port", takenPort}, page.dir.path(), "127.0.0.1:" + takenPort + ": Address already in use\n"},
        {{"--port", "65536"}, page.dir.path(),
         "--port takes a whole number from 0 to 65535, not \"65536\"\nusage: zub_studio [--port N] [--no-browser] [FILE]\n"},
        {{"a", "b"}, page.dir.path(), "usage: zub_studio [--port N] [--no-browser] [FILE]\n"},
        {{}, dir.path(), dir.path() + ": the studio's page is not there (no index.html)\n"},
        {{dir.file("missing.sc")}, page.dir.path(), dir.file("missing.sc") + ": No such file or directory\n"},
        {{dir.file("cut.sc")}, page.dir.path(),
         dir.file("cut.sc") + ": the file is cut inside its header, after 3 of its 14 bytes\n"},
        {{dir.file("text.mid")}, page.dir.path(), dir.file("text.mid") + ": not a MIDI file\n"},
        {{dir.file("long.score")}, page.dir.path(), dir.file("long.score") + ": token too long\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.err);
        RunOptions options;
        options.env = {{"ZUB_STUDIO_DIR", c.folder}};
        // A program that wrongly starts serving would not end by itself; this limit has run kill
        // it and report a failure.
        options.timeoutSeconds = 60;
        std::vector<std::string> argv = {programPath("zub_studio"), "--no-browser"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        RunResult r = run(argv, options);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        // No address may be printed when the start fails.
        EXPECT_EQ(r.out, "");
    }
    RunOptions options;
    options.env = {{"ZUB_STUDIO_DIR", page.dir.path()}};
    RunResult bad = run({programPath("zub_studio"), "--no-browser", dir.file("bad.zubsong")}, options);
    EXPECT_EQ(bad.status, 1);
    // Only the path, line number and the word error are compared, not the wording after them. The
    // 3 is the line with channels 0.
    EXPECT_EQ(bad.err.substr(0, dir.file("bad.zubsong:3: error: ").size()), dir.file("bad.zubsong:3: error: "));
    close(taken);
}

} // namespace
