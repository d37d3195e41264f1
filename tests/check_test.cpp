// Songs that carry the hash of their sound: zub_render --hash, the check
// line as every program that reads a song file acts on it, zub_build
// --stamp and zub_dump --song writing it.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "common/sha256.h"
#include "dsp/simd.h"
#include "tests/support.h"

namespace {

// A song, the SHA-256 of its flattening (as sha256sum gives it for
// zub_build's soundcode) and of its samples (for zub_render's raw output).
const std::string header = "tempo 120\nchannels 2\n";
// As the writer lays it out, so that a stamp changes only the check line.
const std::string body = "echo 2 1 100 50\n"
                         "\npattern A 2\n"
                         "C-3 R... 00  --- .... 00\n"
                         "... .... ..  E-3 R..I 10\n"
                         "\npattern B 2\n"
                         "--- .... 00  ... .... ..\n"
                         "G-3 RD.. 3F  ... .... ..\n"
                         "\norder A B A\n";
// Both hashes belong to the song made of header followed by body, so a change to its notes, tempo
// or echo needs both worked out again. They are fixed values rather than ones computed here, so a
// change in how the programs build or render the song shows up as a failure.
const std::string soundcodeHash = "9af16a94bbd1c7fb48d1f5748a7856fd189d776a57b42b969e0ea6b765d74715";
const std::string samplesHash = "92db1881c04b90dd8ea2a7f4942f96f0f8496f740da6377950f3b52f5a5380de";
// Well formed as a hash, with 64 hex digits, but it matches neither the soundcode nor the samples,
// so it can take either place in a check line to make that half wrong.
const std::string otherHash = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// The song with a check line (on line 4) of these hashes.
std::string stamped(const std::string &soundcode, const std::string &samples)
{
    return "zubsong 2\n" + header + "check " + soundcode + " " + samples + "\n" + body;
}

// The error expected when the soundcode still matches its hash but the samples do not. The stamped
// hash in it is fixed to otherHash, so it fits only songs whose second hash is that one.
std::string renders(const std::string &name, const std::string &samples)
{
    return name + ":4: error: this song renders to samples sha256 " + samples + ", not the " + otherHash +
           " it was stamped with\n";
}

// The warning expected when the soundcode hash itself no longer matches. The samples cannot be
// held against the stamp then, so the programs go on with their work.
std::string outOfDate(const std::string &name)
{
    return name + ":4: warning: the check line is out of date: the song was edited since it was stamped "
                  "(zub_build --stamp renews it)\n";
}

// Runs every command below with each of the four check lines, against a target that already holds
// "kept". Finding that text again afterwards proves that a refused song did not touch the target,
// and finding other content proves that an accepted one was written.
TEST(Check, EveryProgramThatReadsTheSongActsOnItsLine)
{
    TempDir dir;
    const std::string song = dir.file("song.zubsong"), out = dir.file("out");
    // SONG and OUT stand for the song and the target (with its extension).
    const struct {
        // The first entry is a bare program name, which programPath turns into a path; the others
        // are passed on once SONG and OUT are filled in.
        std::vector<std::string> argv;
        std::string target;  // what the program writes: OUT.ext, or "" for standard output
    } programs[] = {
        {{"zub_build", "SONG", "OUT.sc"}, "OUT.sc"},
        {{"zub_build", "SONG", "-"}, ""},
        {{"zub_render", "SONG", "OUT.wav"}, "OUT.wav"},
        {{"zub_render", "--normalize", "SONG", "OUT.flac"}, "OUT.flac"},
        {{"zub_render", "--mute", "2", "SONG", "OUT.wav"}, "OUT.wav"},
        {{"zub_render", "--stems", "SONG", "OUT.wav"}, "OUT-2.wav"},
        {{"zub_render", "SONG", "OUT.mid"}, "OUT.mid"},
        {{"zub_render", "SONG", "-"}, ""},
        {{"zub_render", "--hash", "SONG"}, ""},
        {{"zub_dump", "SONG"}, ""},
        {{"zub_dump", "--song", "SONG"}, ""},
        // The fake sound device's capture: what went out.
        {{"zub_play", "SONG"}, "OUT.raw"},
    };
    // The soundcode hash is judged first: if it is wrong the song counts as edited and only a
    // warning follows, even with a wrong samples hash beside it. Only a right soundcode hash with
    // a wrong samples hash is an error. The last kind has the same text as rendersOtherwise and
    // differs by the --no-check option alone.
    enum Kind { exact, rendersOtherwise, edited, notChecked };
    const struct {
        Kind kind;
        std::string text;
    } lines[] = {
        {exact, stamped(soundcodeHash, samplesHash)},
        {rendersOtherwise, stamped(soundcodeHash, otherHash)},
        {edited, stamped(otherHash, otherHash)},
        {notChecked, stamped(soundcodeHash, otherHash)},
    };
    for (const auto &p : programs) {
        for (const auto &line : lines) {
            SCOPED_TRACE(p.argv[0] + " " + p.argv[1] + ", line kind " + std::to_string(line.kind));
            writeText(song, line.text);
            // Dropping the three letters of OUT leaves the ending, so "OUT-2.wav" becomes the path
            // of out followed by "-2.wav". With --stems that is the one stem file looked at.
            const std::string target = p.target.empty() ? "" : out + p.target.substr(3);
            if (!target.empty())
                writeText(target, "kept");
            // The option goes straight after the program name, ahead of the song and the target,
            // which works for every program in the table.
            std::vector<std::string> argv = {programPath(p.argv[0])};
            if (line.kind == notChecked)
                argv.push_back("--no-check");
            // The rfind call with position 0 asks whether the argument starts with OUT, so endings
            // such as ".flac" are carried over to the real path.
            for (std::size_t i = 1; i < p.argv.size(); ++i)
                argv.push_back(p.argv[i] == "SONG" ? song
                               : p.argv[i].rfind("OUT", 0) == 0 ? out + p.argv[i].substr(3)
                                                                : p.argv[i]);
            RunOptions options;
            // zub_play gets the fake sound device preloaded, which writes what is played to the
            // target. The ASAN option keeps a build with AddressSanitizer from refusing to start
            // because another library was loaded ahead of its runtime.
            if (p.argv[0] == "zub_play") {
                options.env = {{"LD_PRELOAD", fakeDevicePath()}, {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                               {"ZUB_FAKEDSP_CAPTURE", target}};
            }
            // For a command without a target the output is what came on standard output, so the
            // checks below compare with "" there and with "kept" elsewhere.
            const RunResult r = run(argv, options);
            std::string written = target.empty() ? r.out : readText(target);
            // The device opens (and empties its capture) before the song is read.
            if (p.argv[0] == "zub_play" && written.empty())
                written = "kept";
            // A refusal must come before any output: status 1, the error as the whole of standard
            // error, nothing on standard output and the old target intact. This holds for
            // zub_build and zub_dump as well, although they write no samples.
            if (line.kind == rendersOtherwise) {
                EXPECT_EQ(r.status, 1);
                EXPECT_EQ(r.err, renders(song, samplesHash));
                EXPECT_EQ(r.out, "");
                EXPECT_EQ(written, target.empty() ? "" : "kept");
                continue;
            }
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_NE(written, target.empty() ? "" : "kept");
            EXPECT_EQ(r.err.find("error"), std::string::npos) << r.err;
            // Comparing the two truth values checks both directions at once: the warning opens
            // standard error for an edited song and does not for the other kinds that succeed.
            // Only the start is compared, so a program may print more after it.
            EXPECT_EQ(r.err.rfind(outOfDate(song), 0) == 0, line.kind == edited) << r.err;
        }
    }
}

// --hash prints the SHA-256 of what "-" writes, with the same options.
TEST(Check, RenderHashIsTheSha256OfTheSamples)
{
    TempDir dir;
    writeText(dir.file("song.zubsong"), "zubsong 1\n" + header + body);
    const std::string render = programPath("zub_render");
    // One song text and four soundcode files, each run with three sets of options, give 15 pairs
    // of runs.
    const std::vector<std::string> songs = {dir.file("song.zubsong"), conformancePath("four-random.sc"),
                                            conformancePath("mid-row-end.sc"), conformancePath("header-only.sc"),
                                            conformancePath("max-channels.sc")};
    for (const std::string &song : songs) {
        for (const std::vector<std::string> &options :
             {std::vector<std::string>{}, {"--gain", "6"}, {"--normalize", "--solo", "1"}}) {
            SCOPED_TRACE(song + (options.empty() ? "" : " " + options[0]));
            // The two command lines share their options and song and differ only in --hash against
            // the output "-", so the hash printed by one can be checked against the bytes written
            // by the other.
            std::vector<std::string> hashing = {render, "--hash"}, raw = {render};
            hashing.insert(hashing.end(), options.begin(), options.end());
            raw.insert(raw.end(), options.begin(), options.end());
            hashing.push_back(song);
            raw.insert(raw.end(), {song, "-"});
            const RunResult hashed = run(hashing), rendered = run(raw);
            // The raw samples are the source of the expected hash, so the test stops here if they
            // could not be rendered.
            ASSERT_EQ(rendered.status, 0) << rendered.err;
            Sha256 expected;
            expected.update(rendered.out.data(), rendered.out.size());
            EXPECT_EQ(hashed.status, 0) << hashed.err;
            EXPECT_EQ(hashed.out, expected.finish() + "\n");
            EXPECT_EQ(hashed.err, "");
        }
    }
    // The same on every instruction-set path.
    for (const Simd simd : everySimd) {
        if (!simdAvailable(simd))
            continue;
        RunOptions path;
        path.env = {{"ZUB_SIMD", simdName(simd)}};
        EXPECT_EQ(run({render, "--hash", dir.file("song.zubsong")}, path).out, samplesHash + "\n") << simdName(simd);
    }

    const std::string usage = "usage: zub_render [options] soundcode outfile\n";
    const struct {
        std::vector<std::string> argv;
        std::string err;
    } failures[] = {
        {{render, "--hash", dir.file("song.zubsong"), dir.file("out.wav")}, usage},
        {{render, "--hash", "--stems", dir.file("song.zubsong")}, "--hash prints one hash of the mix: it does not go with --stems\n"},
        {{render, "--hash", "--json", dir.file("song.zubsong")}, "--hash prints the hash on standard output: it does not go with --json\n"},
        {{render, "--hash", conformancePath("cut-pair.sc")},
         conformancePath("cut-pair.sc") + ": the file is cut between the note byte and the voice byte of row 1, channel 1\n"},
    };
    // Standard output has to stay empty on each failure, so a script that captures it never takes
    // a message or part of a result for a hash.
    for (const auto &f : failures) {
        const RunResult r = run(f.argv);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, f.err);
        EXPECT_EQ(r.out, "");
    }
}

// zub_build --stamp writes the line into the song file, whatever it said,
// and says what became of the samples' hash.
TEST(Check, StampWritesOrRenewsTheLine)
{
    TempDir dir;
    const std::string song = dir.file("song.zubsong");
    // The same line is expected after every stamp, because it depends on the song's content and
    // not on the hashes that stood there before.
    const std::string line = "check " + soundcodeHash + " " + samplesHash + "\n";
    const std::string said = song + ": stamped: ";
    const struct {
        const char *what;
        // The texts before and after are whole files, so a stamp that moved or reformatted
        // anything besides the version and the check line would fail.
        std::string before, after, err;
    } cases[] = {
        {"a song without a line gets one, and version 2",
         "zubsong 1\n" + header + body, "zubsong 2\n" + header + line + body, said + "samples sha256 " + samplesHash + "\n"},
        {"a line out of date is renewed, with its comment",
         "zubsong 2\n" + header + "# stamped last year\ncheck " + otherHash + " " + samplesHash + "\n" + body,
         "zubsong 2\n" + header + "# stamped last year\n" + line + body, said + "samples sha256 " + samplesHash + ", as before\n"},
        {"new samples are accepted, and said",
         stamped(soundcodeHash, otherHash), "zubsong 2\n" + header + line + body,
         said + "the samples changed: sha256 " + otherHash + " before, " + samplesHash + " now\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        writeText(song, c.before);
        // A mode set on purpose, so that the check after the stamp can tell whether rewriting the
        // song kept its permissions.
        ASSERT_EQ(chmod(song.c_str(), 0640), 0);
        const RunResult r = run({programPath("zub_build"), "--stamp", song});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(readText(song), c.after);
        struct stat st;
        ASSERT_EQ(stat(song.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u);
        // What it stamped, every program finds exact.
        const RunResult built = run({programPath("zub_build"), song, dir.file("song.sc")});
        EXPECT_EQ(built.status, 0);
        EXPECT_EQ(built.err, "");
    }

    // Through a link, the file it points to; a song that does not read is
    // left as it was.
    writeText(dir.file("real.zubsong"), "zubsong 1\n" + header + body);
    // The link's target is a relative name, which is resolved from the folder the link is in, not
    // from where the test runs.
    ASSERT_EQ(symlink("real.zubsong", dir.file("link.zubsong").c_str()), 0);
    EXPECT_EQ(run({programPath("zub_build"), "--stamp", dir.file("link.zubsong")}).status, 0);
    EXPECT_EQ(readText(dir.file("real.zubsong")), "zubsong 2\n" + header + line + body);
    const std::string bad = "zubsong 1\n" + header + "pattern A 2\nC-3 R... 00  --- .... 00\norder A\n";
    writeText(song, bad);
    const struct {
        std::vector<std::string> argv;
        std::string err;
    } failures[] = {
        {{"--stamp", song}, song + ":6: error: pattern \"A\" ends after 1 of its 2 rows\n"},
        {{"--stamp", "-"}, "--stamp writes the check line into the song file: name the file, not -\n"},
        {{"--stamp", song, dir.file("out.sc")}, "usage: zub_build [--no-check] song out, or zub_build --stamp song\n"},
    };
    for (const auto &f : failures) {
        std::vector<std::string> argv = {programPath("zub_build")};
        argv.insert(argv.end(), f.argv.begin(), f.argv.end());
        const RunResult r = run(argv);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, f.err);
    }
    EXPECT_EQ(readText(song), bad);
    // The list shows that no temporary file stayed behind and that the refused command did not
    // create out.sc. The song.sc in it comes from the builds in the loop above.
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"link.zubsong", "real.zubsong", "song.sc", "song.zubsong"}));
}

// zub_dump --song writes the line of the soundcode it finds the song in
// (and leaves it out with --no-check).
TEST(Check, DumpSongWritesTheLine)
{
    TempDir dir;
    writeText(dir.file("song.zubsong"), "zubsong 1\n" + header + body);
    ASSERT_EQ(run({programPath("zub_build"), dir.file("song.zubsong"), dir.file("song.sc")}).status, 0);
    const RunResult dumped = run({programPath("zub_dump"), "--song", dir.file("song.sc")});
    EXPECT_EQ(dumped.status, 0);
    // Only the lines ahead of the echo line are compared, which is where the version and the check
    // line stand, so the layout of the patterns plays no part.
    EXPECT_EQ(dumped.out.substr(0, dumped.out.find("echo")),
              "zubsong 2\n" + header + "check " + soundcodeHash + " " + samplesHash + "\n");
    const RunResult plain = run({programPath("zub_dump"), "--song", "--no-check", dir.file("song.sc")});
    // Without the check line the song is written as version 1 again: the higher version goes with
    // the line.
    EXPECT_EQ(plain.out.substr(0, plain.out.find("echo")), "zubsong 1\n" + header);
}

} // namespace
