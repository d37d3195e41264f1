// The song file in the programs: zub_build writes the soundcode or score
// text of a song file, zub_dump --song writes a song file of a soundcode
// file, and zub_render and zub_dump take a song file for a soundcode file.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support.h"

namespace {

// Five rows in all, four of intro and one of tail. The E-4 of row 2 is held by the dots after it,
// over the end of intro into tail, so the song also tries a hold across patterns; the --- in the
// last row of intro ends the C-3.
const std::string exampleSong = "zubsong 1\n"
                                "title Night drive\n"
                                "tempo 128\n"
                                "channels 3\n"
                                "echo 2 3 140 90\n"
                                "instrument 1 R..I 3F kick\n"
                                "pattern intro 4\n"
                                "C-3 R... 28  --- .... 00  ... .... ..\n"
                                "... .... ..  E-4 R..I 3F  ... .... ..\n"
                                "... .... ..  ... .... ..  G-4 RD.. 10\n"
                                "--- .... 00  ... .... ..  ... .... ..\n"
                                "pattern tail 1\n"
                                "... .... ..  ... .... ..  ... .... ..\n"
                                "order intro tail\n";

// The same song in version 2, with channel lines, a check line and
// comments: none of them changes a byte.
const std::string exampleSong2 = "zubsong 2\n"
                                 "# a comment before the title\n"
                                 "title Night drive\n"
                                 "tempo 128\n"
                                 "channels 3\n"
                                 "check 0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef "
                                 "fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210\n"
                                 "echo 2 3 140 90\n"
                                 "channel 1 1 drums\n"
                                 "channel 3 0 lead\n"
                                 "instrument 1 R..I 3F kick\n"
                                 "pattern intro 4\n"
                                 "C-3 R... 28  --- .... 00  ... .... ..\n"
                                 "# bar 2\n"
                                 "... .... ..  E-4 R..I 3F  ... .... ..\n"
                                 "... .... ..  ... .... ..  G-4 RD.. 10\n"
                                 "--- .... 00  ... .... ..  ... .... ..\n"
                                 "pattern tail 1\n"
                                 "... .... ..  ... .... ..  ... .... ..\n"
                                 "order intro tail\n"
                                 "# the end\n";

// What both songs above must flatten to: 11 bytes of header, then five rows of 6 bytes, two for
// each of the 3 channels, 41 in all. The title and the names leave no trace here, and the last
// line, the row of tail, still has the held note in its middle pair.
const Bytes exampleBytes = {0x80, 0x02, 0, 0, 0, 3, 140, 90, 0, 0, 0,
                            0x90, 0x28, 0x00, 0x00, 0x00, 0x00,
                            0x10, 0x28, 0xA0, 0x7F, 0x00, 0x00,
                            0x10, 0x28, 0x20, 0x7F, 0xE3, 0x10,
                            0x00, 0x00, 0x20, 0x7F, 0x00, 0x00,
                            0x00, 0x00, 0x20, 0x7F, 0x00, 0x00};

std::string build()
{
    return programPath("zub_build");
}

std::string dump()
{
    return programPath("zub_dump");
}

// Takes one song through each kind of output: soundcode by the target's extension, a score text
// under another name, and the score text on standard output, from a file and from standard input.
// The soundcode is held against exampleBytes, the score text against what zub_dump makes of that
// soundcode.
TEST(Build, WritesSoundcodeOrItsScoreText)
{
    TempDir dir;
    writeText(dir.file("song.zubsong"), exampleSong);
    writeText(dir.file("song2.zubsong"), exampleSong2);
    // The second name shows that the extension counts in capitals too; taken for another name, it
    // would get the score text instead.
    for (const char *out : {"song.sc", "SONG.SC"}) {
        RunResult r = run({build(), dir.file("song.zubsong"), dir.file(out)});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(readBytes(dir.file(out)), exampleBytes);
    }
    // Its check line is not this song's: the song goes on after a warning.
    RunResult second = run({build(), dir.file("song2.zubsong"), dir.file("song2.sc")});
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.err, dir.file("song2.zubsong") +
                              ":6: warning: the check line is out of date: the song was edited since it was stamped "
                              "(zub_build --stamp renews it)\n");
    EXPECT_EQ(readBytes(dir.file("song2.sc")), exampleBytes);
    const std::string score = run({dump(), dir.file("song.sc")}).out;
    // Without this an empty score would agree with an empty output in each comparison below.
    ASSERT_NE(score, "");
    EXPECT_EQ(run({build(), dir.file("song.zubsong"), dir.file("song.score")}).status, 0);
    EXPECT_EQ(readText(dir.file("song.score")), score);
    EXPECT_EQ(run({build(), dir.file("song.zubsong"), "-"}).out, score);
    RunOptions fromStdin;
    fromStdin.stdinPath = dir.file("song.zubsong");
    EXPECT_EQ(run({build(), "-", "-"}, fromStdin).out, score);
    // A new file's permissions are the usual ones.
    struct stat st;
    ASSERT_EQ(stat(dir.file("song.sc").c_str(), &st), 0);
    // The mask can only be read by setting it, so it is put back at once. With a mask of 022 the
    // file must have 0644; a temporary file's narrower permissions would show here.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

// Runs zub_build into each failure and asks for status 1, the exact message and an empty standard
// output. All cases share one folder, so the checks after the loop see what any of them left
// behind: the old target, the song and the list of files must be as they were set up.
TEST(Build, FailuresWriteNothing)
{
    TempDir dir;
    writeText(dir.file("song.zubsong"), exampleSong);
    writeText(dir.file("bad.zubsong"), "zubsong 1\ntempo 120\nchannels 1\npattern a 2\nC-3 R... 00\norder a\n");
    writeText(dir.file("kept.sc"), "kept");
    // The target is relative to the folder of the link itself, so link.sc leads to the song file
    // wherever the temporary folder lies.
    symlink("song.zubsong", dir.file("link.sc").c_str());
    const std::string usage = "usage: zub_build [--no-check] song out, or zub_build --stamp song\n";
    const struct {
        std::vector<std::string> argv;
        // The file given as standard input; where it is empty the option stays unset. Messages
        // then say "standard input" in place of a file name.
        std::string stdinPath;
        std::string err;
    } cases[] = {
        {{build()}, "", usage},
        {{build(), dir.file("song.zubsong")}, "", usage},
        {{build(), "--frob", dir.file("song.zubsong"), "x.sc"}, "", "unknown option --frob\n" + usage},
        {{build(), dir.file("missing.zubsong"), dir.file("kept.sc")}, "",
         dir.file("missing.zubsong") + ": No such file or directory\n"},
        {{build(), dir.path(), dir.file("kept.sc")}, "", dir.path() + ": Is a directory\n"},
        {{build(), dir.file("bad.zubsong"), dir.file("kept.sc")}, "",
         dir.file("bad.zubsong") + ":6: error: pattern \"a\" ends after 1 of its 2 rows\n"},
        {{build(), dir.file("bad.zubsong"), "-"}, "",
         dir.file("bad.zubsong") + ":6: error: pattern \"a\" ends after 1 of its 2 rows\n"},
        {{build(), "-", dir.file("kept.sc")}, dir.file("bad.zubsong"),
         "standard input:6: error: pattern \"a\" ends after 1 of its 2 rows\n"},
        {{build(), dir.file("song.sc.zubsong"), dir.file("kept.sc")}, "",
         dir.file("song.sc.zubsong") + ": No such file or directory\n"},
        {{build(), dir.file("song.zubsong"), dir.file("song.zubsong")}, "", "input and output are the same file\n"},
        {{build(), dir.file("song.zubsong"), dir.file("link.sc")}, "", "input and output are the same file\n"},
        {{build(), dir.file("song.zubsong"), dir.file("missing/x.sc")}, "",
         dir.file("missing/x.sc") + ": No such file or directory\n"},
        {{build(), dir.file("song.zubsong"), "/dev/full"}, "", "/dev/full: No space left on device\n"},
    };
    for (const auto &c : cases) {
        RunOptions options;
        if (!c.stdinPath.empty())
            options.stdinPath = c.stdinPath;
        RunResult r = run(c.argv, options);
        // The expected message is printed with a failure, as it tells which case of the table it
        // was.
        EXPECT_EQ(r.status, 1) << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
    // Appending the text to the song file itself is refused too.
    RunResult self = run({"/bin/sh", "-c", "exec \"$0\" \"$1\" - >> \"$1\"", build(), dir.file("song.zubsong")});
    EXPECT_EQ(self.status, 1);
    EXPECT_EQ(self.err, "input and output are the same file\n");
    EXPECT_EQ(readText(dir.file("kept.sc")), "kept");
    EXPECT_EQ(readText(dir.file("song.zubsong")), exampleSong);
    // The whole list is compared, so a temporary file left by a failed write would be found, as
    // would a target made too early.
    EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"bad.zubsong", "kept.sc", "link.sc", "song.zubsong"}));
}

// Endless or huge input ends with a message, not a hang or all memory.
TEST(Build, EndlessInputIsBounded)
{
    RunOptions limited;
    // Makes a hang a failed test: each run below is asked whether it timed out before its status
    // is looked at.
    limited.timeoutSeconds = 60;
    // /dev/zero never gives a newline, so the first line has no end and the limit on a line's
    // length must stop it.
    RunResult zeros = run({build(), "/dev/zero", "-"}, limited);
    EXPECT_FALSE(zeros.timedOut);
    EXPECT_EQ(zeros.status, 1);
    EXPECT_EQ(zeros.err, "/dev/zero:1: error: the line is longer than 65536 bytes\n");
    // To zub_dump the same zeros are soundcode, so another limit ends them, that on the size of
    // the song file, and no part of the song may have been printed by then.
    RunResult song = run({dump(), "--song", "/dev/zero"}, limited);
    EXPECT_FALSE(song.timedOut);
    EXPECT_EQ(song.status, 1);
    EXPECT_EQ(song.err, "/dev/zero: the song is too long for a song file: more than 134218498 bytes\n");
    EXPECT_EQ(song.out, "");
    // Endless comments, short or long, are counted as they come.
    const std::pair<std::string, std::string> comments[] = {
        {"#", "standard input:1048578: error: the song has more than 1048576 comment lines\n"},
        {"#" + std::string(60000, 'x'),
         "standard input:1120: error: the song's comments hold more than 67108864 bytes\n"},
    };
    for (const auto &[line, err] : comments) {
        // yes repeats the comment without end, and the status of the pipeline is that of
        // zub_build, its last command.
        RunResult endless = run({"/bin/sh", "-c", "{ echo zubsong 1; yes \"$1\"; } | exec \"$0\" - -", build(), line},
                                limited);
        EXPECT_FALSE(endless.timedOut);
        EXPECT_EQ(endless.status, 1);
        EXPECT_EQ(endless.err, err);
    }
}

// zub_dump --song then zub_build gives back every conformance song of whole
// rows byte for byte (the player's songs and the converter's outputs); cut
// ones are refused with where they are cut.
TEST(Build, SongFilesOfTheConformanceSongsBuildBackToTheirBytes)
{
    TempDir dir;
    for (const std::string &name : filesIn(ZUB_CONFORMANCE_DIR)) {
        const auto endsWith = [&](const std::string &end) {
            // The name must be longer than the ending, which also keeps the subtraction from going
            // below zero.
            return name.size() > end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0;
        };
        if (!endsWith(".sc") && !endsWith(".expected"))
            continue;
        SCOPED_TRACE(name);
        const std::string sc = conformancePath(name);
        RunOptions toFile;
        // Both files in the folder are used again for each song, so a song's round trip is checked
        // before the next one starts.
        toFile.stdoutPath = dir.file("song.zubsong");
        RunResult found = run({dump(), "--song", sc}, toFile);
        // These two end within a row, which a song file cannot express. Only the start of the
        // message is compared here, as the place differs; the whole of one is compared after the
        // loop. The empty text shows that the cut is found before anything is printed.
        if (name == "cut-pair.sc" || name == "mid-row-end.sc") {
            EXPECT_EQ(found.status, 1);
            EXPECT_EQ(found.err.rfind(sc + ": the file is cut ", 0), 0u) << found.err;
            EXPECT_EQ(readText(dir.file("song.zubsong")), "");
            continue;
        }
        EXPECT_EQ(found.status, 0) << found.err;
        EXPECT_EQ(found.err, "");
        RunResult built = run({build(), dir.file("song.zubsong"), dir.file("back.sc")});
        EXPECT_EQ(built.status, 0) << built.err;
        EXPECT_EQ(readBytes(dir.file("back.sc")), readBytes(sc));
    }
    EXPECT_EQ(run({dump(), "--song", conformancePath("cut-pair.sc")}).err,
              conformancePath("cut-pair.sc") + ": the file is cut 1 byte into row 1, at byte 8 (a song file holds whole rows)\n");
}

// Compares each program's result for the song file with its result for the same song as soundcode,
// then tries a faulty song file and one behind a byte order mark.
TEST(Build, RenderAndDumpTakeSongFiles)
{
    TempDir dir;
    writeText(dir.file("song.zubsong"), exampleSong);
    // The soundcode is written from the table, not by zub_build, so that a fault in zub_build
    // cannot hide one here.
    writeBytes(dir.file("song.sc"), exampleBytes);
    EXPECT_EQ(run({dump(), dir.file("song.zubsong")}).out, run({dump(), dir.file("song.sc")}).out);
    const RunResult fromSong = run({dump(), "--song", dir.file("song.zubsong")});
    EXPECT_EQ(fromSong.status, 0);
    EXPECT_EQ(fromSong.out, run({dump(), "--song", dir.file("song.sc")}).out);

    const std::string render = programPath("zub_render");
    // Once without options and once with --normalize, which must not depend on the kind of input
    // either.
    for (const std::vector<std::string> &options : {std::vector<std::string>{}, {"--normalize"}}) {
        std::vector<std::string> song = {render}, sc = {render};
        song.insert(song.end(), options.begin(), options.end());
        sc.insert(sc.end(), options.begin(), options.end());
        song.insert(song.end(), {dir.file("song.zubsong"), dir.file("song.wav")});
        sc.insert(sc.end(), {dir.file("song.sc"), dir.file("sc.wav")});
        RunResult a = run(song), b = run(sc);
        EXPECT_EQ(a.status, 0) << a.err;
        // The count is one more than the five rows of the patterns.
        EXPECT_EQ(a.err, dir.file("song.wav") + ": 6 rows, 0.70 seconds\n");
        EXPECT_EQ(b.status, 0);
        EXPECT_EQ(readBytes(dir.file("song.wav")), readBytes(dir.file("sc.wav")));
    }

    // The progress bar counts the rows of the flattening, not of the text.
    Terminal terminal;
    ASSERT_TRUE(terminal.opened());
    RunOptions onTerminal;
    // Standard error is a terminal for this run, which is where the progress bar is looked for.
    onTerminal.stderrPath = terminal.slave;
    EXPECT_EQ(run({render, dir.file("song.zubsong"), dir.file("song.wav")}, onTerminal).status, 0);
    const std::string screen = terminal.screen();
    // Only the total is looked for, since the count before the slash changes as the bar moves.
    EXPECT_NE(screen.find("/6 rows"), std::string::npos) << screen;

    writeText(dir.file("bad.zubsong"), "zubsong 1\ntempo 120\nchannels 1\npattern a 1\nC-3 R... 00  C-3 R... 00\n");
    RunResult badRender = run({render, dir.file("bad.zubsong"), dir.file("bad.wav")});
    EXPECT_EQ(badRender.status, 1);
    EXPECT_EQ(badRender.err, dir.file("bad.zubsong") + ":5: error: the row has 6 fields, not 3 (3 for each of 1 channel)\n");
    // The song is refused before the target is made, so there is no empty WAV file.
    EXPECT_FALSE(fileExists(dir.file("bad.wav")));
    RunResult badDump = run({dump(), dir.file("bad.zubsong")});
    EXPECT_EQ(badDump.status, 1);
    EXPECT_EQ(badDump.out, "");
    EXPECT_EQ(badDump.err, badRender.err);

    // A byte order mark before "zubsong" is no song file: it is read as
    // soundcode with a word of warning, and zub_build says what is wrong.
    writeText(dir.file("marked.zubsong"), "\xEF\xBB\xBF" + std::string(exampleSong));
    const std::string warning = dir.file("marked.zubsong") +
                                " looks like a song file, but a byte order mark comes before \"zubsong\": save it "
                                "as UTF-8 without one (it is read as soundcode)\n";
    RunResult marked = run({dump(), dir.file("marked.zubsong")});
    EXPECT_EQ(marked.err, warning);
    // The mark's bytes are 239, 187 and 191. Read as the head of soundcode, the first is printed
    // as it is and the second as one more, hence 239 188.
    EXPECT_EQ(marked.out.rfind("239 188\n", 0), 0u) << marked.out;
    // Only the start is compared, as zub_render may have more to say after the warning.
    EXPECT_EQ(run({render, dir.file("marked.zubsong"), dir.file("marked.wav")}).err.rfind(warning, 0), 0u);
    RunResult markedBuild = run({build(), dir.file("marked.zubsong"), dir.file("marked.sc")});
    EXPECT_EQ(markedBuild.status, 1);
    EXPECT_EQ(markedBuild.err, dir.file("marked.zubsong") +
                                   ":1: error: not a song file: the first line must be \"zubsong 1\" or \"zubsong 2\" (this one starts "
                                   "with a byte order mark: save the file as UTF-8 without one)\n");
}

// The demo song file is the demo score's song, found by zub_dump --song.
TEST(Build, TheDemoSongFileIsTheDemoScore)
{
    TempDir dir;
    const std::string examples = ZUB_EXAMPLES_DIR;
    // Asserted, as the comparisons below need both files.
    ASSERT_EQ(run({programPath("zub_convert"), examples + "/demo.score", dir.file("score.sc")}).status, 0);
    ASSERT_EQ(run({build(), examples + "/demo.zubsong", dir.file("song.sc")}).status, 0);
    EXPECT_EQ(readBytes(dir.file("song.sc")), readBytes(dir.file("score.sc")));
    // The demo must be, byte for byte, what zub_dump --song prints, so a change to the layout of
    // song files or an edit of the demo, even an added comment, fails here until the two agree
    // again.
    EXPECT_EQ(run({dump(), "--song", dir.file("score.sc")}).out, readText(examples + "/demo.zubsong"));
}

} // namespace
