// The streaming decode: streams back to back split at awkward places, digest checks, temporary
// files and what never leaves the game folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zstd.h>
#include <cstring>

#include <filesystem>
#include <functional>
#include <new>

#include "engine/ShownBoxes.h"
#include "engine/disk/GameDirectory.h"
#include "engine/manifest/TextHelpers.h"
#include "engine/transfer/FileReceiver.h"
#include "engine/transfer/ParallelEntries.h"
#include "pool/WorkerPool.h"
#include "support/TestSupport.h"

using namespace quarnel;
using namespace quarnel::test;
namespace fs = std::filesystem;

namespace {

// The hash is taken over the decoded content, not over the stream that carries it. The default
// `size` of 1 matches no real stream, which does not matter where entries are received one after
// another; tests that ask for parallel receiving set the stream's true byte count instead.
File entryFor(const std::string& path, const std::string& content, std::int64_t size = 1) {
    File f;
    f.path = QString::fromStdString(path);
    f.hash = parseHash(md5Hex(content));
    f.size = size;
    return f;
}

// A receiver with its folder, its pool and a record of everything it reports. The hooks capture
// `this` and the receiver holds the pool's address, so an object of this type has to stay where it
// was built.
struct Receiving {
    // Without `withPool` every answer is received sequentially, whatever begin() asks.
    explicit Receiving(const fs::path& root, bool withPool = true)
        : folder(QString::fromStdString(root.string())),
          receiver(folder,
                   FileReceiver::Hooks{noticesTo(
                                           [this](const QString& t, const QString& c, MessageIcon) {
                                               // The hook is told the text first and the caption
                                               // second, but the pair is stored the other way
                                               // round: in the tests `boxes[0].first` is the
                                               // caption and `boxes[0].second` the text.
                                               boxes.emplace_back(c.toStdString(), t.toStdString());
                                           },
                                           fileInUseTexts()),
                                       [this](const File& e, bool first) {
                                           started.push_back(e.path.toStdString());
                                           firsts.push_back(first);
                                           // The entry is recorded before `onStart` runs, so an
                                           // entry whose start throws is still listed in
                                           // `started`.
                                           if (onStart) {
                                               onStart(e);
                                           }
                                       },
                                       withPool ? &pool : nullptr}) {}

    // Feeds `data` in pieces: the cut points given, then the rest. False when a piece was refused.
    bool feed(const std::string& data, const std::vector<std::size_t>& cuts) {
        // Cut points are offsets into `data`, in rising order. Each is clamped to the size and one
        // that does not lie beyond `at` is skipped, so duplicates and empty data never lead to a
        // call with zero bytes. With 10 bytes and cuts {4, 4, 50} the pieces are 4 and 6 bytes.
        std::size_t at = 0;
        std::vector<std::size_t> points = cuts;
        points.push_back(data.size());
        for (std::size_t cut : points) {
            cut = std::min(cut, data.size());
            if (cut <= at) {
                continue;
            }
            // As with a libcurl write callback, taking fewer bytes than offered means refusal.
            // Nothing more is fed after it, so the receiver's state afterwards is that of the
            // moment it refused.
            if (receiver.receive(data.data() + at, cut - at) != cut - at) {
                return false;
            }
            at = cut;
        }
        return true;
    }

    // Members are built in this order and destroyed in reverse. The receiver comes last because it
    // is given the folder and the pool and its hooks write to the vectors: all of them must exist
    // before it and outlive it.
    WorkerPool pool;
    GameDirectory folder;
    std::vector<std::pair<std::string, std::string>> boxes;  // caption, text
    std::vector<std::string> started;
    std::vector<bool> firsts;
    std::function<void(const File&)> onStart;  // told as each entry starts
    FileReceiver receiver;
};

// Looks through the whole tree for names that `isTempName` accepts. Symbolic links to directories
// are not entered, which is the iterator's default.
std::vector<std::string> leftovers(const fs::path& root) {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (GameDirectory::isTempName(e.path().filename().string())) {
            found.push_back(e.path().string());
        }
    }
    return found;
}

}  // namespace

TEST(FileReceiver, ConcatenatedStreamsSplitAnywhere) {
    const std::string a = noise(70000, 1);
    const std::string b = "second file\n";
    const std::string streamA = bzip2Compress(a);
    const std::string data = streamA + bzip2Compress(b);
    const std::size_t boundary = streamA.size();
    // The fixed cuts cover a lone first byte, a piece that ends exactly with the first stream, and
    // a two-byte piece made of the first stream's last byte and the second stream's first.
    std::vector<std::vector<std::size_t>> splits = {
        {}, {1}, {boundary}, {boundary - 1, boundary + 1}};
    // A bzip2 stream opens with a 4-byte header and a 6-byte block magic. Cuts 2 to 11 bytes after
    // the start of each stream therefore fall inside both and just past them, and the cuts before
    // the boundary split the first stream's trailer.
    for (std::size_t at = 2; at < 12; ++at) {
        splits.push_back({at, boundary - at, boundary + at});
    }
    // The 16 points from `boundary - 8` to `boundary + 7` give 15 pieces of one byte, between one
    // long piece before them and the rest of the second stream after them.
    std::vector<std::size_t> bytewise;  // every byte on its own around the boundary
    for (std::size_t i = boundary - 8; i < boundary + 8; ++i) {
        bytewise.push_back(i);
    }
    splits.push_back(bytewise);
    for (const auto& cuts : splits) {
        TempDir dir;
        fs::create_directories(dir / "sub dir");
        writeFileBytes(dir / "sub dir/b.txt", "old");
        // The second path uses a backslash, as a manifest may: the file must land in `sub
        // dir/b.txt`, over the old one, while the start hook still reports the path as it is
        // listed. The plan is declared before the receiver, which gets only its address, so it
        // outlives it.
        PlanList plan = {entryFor("a.bin", a), entryFor("sub dir\\b.txt", b)};
        Receiving r(dir.path());
        r.receiver.startStep();
        r.receiver.begin(&plan, 0, plan.size());
        ASSERT_TRUE(r.feed(data, cuts));
        EXPECT_TRUE(r.receiver.complete());
        EXPECT_EQ(r.receiver.hashMismatches(), 0);
        EXPECT_TRUE(r.boxes.empty());
        EXPECT_EQ(readFileBytes(dir / "a.bin"), a);
        EXPECT_EQ(readFileBytes(dir / "sub dir/b.txt"), b);
        // The count is of compressed bytes as they arrive, not of decoded content, and it must
        // come out the same however the data was cut.
        EXPECT_EQ(r.receiver.bytesReceived(), static_cast<std::int64_t>(data.size()));
        EXPECT_EQ(r.started, (std::vector<std::string>{"a.bin", "sub dir\\b.txt"}));
        EXPECT_EQ(r.firsts, (std::vector<bool>{true, false}));
        EXPECT_TRUE(leftovers(dir.path()).empty());
    }
}

TEST(FileReceiver, OutputThatOutgrowsItsInputStillCompletes) {
    // Ten million zero bytes compress to a few dozen bytes that arrive in one piece; the decoder
    // then keeps producing output with no input left.
    const std::string zeros(10'000'000, '\0');
    TempDir dir;
    PlanList plan = {entryFor("zeros.bin", zeros), entryFor("next.txt", "next")};
    Receiving r(dir.path());
    r.receiver.startStep();
    r.receiver.begin(&plan, 0, plan.size());
    // Both streams go in as a single piece, so what is left of the input once the first stream
    // ends has to be carried over to the next entry.
    ASSERT_TRUE(r.feed(bzip2Compress(zeros) + bzip2Compress("next"), {}));
    EXPECT_TRUE(r.receiver.complete());
    EXPECT_EQ(fs::file_size(dir / "zeros.bin"), zeros.size());
    EXPECT_EQ(readFileBytes(dir / "next.txt"), "next");
}

TEST(FileReceiver, MismatchKeepsTheOldFileAndGoesOn) {
    TempDir dir;
    writeFileBytes(dir / "a.txt", "old content");
    PlanList plan = {entryFor("a.txt", "expected"), entryFor("b.txt", "bee")};
    Receiving r(dir.path());
    r.receiver.startStep();
    r.receiver.begin(&plan, 0, plan.size());
    ASSERT_TRUE(r.feed(bzip2Compress("something else") + bzip2Compress("bee"), {}));
    // A mismatch refuses no data: the stream itself was sound, so the transfer goes on and counts
    // as complete although `a.txt` was not replaced. Only `hashMismatches()` and the box tell the
    // difference.
    EXPECT_TRUE(r.receiver.complete());
    EXPECT_EQ(r.receiver.hashMismatches(), 1);
    ASSERT_EQ(r.boxes.size(), 1u);
    EXPECT_EQ(r.boxes[0], std::make_pair(std::string("a.txt"), std::string("Hashes mismatch!")));
    EXPECT_EQ(readFileBytes(dir / "a.txt"), "old content");
    EXPECT_EQ(readFileBytes(dir / "b.txt"), "bee");
    EXPECT_TRUE(leftovers(dir.path()).empty());
}

TEST(FileReceiver, TextInsteadOfBzip2IsKeptForTheFetchStep) {
    TempDir dir;
    PlanList plan = {entryFor("a.txt", "a"), entryFor("b.txt", "b")};
    Receiving r(dir.path());
    r.receiver.startStep();
    r.receiver.begin(&plan, 0, plan.size());
    // The first stream, then the server's answer for the second split over two pieces.
    const std::string first = bzip2Compress("a");
    // The piece that holds the start of the text is accepted, not refused, so that the rest of the
    // message can still be collected from the next one.
    ASSERT_TRUE(r.feed(first + "Missing b.t", {}));
    EXPECT_TRUE(r.receiver.notBzip2());
    ASSERT_TRUE(r.feed("xt.bz2", {}));
    EXPECT_EQ(r.receiver.serverErrorText(), QStringLiteral("Missing b.txt.bz2"));
    // The index stays at the entry whose stream should have begun here, so the caller knows where
    // to resume. The result -5 is libbz2's `BZ_DATA_ERROR_MAGIC`, and the text's bytes are left
    // out of `bytesReceived()`.
    EXPECT_EQ(r.receiver.current(), 1u);
    EXPECT_EQ(r.receiver.lastDecoderResult(), -5);
    EXPECT_EQ(r.receiver.bytesReceived(), static_cast<std::int64_t>(first.size()));
    EXPECT_EQ(readFileBytes(dir / "a.txt"), "a");
    EXPECT_FALSE(fs::exists(dir / "b.txt"));
    EXPECT_TRUE(leftovers(dir.path()).empty());
    // A long text answer ends the transfer once enough of it is kept.
    Receiving big(dir.path());
    big.receiver.startStep();
    big.receiver.begin(&plan, 0, plan.size());
    const std::string page(5000, 'x');
    // The whole piece is refused with 0 although part of it was kept: of the 5000 characters, the
    // first 1024 remain as the server's text.
    EXPECT_EQ(big.receiver.receive(page.data(), page.size()), 0u);
    EXPECT_EQ(big.receiver.serverErrorText().size(), 1024);
}

TEST(FileReceiver, CorruptStreamAbortsAndLeavesTheOldFile) {
    TempDir dir;
    writeFileBytes(dir / "a.bin", "old");
    const std::string content = noise(300000, 7);
    std::string stream = bzip2Compress(content);
    // The damage starts well past the stream's header, so the data is still recognised as bzip2
    // and fails as a broken stream instead of being taken for a server's text. The cuts at 64 and
    // 4096 put all 100 changed bytes into the middle piece.
    for (std::size_t i = 100; i < 200; ++i) {
        stream[i] = static_cast<char>(stream[i] ^ 0x5a);
    }
    PlanList plan = {entryFor("a.bin", content)};
    Receiving r(dir.path());
    r.receiver.startStep();
    r.receiver.begin(&plan, 0, plan.size());
    EXPECT_FALSE(r.feed(stream, {64, 4096}));
    ASSERT_EQ(r.boxes.size(), 1u);
    EXPECT_EQ(r.boxes[0].first.rfind("BZ_Error: ", 0), 0u) << r.boxes[0].first;
    // The refusal has left the entry half received; `abandon()` gives it up, and only after that
    // does the test expect no temporary file.
    r.receiver.abandon();
    EXPECT_EQ(readFileBytes(dir / "a.bin"), "old");
    EXPECT_TRUE(leftovers(dir.path()).empty());
}

TEST(FileReceiver, DataAfterTheLastEntryIsRefused) {
    TempDir dir;
    PlanList plan = {entryFor("a.txt", "a")};
    Receiving r(dir.path());
    r.receiver.startStep();
    r.receiver.begin(&plan, 0, 1);
    // The extra text arrives in the same piece as the end of the last stream. That entry is
    // already complete, so its file is in place even though the piece as a whole is refused.
    EXPECT_FALSE(r.feed(bzip2Compress("a") + "<b>Notice</b>", {}));
    EXPECT_TRUE(r.receiver.unexpectedData());
    EXPECT_EQ(r.receiver.serverErrorText(), QStringLiteral("<b>Notice</b>"));
    EXPECT_EQ(readFileBytes(dir / "a.txt"), "a");
}

// One zstd frame of `content` with its size and a checksum, as the publisher writes it.
std::string zstdFrame(const std::string& content) {
    // `ZSTD_compressBound` is the largest size a one-shot compression can need, so the output
    // always fits; the string is then cut to the bytes written. The checksum has to be switched on
    // because zstd leaves it off by default, while the content size is recorded by default.
    std::string out(ZSTD_compressBound(content.size()), '\0');
    const std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> cctx(ZSTD_createCCtx(),
                                                                    &ZSTD_freeCCtx);
    ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_checksumFlag, 1);
    out.resize(ZSTD_compress2(cctx.get(), out.data(), out.size(), content.data(), content.size()));
    return out;
}

// `length` is the size of the decoded content, in contrast to `size`, which the tests set to the
// bytes of the compressed stream.
File zstdEntryFor(const std::string& path, const std::string& content) {
    File f = entryFor(path, content);
    f.length = static_cast<std::int64_t>(content.size());
    f.fetchZstd = true;
    return f;
}

TEST(FileReceiver, ZstdFramesAmongBzip2StreamsSplitAnywhere) {
    // Each stream's codec is told by its first byte: .zst and .bz2 back to back, cut anywhere,
    // entry by entry and cut for the workers.
    const std::string a = noise(70000, 3) + wordText(90000, 4), b = "bee\n", c;
    const std::string frameA = zstdFrame(a), streamB = bzip2Compress(b), frameC = zstdFrame(c);
    const std::string data = frameA + streamB + frameC;
    // `ab` and `bc` are the offsets where the second and third streams begin. Cuts at 1, 2 and 3
    // split zstd's 4-byte magic, `ab - 1` and `ab + 1` join the end of a frame to the first byte
    // of a bzip2 stream, and `bc + 1` leaves the last frame's first byte apart from the rest.
    const std::size_t ab = frameA.size(), bc = ab + streamB.size();
    for (const bool parallel : {false, true}) {
        for (const std::vector<std::size_t>& cuts :
             std::vector<std::vector<std::size_t>>{{}, {1, 2, 3}, {ab - 1, ab + 1, bc}, {bc + 1}}) {
            TempDir dir;
            PlanList plan = {zstdEntryFor("a.bin", a), entryFor("b.txt", b),
                             zstdEntryFor("c.txt", c)};
            // The true stream sizes replace the default of 1, because the parallel run has to find
            // each entry's bytes within the answer.
            plan[0].size = static_cast<std::int64_t>(frameA.size());
            plan[1].size = static_cast<std::int64_t>(streamB.size());
            plan[2].size = static_cast<std::int64_t>(frameC.size());
            Receiving r(dir.path());
            r.receiver.startStep();
            r.receiver.begin(&plan, 0, plan.size(), QString(), parallel);
            ASSERT_TRUE(r.feed(data, cuts));
            // With workers, an accepted piece need not be decoded yet, so `finish()` has to come
            // before the files are read.
            ASSERT_EQ(r.receiver.finish(CURLE_OK, 0, QString()).ending,
                      RequestEnd::Ending::Complete);
            EXPECT_TRUE(r.boxes.empty());
            EXPECT_EQ(readFileBytes(dir / "a.bin"), a);
            EXPECT_EQ(readFileBytes(dir / "b.txt"), b);
            EXPECT_EQ(readFileBytes(dir / "c.txt"), c);
            EXPECT_EQ(r.receiver.bytesReceived(), static_cast<std::int64_t>(data.size()));
            EXPECT_TRUE(leftovers(dir.path()).empty());
        }
    }
}

TEST(FileReceiver, AWorkerDecodesALargeZstdBatchEntryWhole) {
    // An entry past the size from which bzip2 entries are decoded block by block is one zstd
    // frame all the same: decoded whole by its worker, not handed back as "not one stream".
    TempDir dir;
    // Noise hardly compresses, so 3 MiB of it gives a frame well above the 1 MiB limit set below;
    // the assertion on the frame's size keeps the test from passing without reaching that case.
    const std::string content = noise(3u << 20, 11);
    const File entry = zstdEntryFor("large.bin", content);
    WorkerPool pool;
    ParallelEntries::Limits limits;
    limits.blockEntryBytes = 1u << 20;
    ParallelEntries entries(pool, limits, [](const Failure&) {});
    entries.restart(0);
    ParallelEntries::Entry cut;
    // The entry only points to its `File`, which is declared before `entries` and so outlives the
    // worker's use of it.
    cut.file = &entry;
    const std::string frame = zstdFrame(content);
    ASSERT_GT(frame.size(), limits.blockEntryBytes);
    cut.data.assign(frame.begin(), frame.end());
    const GameDirectory folder(QString::fromStdString(dir.path().string()));
    ASSERT_EQ(cut.sink.create(folder.openFolder("", false), "large.bin", entry), 0);
    // The data and the opened sink move into the queue, so `cut` is not used again. `drain()` must
    // come before the checks, since the worker may still be writing until then.
    entries.submit(std::move(cut));
    entries.drain();
    EXPECT_EQ(entries.stoppedAt(), ParallelEntries::none);
    EXPECT_EQ(readFileBytes(dir / "large.bin"), content);
}

TEST(FileReceiver, ZstdFramesThatDoNotFitTheirEntry) {
    struct Case {
        const char* name;
        std::string frame;    // for the entry of content `listed`
        const char* caption;  // the box shown ("" for none)
        bool text;            // read as the server's text
    };
    const std::string listed = wordText(5000, 9);
    std::string damaged = zstdFrame(listed);
    damaged[damaged.size() / 2] ^= 0x40;
    // A zstd frame begins with the bytes 28 B5 2F FD, and 0x28 is the character "(". The last case
    // therefore starts like a frame and shows itself as text only from its second byte on. A null
    // caption stands for a decoder error instead of a hash mismatch.
    const Case cases[] = {
        {"more than the length", zstdFrame(listed + " and more"), "a.txt", false},
        {"less than the length", zstdFrame(listed.substr(0, 100)), "a.txt", false},
        {"damaged", damaged, nullptr, false},
        {"text where the frame should begin", "(Missing a.txt.bz2", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeFileBytes(dir / "a.txt", "old");
        PlanList plan = {zstdEntryFor("a.txt", listed), zstdEntryFor("z.txt", "z")};
        Receiving r(dir.path());
        r.receiver.startStep();
        r.receiver.begin(&plan, 0, plan.size());
        // The result is ignored because some of these cases refuse data and others go on. The cut
        // at 5 falls just after the 4-byte magic, so the text case arrives as "(Miss" and then the
        // rest.
        r.feed(c.frame + zstdFrame("z"), {5});
        r.receiver.finish(CURLE_OK, 0, QString());
        EXPECT_EQ(readFileBytes(dir / "a.txt"), "old");
        EXPECT_TRUE(leftovers(dir.path()).empty());
        EXPECT_EQ(r.receiver.notBzip2(), c.text);
        // The text case has to be tested first: its caption is an empty string, not null, and
        // would otherwise count as a caption to compare.
        if (c.text) {
            // Only the start is compared, because the frame for `z.txt` follows the text directly
            // and may be collected along with it.
            EXPECT_TRUE(r.receiver.serverErrorText().startsWith(QStringLiteral("(Missing a.txt")));
            EXPECT_TRUE(r.boxes.empty());
        } else if (c.caption) {
            ASSERT_EQ(r.boxes.size(), 1u);
            EXPECT_EQ(r.boxes[0],
                      std::make_pair(std::string(c.caption), std::string("Hashes mismatch!")));
        } else {
            ASSERT_EQ(r.boxes.size(), 1u) << "the damage is shown";
            EXPECT_EQ(r.boxes[0].first.rfind("zstd: ", 0), 0u) << r.boxes[0].first;
        }
    }
}

TEST(FileReceiver, NothingIsWrittenOutsideTheGameFolder) {
    TempDir outside("quarnel-outside");
    writeFileBytes(outside / "victim.txt", "precious");
    TempDir dir;
    fs::create_directory_symlink(outside.path(), dir / "escape");
    fs::create_symlink(outside / "victim.txt", dir / "linked.txt");
    fs::create_directories(dir / "real");
    // The relative target is resolved from the folder that holds the link, so `inside` leads to
    // `real` within the same game folder.
    fs::create_directory_symlink("real", dir / "inside");

    PlanList plan = {entryFor("linked.txt", "new"), entryFor("inside/x.txt", "x"),
                     entryFor("escape/victim.txt", "evil")};
    Receiving r(dir.path());
    r.receiver.startStep();
    r.receiver.begin(&plan, 0, plan.size());
    // The refusal comes from the third entry alone; the two before it are already in place, which
    // the checks below rely on.
    EXPECT_FALSE(r.feed(bzip2Compress("new") + bzip2Compress("x") + bzip2Compress("evil"), {}));
    // The link itself is replaced by a file; its target outside stays as it was.
    EXPECT_FALSE(fs::is_symlink(dir / "linked.txt"));
    EXPECT_EQ(readFileBytes(dir / "linked.txt"), "new");
    // A link that stays inside the folder is followed.
    EXPECT_EQ(readFileBytes(dir / "real/x.txt"), "x");
    // One that leads outside is not: the target cannot be opened.
    ASSERT_EQ(r.boxes.size(), 1u);
    // `EXDEV` is the error Linux gives when a lookup confined to a directory would leave it, so no
    // second file system is needed here. The words are taken from `strerror`, as they depend on
    // the platform.
    EXPECT_EQ(r.boxes[0].second,
              "escape/victim.txt could not be written: " + std::string(std::strerror(EXDEV)) + ".");
    EXPECT_EQ(r.boxes[0].first, "Unable to download...");
    EXPECT_EQ(readFileBytes(outside / "victim.txt"), "precious");
    EXPECT_EQ(fs::directory_iterator(outside.path())->path().filename(), "victim.txt");
}

TEST(FileReceiver, FirstTargetThatCannotBeOpenedSaysWhyAndNamesTheFile) {
    TempDir dir;
    PlanList plan = {entryFor("missing-folder/a.txt", "a")};
    Receiving r(dir.path());
    r.receiver.startStep();
    r.receiver.begin(&plan, 0, 1);
    // The receiver does not create a missing parent folder, so opening the target fails with
    // `ENOENT`. Tests that write into subfolders create them first for this reason.
    EXPECT_FALSE(r.feed(bzip2Compress("a"), {}));
    ASSERT_EQ(r.boxes.size(), 1u);
    // Nothing holds the file: no "FILE IN USE!", but the file and the system's words.
    EXPECT_EQ(r.boxes[0], std::make_pair(std::string("Unable to download..."),
                                         "missing-folder/a.txt could not be written: " +
                                             std::string(std::strerror(ENOENT)) + "."));
}

TEST(FileReceiver, NewLauncherCopyAndPermissions) {
    TempDir dir;
    writeFileBytes(dir / "kept-mode.sh", "old");
    fs::permissions(dir / "kept-mode.sh", fs::perms(0750));
    const std::string script = "#!/bin/sh\nexit 0\n";
    // The literal is split because a hex escape takes in every hex digit that follows: in
    // "\x7fELF" the E would become part of the number. The length 4 covers the byte 0x7f and the
    // three letters.
    const std::string elf = std::string(
                                "\x7f"
                                "ELF",
                                4) +
                            "rest";
    // The contents decide the expected modes: an ELF header and "#!" make a new file executable,
    // while a lone "#" does not. "data" is neither, so the mode of `kept-mode.sh` can only come
    // from the file it replaces.
    PlanList plan = {entryFor("launcher", elf), entryFor("run.sh", script),
                     entryFor("kept-mode.sh", "data"), entryFor("plain.txt", "#")};
    Receiving r(dir.path());
    r.receiver.startStep();
    // The last argument names the entry that is the launcher itself. It is written beside its own
    // name as `launcher.new`, and nothing appears under `launcher`.
    r.receiver.begin(&plan, 0, plan.size(), QStringLiteral("launcher"));
    ASSERT_TRUE(r.feed(
        bzip2Compress(elf) + bzip2Compress(script) + bzip2Compress("data") + bzip2Compress("#"),
        {}));
    EXPECT_FALSE(fs::exists(dir / "launcher"));
    EXPECT_EQ(readFileBytes(dir / "launcher.new"), elf);
    const auto exec = [&](const char* name) {
        return (fs::status(dir / name).permissions() & fs::perms::owner_exec) != fs::perms::none;
    };
    EXPECT_TRUE(exec("launcher.new"));
    EXPECT_TRUE(exec("run.sh"));
    EXPECT_FALSE(exec("plain.txt"));
    EXPECT_EQ(fs::status(dir / "kept-mode.sh").permissions(), fs::perms(0750));
}

// How a request ended is one value, whichever receiver took the answer: the fetch step decides
// on it alone. A failure on this side (damaged data, an exception inside the write callback)
// stops the transfer, names the entry and leaves nothing behind; nothing is thrown to libcurl.
TEST(FileReceiver, ARequestEndsWithOneValue) {
    using Ending = RequestEnd::Ending;
    const std::string a = noise(50000, 3);
    const std::string b = noise(40000, 4);
    const std::string streamA = bzip2Compress(a);
    const std::string streamB = bzip2Compress(b);
    const std::string whole = streamA + streamB;
    const std::string cut = streamA + streamB.substr(0, streamB.size() / 2);
    std::string damagedB = streamB;
    // One changed byte in the middle leaves the second stream's header whole, so the entry begins
    // normally and fails as damaged data, not as a server's text.
    damagedB[damagedB.size() / 2] = static_cast<char>(damagedB[damagedB.size() / 2] ^ 0x55);
    // No transfer runs here, so each row supplies what libcurl would report: `rc`, and in
    // `refused` the HTTP status of a refused request or 0. `at` is the index of the first entry
    // not in place, so with two entries 2 means both arrived.
    struct Row {
        const char* name;
        std::string answer;
        CURLcode rc;
        long refused;
        Ending ending;
        std::size_t at;
        bool throwAtSecond = false;
    };
    // `CURLE_WRITE_ERROR` is what libcurl returns once a write callback takes fewer bytes than
    // offered, so it goes with the rows where the receiver stops the transfer. The row that ends
    // inside the second stream has `CURLE_OK`: there the receiver has to notice by itself that an
    // entry is unfinished.
    const std::vector<Row> rows = {
        {"both streams", whole, CURLE_OK, 0, Ending::Complete, 2},
        {"a text where the second stream begins", streamA + "Missing b.bin.bz2", CURLE_OK, 0,
         Ending::ServerAnswer, 1},
        {"data after the last stream", whole + "PHP Notice", CURLE_WRITE_ERROR, 0,
         Ending::ServerAnswer, 2},
        {"an answer that ends inside the second stream", cut, CURLE_OK, 0, Ending::BrokeOff, 1},
        {"a transfer that breaks off inside it", cut, CURLE_PARTIAL_FILE, 0, Ending::BrokeOff, 1},
        {"a damaged second stream", streamA + damagedB, CURLE_WRITE_ERROR, 0, Ending::Failed, 1},
        {"an error page", "<html>503</html>", CURLE_OK, 503, Ending::ServerAnswer, 0},
        {"an exception inside the write callback", whole, CURLE_WRITE_ERROR, 0, Ending::Failed, 1,
         true},
    };
    for (const Row& row : rows) {
        for (const char* mode : {"sequential", "cut into entries", "asked to cut, no pool"}) {
            SCOPED_TRACE(std::string(row.name) + ", " + mode);
            // The first letter of the mode selects the set-up: "s" does not ask for cutting, "c"
            // asks and has a pool, "a" asks but gets no pool. The rows expect the same ending from
            // all three.
            const bool parallel = mode[0] != 's';
            TempDir dir;
            PlanList plan = {entryFor("a.bin", a, static_cast<std::int64_t>(streamA.size())),
                             entryFor("b.bin", b, static_cast<std::int64_t>(streamB.size()))};
            Receiving r(dir.path(), mode[0] != 'a');
            r.receiver.startStep();
            r.receiver.begin(&plan, 0, plan.size(), QString(), parallel);
            if (row.throwAtSecond) {
                // Stands for any exception inside the callback: a failed allocation, a hook.
                r.onStart = [](const File& entry) {
                    // Only the second entry throws, so the first is still put in place and the
                    // request ends at index 1.
                    if (entry.path == QLatin1String("b.bin")) {
                        throw std::bad_alloc();
                    }
                };
            }
            bool refused = false;
            // Feeding stops at the first refusal, as libcurl would stop calling. Which piece is
            // refused is not checked, since workers may find damage later than a sequential
            // decode; only the value from `finish()` counts.
            for (std::size_t at = 0; at < row.answer.size() && !refused; at += 4096) {
                const std::size_t n = std::min<std::size_t>(4096, row.answer.size() - at);
                refused = r.receiver.receive(row.answer.data() + at, n) != n;
            }
            const RequestEnd ended =
                r.receiver.finish(row.rc, row.refused, QStringLiteral("libcurl's words"));
            EXPECT_EQ(ended.ending, row.ending);
            EXPECT_EQ(ended.at, row.at);
            switch (row.ending) {
                case Ending::Complete:
                    EXPECT_EQ(readFileBytes(dir / "b.bin"), b);
                    break;
                case Ending::ServerAnswer:
                    // For the 503 row the status is kept and the text is empty, although a page
                    // was fed. For the two text rows the status is 0 and the text is filled, and
                    // `afterLast` is true only for the one whose index is 2, past both entries.
                    EXPECT_EQ(ended.httpStatus, row.refused);
                    EXPECT_EQ(ended.afterLast, row.at == 2);
                    EXPECT_EQ(ended.serverText.isEmpty(), row.refused != 0);
                    break;
                case Ending::BrokeOff:
                    EXPECT_EQ(ended.curlCode, row.rc);
                    break;
                case Ending::Failed:
                    ASSERT_TRUE(ended.failure.has_value());
                    // An exception and damaged data end the request the same way and differ only
                    // in the kind of failure.
                    EXPECT_EQ(ended.failure->kind,
                              row.throwAtSecond ? FailureKind::Unexpected : FailureKind::Damaged);
                    if (row.throwAtSecond) {
                        EXPECT_EQ(ended.failure->path, QStringLiteral("b.bin"));
                    }
                    EXPECT_FALSE(r.boxes.empty());  // its notice was shown
                    break;
                case Ending::AskRest:
                    break;
            }
            // The entries before `at` are in place, none from it on; nothing half-written.
            EXPECT_EQ(fs::exists(dir / "a.bin"), row.at >= 1);
            EXPECT_EQ(fs::exists(dir / "b.bin"), row.at >= 2);
            EXPECT_TRUE(leftovers(dir.path()).empty());
        }
    }
}

TEST(GameDirectory, LeftoversOfAKilledRunAreRemoved) {
    TempDir dir;
    fs::create_directories(dir / "a/b");
    const std::string temp = GameDirectory::tempName("file.pak");
    EXPECT_TRUE(GameDirectory::isTempName(temp));
    // The prefix and the ending alone do not make a temporary name, so a file that merely
    // resembles one is left alone.
    EXPECT_FALSE(GameDirectory::isTempName(".quarnel-xyz.part"));
    writeFileBytes(dir / "a/b" / temp, "half");
    writeFileBytes(dir / temp, "half");
    writeFileBytes(dir / "a/b/keep.part", "game data");
    GameDirectory folder(QString::fromStdString(dir.path().string()));
    // The empty string stands for the game folder itself, and a listed folder that does not exist
    // must not stop the others from being cleared. `keep.part` lies in a searched folder and has
    // to survive, as its name is not one from `tempName`.
    folder.removeLeftovers({"", "a/b", "not-there"});
    EXPECT_TRUE(leftovers(dir.path()).empty());
    EXPECT_TRUE(fs::exists(dir / "a/b/keep.part"));
}
