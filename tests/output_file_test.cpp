// The output file in-process: an output given up on any path leaves the
// folder as it was, and one put in place leaves nothing else behind.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "common/output_file.h"
#include "tests/support.h"

namespace {

// Every path starts from a fresh folder and the same old file, so one path cannot hide what
// another leaves behind.
TEST(OutputFile, GivingUpLeavesTheFolderAsItWas)
{
    // What happens to the output after its bytes are written.
    const struct {
        const char *what;
        // Taking the owning pointer by reference lets a path either call the output or destroy it
        // with reset(), which is how the dropped paths reach the destructor.
        void (*end)(std::unique_ptr<OutputFile> &);
    } paths[] = {
        {"discarded", [](std::unique_ptr<OutputFile> &f) { f->discard(); }},
        {"closed, then discarded", [](std::unique_ptr<OutputFile> &f) {
             // A false result means that closing met no problem. Closing alone puts nothing in
             // place, so the discard after it must still remove the temporary file.
             EXPECT_FALSE(f->close());
             f->discard();
         }},
        {"dropped", [](std::unique_ptr<OutputFile> &f) { f.reset(); }},
        {"closed, then dropped", [](std::unique_ptr<OutputFile> &f) {
             EXPECT_FALSE(f->close());
             f.reset();
         }},
        {"discarded twice", [](std::unique_ptr<OutputFile> &f) {
             // The second call finds the output already given up and must change nothing, neither
             // failing nor touching the target.
             f->discard();
             f->discard();
         }},
    };
    for (const auto &p : paths) {
        SCOPED_TRACE(p.what);
        TempDir dir;
        writeText(dir.file("out.wav"), "the old file");
        Result<std::unique_ptr<OutputFile>> file = OutputFile::open(dir.file("out.wav"), 0666);
        ASSERT_TRUE(bool(file)) << file.problem().what;
        ASSERT_EQ(write((*file)->fd(), "new", 3), 3);
        // Checked before the path runs: without it, the single name found afterwards could also
        // mean that no temporary file was ever made.
        EXPECT_EQ(filesIn(dir.path()).size(), 2u);  // the target and the temporary file
        p.end(*file);
        EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"out.wav"});
        EXPECT_EQ(readText(dir.file("out.wav")), "the old file");
    }
}

TEST(OutputFile, CommitPutsTheOutputInPlace)
{
    TempDir dir;
    writeText(dir.file("out.wav"), "the old file");
    Result<std::unique_ptr<OutputFile>> file = OutputFile::open(dir.file("out.wav"), 0666);
    ASSERT_TRUE(bool(file)) << file.problem().what;
    ASSERT_EQ(write((*file)->fd(), "new", 3), 3);
    EXPECT_FALSE((*file)->commit());
    // Destroying the output after a commit must not undo it, so the folder is looked at only once
    // the object is gone.
    file->reset();
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"out.wav"});
    EXPECT_EQ(readText(dir.file("out.wav")), "new");
}

TEST(OutputFile, ProblemsCarryTheSystemsReason)
{
    TempDir dir;
    // A target that is itself a folder gives EISDIR, and one whose parent folder does not exist
    // gives ENOENT. Both must be reported by open(), before any bytes are written.
    const struct {
        std::string target;
        int error;
    } cases[] = {
        {dir.path(), EISDIR},
        {dir.file("missing/out.wav"), ENOENT},
    };
    for (const auto &c : cases) {
        const Result<std::unique_ptr<OutputFile>> file = OutputFile::open(c.target, 0666);
        ASSERT_FALSE(file) << c.target;
        EXPECT_EQ(file.problem().kind, Problem::Kind::system);
        EXPECT_EQ(file.problem().error, c.error);
        EXPECT_EQ(file.problem().what, std::strerror(c.error));
    }
    // The failed opens must leave no temporary file here and must not create the missing folder.
    EXPECT_TRUE(filesIn(dir.path()).empty());
}

} // namespace
