// Every sample of every conformance song and every example, on every path
// of the block functions this processor runs: the SHA-256 of the bytes
// `zub_render SONG -` writes against the table in sample_hashes.txt. A
// change that moves any sample of any of them fails here, naming the song
// and the path. The page's tests check the same table in node and in
// Chromium (web/tests/sample-hashes.test.ts).

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/sha256.h"
#include "dsp/simd.h"
#include "tests/support.h"

namespace {

// SHA-256 itself, fed whole and in pieces.
TEST(Sha256, GivesTheStandardDigests)
{
    const std::string million(1000000, 'a');
    const struct {
        std::string text;
        std::size_t piece;  // fed this many bytes at a time
        const char *digest;
    } cases[] = {
        {"", 1, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", 3, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abc", 1, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 7,
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {million, 4099, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto &c : cases) {
        Sha256 hash;
        for (std::size_t at = 0; at < c.text.size(); at += c.piece)
            hash.update(c.text.data() + at, std::min(c.piece, c.text.size() - at));
        EXPECT_EQ(hash.finish(), c.digest) << c.text.size() << " bytes, " << c.piece << " at a time";
    }
    // finish starts afresh.
    Sha256 hash;
    hash.update("x", 1);
    hash.finish();
    hash.update("abc", 3);
    EXPECT_EQ(hash.finish(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

struct HashedSong {
    std::string digest;
    std::string name;  // from the project's top folder
};

std::vector<HashedSong> hashTable()
{
    std::ifstream in(ZUB_SOURCE_DIR "/tests/sample_hashes.txt");
    std::vector<HashedSong> table;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        HashedSong song;
        fields >> song.digest >> song.name;
        table.push_back(song);
    }
    return table;
}

bool endsWith(const std::string &s, const std::string &end)
{
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// What zub_render takes for a song of the table: a soundcode or song file
// as it is, a score text converted, a MIDI file imported with the defaults.
std::string renderable(const HashedSong &song, const TempDir &dir, unsigned index)
{
    const std::string path = std::string(ZUB_SOURCE_DIR) + "/" + song.name;
    const std::string converted = dir.file(std::to_string(index) + ".sc");
    if (endsWith(song.name, ".score")) {
        EXPECT_EQ(run({programPath("zub_convert"), path, converted}).status, 0) << song.name;
        return converted;
    }
    if (endsWith(song.name, ".mid")) {
        EXPECT_EQ(run({programPath("zub_import"), path, converted}).status, 0) << song.name;
        return converted;
    }
    return path;
}

TEST(SampleHashes, EverySongGivesItsSamplesOnEveryPath)
{
    const std::vector<HashedSong> table = hashTable();
    ASSERT_GE(table.size(), 20u) << "the table in tests/sample_hashes.txt did not read";
    TempDir dir;
    std::vector<std::string> files;
    for (unsigned i = 0; i < table.size(); ++i)
        files.push_back(renderable(table[i], dir, i));

    std::vector<std::string> ran, skipped;
    for (const Simd simd : everySimd) {
        const std::string path = simdName(simd);
        if (!simdAvailable(simd)) {
            skipped.push_back(path);
            continue;
        }
        ran.push_back(path);
        for (unsigned i = 0; i < table.size(); ++i) {
            RunOptions options;
            options.env = {{"ZUB_SIMD", path}};
            const RunResult r = run({programPath("zub_render"), files[i], "-"}, options);
            Sha256 hash;
            hash.update(r.out.data(), r.out.size());
            EXPECT_EQ(hash.finish(), table[i].digest)
                << table[i].name << " renders to other samples on the " << path << " path";
        }
    }
    std::string said = "paths checked:";
    for (const auto &p : ran)
        said += " " + p;
    if (!skipped.empty()) {
        said += "; skipped, as this processor or build lacks them:";
        for (const auto &p : skipped)
            said += " " + p;
    }
    std::cout << said << "\n";
    RecordProperty("paths", said);
}

} // namespace
