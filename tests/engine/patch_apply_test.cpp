// Applying patches to files of a real game folder: the new content byte for byte, or the old file
// untouched and no temporary file left.
#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_getFrameHeader
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zstd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/Md5.h"
#include "engine/disk/GameDirectory.h"
#include "engine/patch/PatchApplier.h"
#include "publish/patch/makePatch.h"
#include "support/GameFolder.h"
#include "support/TempDir.h"
#include "support/TestData.h"

namespace quarnel::test {
namespace {

namespace fs = std::filesystem;

// Each test works in a fresh temporary game folder. It writes the old content there, has makePatch
// turn old and new content into a patch in memory, and gives that patch to applyPatch in one call
// or to a PatchApplier through begin, feed and finish. The File entry built by entryFor describes
// the wanted result, not the file on disk: its path, MD5 digest and length. Afterwards the tests
// compare the bytes on disk, and mostly the folder listing too, with what a success or a refusal
// must leave.
File entryFor(const std::string& path, const std::string& content) {
    File entry;
    entry.path = QString::fromStdString(path);
    entry.hash = md5Of(content);
    entry.length = static_cast<std::int64_t>(content.size());
    return entry;
}

// Old content: text and binary in turns, so that matches at a distance matter.
std::string mixed(std::size_t n, unsigned seed) {
    // Part k draws on seed + k, text for even k and noise for odd. Neighbouring seeds therefore
    // share no part: seed 7 takes text from 7, 9, 11 and noise from 8, 10, 12, while seed 8 takes
    // them the other way round. Seeds two apart would overlap.
    std::string out;
    for (unsigned part = 0; out.size() < n; ++part) {
        out += part % 2 ? noise(4096, seed + part) : wordText(8192, seed + part);
    }
    // The loop stops at or past n, so the last part may be cut here.
    out.resize(n);
    return out;
}

// Only the temporary file's absence and the named file's content are of interest.
std::vector<std::string> namesIn(const fs::path& dir) {
    // The iterator does not descend into subfolders and gives no fixed order, so comparing the
    // result with a list is sound for a single expected name.
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(dir)) {
        names.push_back(item.path().filename().string());
    }
    return names;
}

// The maker is a plain function pointer, so the lambdas in the tables cannot capture anything. The
// old content arrives as a const reference, and each edit returns a new string.
struct Edit {
    const char* name;
    std::string (*make)(const std::string& old);
};

// Built before main and shared by several tests. Its 307200 bytes leave room for the fixed offsets
// used below, such as 150000 for the insertion.
const std::string oldContent = mixed(300 * 1024, 7);

TEST(PatchApply, EveryEditEndsByteForByteAndKeepsTheMode) {
    const std::vector<Edit> edits = {
        {"overwrite",
         [](const std::string& o) { return std::string(o).replace(1000, 500, noise(500, 3)); }},
        {"insertion",
         [](const std::string& o) { return std::string(o).insert(150000, wordText(9000, 4)); }},
        {"deletion", [](const std::string& o) { return std::string(o).erase(20000, 40000); }},
        {"truncation", [](const std::string& o) { return o.substr(0, 100000); }},
        {"unchanged", [](const std::string& o) { return o; }},
        {"shrinks to nothing", [](const std::string&) { return std::string(); }},
        {"grows from nothing", [](const std::string&) { return wordText(5000, 9); }},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.name);
        TempDir game;
        // The case is picked out by its name, so renaming it in the table without changing this
        // line would give it the old content as its starting file.
        const bool fromNothing = std::string(edit.name) == "grows from nothing";
        const std::string before = fromNothing ? std::string() : oldContent;
        const std::string after = edit.make(oldContent);
        writeGameFolder(game.path(), {{"data/level.pak", before}});
        // The mode is set before the patch is applied, so the check further down shows whether it
        // survived the replacement of the content.
        fs::permissions(game / "data/level.pak", fs::perms(0640));
        const std::string patch = *makePatch(before, after, 3);
        GameDirectory folder(QString::fromStdString(game.path().string()));
        QString why;
        // The entry spells the path with a backslash while the file was written with a slash. Both
        // have to lead to the same file for the checks below to hold.
        ASSERT_TRUE(applyPatch(folder, entryFor("data\\level.pak", after), patch, &why))
            << why.toStdString();
        EXPECT_EQ(readFileBytes(game / "data/level.pak"), after);
        // The mask keeps the read, write and execute bits and drops set-uid, set-gid and sticky.
        EXPECT_EQ(fs::status(game / "data/level.pak").permissions() & fs::perms::all,
                  fs::perms(0640));
        EXPECT_EQ(namesIn(game / "data"), std::vector<std::string>{"level.pak"});
    }
}

TEST(PatchApply, ABadPatchLeavesTheOldFileAndNoTemporaryFile) {
    const std::string after = std::string(oldContent).replace(5000, 100, noise(100, 5));
    const std::string good = *makePatch(oldContent, after, 3);
    std::string flipped = good;
    // XOR with a non-zero value is certain to change the byte, and the patch keeps its length.
    flipped[flipped.size() / 2] ^= 0x55;
    const std::string other = mixed(300 * 1024, 8);  // a local file that is neither version
    struct Case {
        const char* name;
        std::string local;
        std::string patch;
        File entry;
    };
    // Only the length is off by one here; the digest is still that of the new content, so the case
    // rests on the size declared in the frame.
    File longer = entryFor("f.bin", after);
    longer.length += 1;
    // The reverse of the entry above: the length fits and the patch is intact, so the digest of
    // the decoded bytes is what gives the mismatch away.
    File wrongDigest = entryFor("f.bin", after);
    wrongDigest.hash = md5Of("something else");
    // Each case spoils one of three things: the patch, the entry or the local file. Three bytes
    // are fewer than zstd's four-byte magic number, so that cut ends before the frame can even be
    // recognised.
    const std::vector<Case> cases = {
        {"damaged byte", oldContent, flipped, entryFor("f.bin", after)},
        {"cut short", oldContent, good.substr(0, good.size() - 10), entryFor("f.bin", after)},
        {"cut in the header", oldContent, good.substr(0, 3), entryFor("f.bin", after)},
        {"empty", oldContent, std::string(), entryFor("f.bin", after)},
        {"data after the frame", oldContent, good + "x", entryFor("f.bin", after)},
        {"not zstd", oldContent, "BZh91AY&SY" + std::string(100, 'a'), entryFor("f.bin", after)},
        {"declares another size", oldContent, good, longer},
        {"decodes to the wrong bytes", oldContent, good, wrongDigest},
        {"another reference", other, good, entryFor("f.bin", after)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir game;
        writeGameFolder(game.path(), {{"f.bin", c.local}});
        GameDirectory folder(QString::fromStdString(game.path().string()));
        QString why;
        // EXPECT instead of ASSERT lets the checks on the reason, the content and the listing run
        // even if a patch is wrongly accepted.
        EXPECT_FALSE(applyPatch(folder, c.entry, c.patch, &why));
        EXPECT_FALSE(why.isEmpty());
        EXPECT_EQ(readFileBytes(game / "f.bin"), c.local);
        EXPECT_EQ(namesIn(game.path()), std::vector<std::string>{"f.bin"});
    }
}

TEST(PatchApply, ArrivingInPiecesIsTheSameAsAtOnce) {
    const std::string after = std::string(oldContent).insert(70000, noise(3000, 11));
    const std::string patch = *makePatch(oldContent, after, 19);
    // Pieces of one byte split every field of the frame that is longer than a byte, and 7 puts the
    // cuts at uneven places.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{16384}}) {
        SCOPED_TRACE(piece);
        TempDir game;
        writeGameFolder(game.path(), {{"f.bin", oldContent}});
        GameDirectory folder(QString::fromStdString(game.path().string()));
        const File entry = entryFor("f.bin", after);
        PatchApplier applier(folder);
        ASSERT_TRUE(applier.begin(entry));
        for (std::size_t at = 0; at < patch.size(); at += piece) {
            // The last piece is clamped to what is left: 20 bytes in pieces of 7 go in as 7, 7 and
            // 6.
            ASSERT_TRUE(applier.feed(patch.data() + at, std::min(piece, patch.size() - at)));
        }
        ASSERT_TRUE(applier.finish()) << applier.why().toStdString();
        EXPECT_EQ(readFileBytes(game / "f.bin"), after);
    }
}

TEST(PatchApply, AbandonedMidwayLeavesTheOldFile) {
    const std::string after = std::string(oldContent).replace(100, 100, noise(100, 12));
    const std::string patch = *makePatch(oldContent, after, 3);
    TempDir game;
    writeGameFolder(game.path(), {{"f.bin", oldContent}});
    GameDirectory folder(QString::fromStdString(game.path().string()));
    {
        // The inner block ends the applier's life without a call to finish, so the checks after it
        // see what its destructor leaves behind.
        PatchApplier applier(folder);
        ASSERT_TRUE(applier.begin(entryFor("f.bin", after)));
        ASSERT_TRUE(applier.feed(patch.data(), patch.size() / 2));
    }
    EXPECT_EQ(readFileBytes(game / "f.bin"), oldContent);
    EXPECT_EQ(namesIn(game.path()), std::vector<std::string>{"f.bin"});
}

// Files past libzstd's smallest job are made on its worker: the frame still takes the old file as
// its reference, declares the new length and a checksum, and ends byte for byte, with changes at
// the very start and end where the reference is farthest away.
TEST(PatchApply, ALargeFileMadeOnLibzstdsWorkerEndsByteForByte) {
    const std::string before = mixed(3 * 1024 * 1024 + 123, 21);
    const std::vector<Edit> edits = {
        {"start",
         [](const std::string& o) { return std::string(o).replace(0, 700, noise(700, 1)); }},
        {"end and insertions",
         [](const std::string& o) {
             // The insertion comes first and moves the tail by 20000 bytes; the noise is then
             // added after the old end, giving 3145851 + 20000 + 3000 = 3168851 bytes.
             return std::string(o).insert(2000000, wordText(20000, 2)).append(noise(3000, 3));
         }},
        {"deletion", [](const std::string& o) { return std::string(o).erase(500000, 1000000); }},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.name);
        const std::string after = edit.make(before);
        const std::string patch = *makePatch(before, after, 3);
        ZSTD_frameHeader header{};
        // Zero means the header was read in full. A positive result would ask for more input or be
        // an error code, so one comparison covers both.
        ASSERT_EQ(ZSTD_getFrameHeader(&header, patch.data(), patch.size()), 0u);
        EXPECT_EQ(header.frameContentSize, after.size());
        EXPECT_TRUE(header.checksumFlag);
        TempDir game;
        writeGameFolder(game.path(), {{"f.bin", before}});
        GameDirectory folder(QString::fromStdString(game.path().string()));
        QString why;
        ASSERT_TRUE(applyPatch(folder, entryFor("f.bin", after), patch, &why)) << why.toStdString();
        EXPECT_EQ(readFileBytes(game / "f.bin"), after);
    }
}

TEST(PatchApply, APatchIsSmallForASmallChange) {
    // The 1000 bytes of noise hardly compress, so the patch must carry about that much. The limit
    // of 2000 leaves the rest for describing the 306200 unchanged bytes.
    const std::string after = std::string(oldContent).replace(200000, 1000, noise(1000, 13));
    EXPECT_LT(makePatch(oldContent, after, 19)->size(), 2000u);
}

}  // namespace
}  // namespace quarnel::test
