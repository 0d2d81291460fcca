// Block-parallel decoding of one bzip2 stream: the scanner finds every magic at any bit offset,
// the decoder gives the bytes and the digest of the plain decode for any cut of the input, joins
// pieces cut at a magic that is not one, and reports a damaged stream where the sequential
// receiver does, with the same message.
#include <gtest/gtest.h>

#include <QStringList>
#include <cstring>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>

#include "common/UniqueFd.h"
#include "engine/ShownBoxes.h"
#include "engine/bzip2/Bzip2BlockDecoder.h"
#include "engine/bzip2/Bzip2BlockScanner.h"
#include "engine/disk/GameDirectory.h"
#include "engine/manifest/TextHelpers.h"
#include "engine/transfer/FileReceiver.h"
#include "pool/WorkerPool.h"
#include "support/TestSupport.h"

using namespace quarnel;
using namespace quarnel::test;
namespace fs = std::filesystem;
using Boundary = Bzip2BlockScanner::Boundary;
using Kind = Bzip2BlockScanner::Kind;

namespace {

// Runs of one byte, 200 to 255 long: bzip2's first stage turns each into 5 bytes, so a block
// decodes to some fifty times its size (45 MB at level 9).
std::string runs(std::size_t n, unsigned seed) {
    std::string s;
    s.reserve(n);
    std::uint32_t x = seed;
    while (s.size() < n) {
        x = x * 1103515245u + 12345u;
        s.append(std::min<std::size_t>(n - s.size(), 200 + (x >> 16) % 56),
                 static_cast<char>(x >> 8));
    }
    return s;
}

std::string hex(const Md5Digest& d) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (std::uint8_t b : d) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

std::uint32_t bitsOf(const std::string& s, std::uint64_t bit, unsigned count) {
    std::uint32_t v = 0;
    for (unsigned i = 0; i < count; ++i) {
        const std::uint64_t b = bit + i;
        v = (v << 1) | ((static_cast<unsigned char>(s[b / 8]) >> (7 - b % 8)) & 1u);
    }
    return v;
}

void flipBit(std::string& s, std::uint64_t bit) {
    s[bit / 8] = static_cast<char>(s[bit / 8] ^ (0x80 >> (bit % 8)));
}

// Every magic of a stream by a plain bit-by-bit search.
std::vector<Boundary> bruteForce(const std::string& s) {
    std::vector<Boundary> found;
    std::uint64_t reg = 0;
    const std::uint64_t mask = (std::uint64_t{1} << 48) - 1;
    for (std::uint64_t bit = 0; bit < s.size() * 8; ++bit) {
        reg = ((reg << 1) | bitsOf(s, bit, 1)) & mask;
        if (bit + 1 >= 80) {
            if (reg == Bzip2BlockScanner::blockMagic) {
                found.push_back({bit + 1 - 48, Kind::Block});
            } else if (reg == Bzip2BlockScanner::endMagic) {
                found.push_back({bit + 1 - 48, Kind::End});
            }
        }
    }
    return found;
}

std::vector<Boundary> scanInPieces(const std::string& s, std::size_t piece) {
    Bzip2BlockScanner scanner;
    std::vector<Boundary> found;
    for (std::size_t at = 0; at < s.size(); at += piece) {
        const std::size_t n = std::min(piece, s.size() - at);
        scanner.scan(reinterpret_cast<const unsigned char*>(s.data()) + at, n, found);
    }
    return found;
}

struct Decoded {
    Bzip2BlockDecoder::Outcome outcome;  // the first that was not Continue, or the last
    std::size_t calls = 0;               // feed() calls made
    std::string content;
    std::string digest;
    bool rolledBack = false;
};

Decoded decodeInPieces(const std::string& stream, std::size_t piece,
                       const Bzip2BlockDecoder::Options& options) {
    TempDir dir("quarnel-blocks");
    const fs::path file = dir / "out";
    UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    EXPECT_TRUE(fd);
    Decoded d;
    {
        WorkerPool pool;
        Bzip2BlockDecoder::Options withPool = options;
        withPool.pool = &pool;
        EntrySink sink(UniqueFd(::dup(fd.get())));
        Bzip2BlockDecoder decoder(sink, withPool);
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            const std::size_t n = std::min(piece, stream.size() - at);
            d.outcome = decoder.feed(stream.data() + at, n);
            ++d.calls;
            if (d.outcome.result != Bzip2BlockDecoder::Result::Continue) {
                break;
            }
        }
        Md5Digest digest{};
        if (d.outcome.result == Bzip2BlockDecoder::Result::Ended && sink.digest(digest)) {
            d.digest = hex(digest);
            d.rolledBack = decoder.rolledBack();
        }
    }
    d.content = readFileBytes(file);
    return d;
}

struct Sample {
    const char* name;
    std::function<std::string()> make;
    int level;
};

const std::vector<Sample>& samples() {
    static const std::vector<Sample> list = {
        {"text, level 1, many blocks", [] { return wordText(700000, 1); }, 1},
        {"text, level 9", [] { return wordText(1'200'000, 2); }, 9},
        {"incompressible, level 1", [] { return noise(450000, 3); }, 1},
        {"incompressible, level 9", [] { return noise(1'000'000, 4); }, 9},
        {"long runs, level 1", [] { return runs(8'000'000, 5); }, 1},
        {"long runs, one 45 MB block, level 9", [] { return runs(47'000'000, 6); }, 9},
        {"empty, level 9", [] { return std::string(); }, 9},
        {"empty, level 1", [] { return std::string(); }, 1},
        {"one byte", [] { return std::string("x"); }, 9},
    };
    return list;
}

Bzip2BlockDecoder::Options tightOptions() {
    // Small chunks, one kept chunk, nothing in flight beyond one piece: every wait is taken.
    Bzip2BlockDecoder::Options o;
    o.workers = 3;
    o.chunkSize = 4096;
    o.bufferedChunks = 1;
    o.byteLimit = 1;
    return o;
}

}  // namespace

TEST(Bzip2BlockScanner, FindsEveryMagicAtEveryBitOffset) {
    // Both magics at each of the eight offsets within a byte, in random bits, and a real stream.
    std::string bits = "BZh9" + noise(200, 9);
    std::vector<std::uint64_t> places;
    for (unsigned k = 0; k < 16; ++k) {
        places.push_back(32 + 8 + k * 97 + k % 8);
    }
    for (std::size_t i = 0; i < places.size(); ++i) {
        const std::uint64_t magic =
            i % 2 ? Bzip2BlockScanner::endMagic : Bzip2BlockScanner::blockMagic;
        for (unsigned b = 0; b < 48; ++b) {
            const bool one = (magic >> (47 - b)) & 1u;
            if (one != (bitsOf(bits, places[i] + b, 1) == 1)) {
                flipBit(bits, places[i] + b);
            }
        }
    }
    const std::vector<std::string> inputs = {bits, bzip2Compress(wordText(700000, 1), 1),
                                             bzip2Compress(noise(300000, 2), 1),
                                             bzip2Compress("", 9)};
    for (const std::string& input : inputs) {
        const std::vector<Boundary> expected = bruteForce(input);
        for (const std::size_t piece :
             {std::size_t{1}, std::size_t{3}, std::size_t{7}, std::size_t{4096}, input.size()}) {
            EXPECT_EQ(scanInPieces(input, piece), expected) << "pieces of " << piece;
        }
    }
    // The planted magics are all there, and a real stream has one magic per block and one end.
    const std::vector<Boundary> planted = bruteForce(bits);
    for (std::size_t i = 0; i < places.size(); ++i) {
        const Boundary want{places[i], i % 2 ? Kind::End : Kind::Block};
        EXPECT_NE(std::find(planted.begin(), planted.end(), want), planted.end()) << places[i];
    }
    const std::vector<Boundary> real = bruteForce(inputs[1]);
    ASSERT_GE(real.size(), 8u);
    EXPECT_EQ(real.front(), (Boundary{32, Kind::Block}));
    EXPECT_EQ(real.back().kind, Kind::End);
}

TEST(Bzip2BlockDecoder, SameBytesAndDigestAsThePlainDecodeForAnyCut) {
    for (const Sample& sample : samples()) {
        const std::string content = sample.make();
        const std::string stream = bzip2Compress(content, sample.level);
        ASSERT_EQ(bzip2Decompress(stream), content);
        const std::string md5 = md5Hex(content);
        for (const bool tight : {false, true}) {
            const Bzip2BlockDecoder::Options options =
                tight ? tightOptions() : Bzip2BlockDecoder::Options{};
            for (const std::size_t piece :
                 {stream.size(), std::size_t{65536}, std::size_t{7}, std::size_t{1}}) {
                // Byte by byte only where the stream is small; a huge output only once.
                if ((piece == 1 && stream.size() > 250000) ||
                    (content.size() > 20'000'000 && (tight || piece != stream.size()))) {
                    continue;
                }
                SCOPED_TRACE(std::string(sample.name) + ", pieces of " + std::to_string(piece) +
                             (tight ? ", tight" : ""));
                const Decoded d = decodeInPieces(stream, piece, options);
                ASSERT_EQ(d.outcome.result, Bzip2BlockDecoder::Result::Ended);
                // The stream ends with the last byte of the last call.
                EXPECT_EQ(d.calls, (stream.size() + piece - 1) / piece);
                EXPECT_EQ(d.outcome.consumed, stream.size() - (d.calls - 1) * piece);
                EXPECT_EQ(d.content.size(), content.size());
                EXPECT_TRUE(d.content == content);
                EXPECT_EQ(d.digest, md5);
            }
        }
    }
}

TEST(Bzip2BlockDecoder, PiecesCutAtAFalseMagicAreJoinedAgain) {
    // A magic inside a block's bits is reported as a boundary there: the pieces on either side
    // fail and are decoded again as one. False ends of the stream are settled the same way.
    const std::string content = wordText(900000, 11);
    const std::string stream = bzip2Compress(content, 1);
    const std::vector<Boundary> real = bruteForce(stream);
    ASSERT_GE(real.size(), 9u);
    std::vector<Boundary> fake;
    for (std::size_t i = 0; i + 1 < real.size(); ++i) {
        const std::uint64_t a = real[i].bit, b = real[i + 1].bit;
        fake.push_back({a + (b - a) / 2, Kind::Block});
        if (i % 3 == 0) {
            fake.push_back({a + 1, Kind::Block});   // in the magic itself
            fake.push_back({b - 1, Kind::Block});   // just before the next block
            fake.push_back({a + 60, Kind::Block});  // in the block's CRC
            fake.push_back({a + (b - a) / 3, Kind::End});
        }
    }
    fake.push_back({40, Kind::Block});                 // right after the header
    fake.push_back({real.back().bit - 3, Kind::End});  // just before the real end
    for (const bool tight : {false, true}) {
        Bzip2BlockDecoder::Options options = tight ? tightOptions() : Bzip2BlockDecoder::Options{};
        options.falseBoundaries = fake;
        for (const std::size_t piece : {stream.size(), std::size_t{65536}, std::size_t{7}}) {
            SCOPED_TRACE("pieces of " + std::to_string(piece) + (tight ? ", tight" : ""));
            const Decoded d = decodeInPieces(stream, piece, options);
            ASSERT_EQ(d.outcome.result, Bzip2BlockDecoder::Result::Ended);
            EXPECT_TRUE(d.content == content);
            EXPECT_EQ(d.digest, md5Hex(content));
        }
    }
}

TEST(Bzip2BlockDecoder, PiecesCutJustShortOfTheirBlockAreJoinedAgain) {
    const std::string content = runs(3'000'000, 12) + wordText(300000, 13);
    const std::string stream = bzip2Compress(content, 1);
    const std::vector<Boundary> real = bruteForce(stream);
    for (unsigned shortBy = 1; shortBy <= 24; shortBy += 11) {
        std::vector<Boundary> fake;
        for (std::size_t i = 1; i < real.size(); ++i) {
            fake.push_back({real[i].bit - shortBy, Kind::Block});
        }
        Bzip2BlockDecoder::Options options;
        options.falseBoundaries = fake;
        const Decoded d = decodeInPieces(stream, 4096, options);
        ASSERT_EQ(d.outcome.result, Bzip2BlockDecoder::Result::Ended) << shortBy;
        EXPECT_TRUE(d.content == content) << shortBy;
        EXPECT_EQ(d.digest, md5Hex(content)) << shortBy;
    }
}

TEST(Bzip2BlockDecoder, OutputWrittenBeforeAJoinIsTakenBack) {
    // A false end magic inside a block, and the answer pausing exactly where that block ends:
    // the block decodes whole from the bytes received so far and writes its output, but
    // whether the stream goes on there is not known yet, so the output is taken back and the
    // block decoded again once the next magic has arrived. The file and digest must not hold
    // that output twice.
    for (unsigned seed = 40; seed < 60; ++seed) {
        const std::string content = wordText(1'500'000, seed);
        const std::string stream = bzip2Compress(content, 1);
        const std::vector<Boundary> real = bruteForce(stream);
        std::size_t aligned = 0;
        for (std::size_t i = 2; i + 1 < real.size() && !aligned; ++i) {
            aligned = real[i].bit % 8 == 0 ? i : 0;
        }
        if (!aligned) {
            continue;  // no block of this stream ends on a byte boundary
        }
        Bzip2BlockDecoder::Options options;
        options.falseBoundaries = {
            {real[aligned - 1].bit + (real[aligned].bit - real[aligned - 1].bit) / 2, Kind::End}};
        TempDir dir("quarnel-blocks");
        UniqueFd fd(::open((dir / "out").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        ASSERT_TRUE(fd);
        WorkerPool pool;
        options.pool = &pool;
        EntrySink sink(UniqueFd(::dup(fd.get())));
        Bzip2BlockDecoder decoder(sink, options);
        const std::size_t pause = real[aligned].bit / 8;
        ASSERT_EQ(decoder.feed(stream.data(), pause).result, Bzip2BlockDecoder::Result::Continue);
        Bzip2BlockDecoder::Outcome last;
        for (std::size_t at = pause; at < stream.size(); at += 4096) {
            last =
                decoder.feed(stream.data() + at, std::min<std::size_t>(4096, stream.size() - at));
        }
        ASSERT_EQ(last.result, Bzip2BlockDecoder::Result::Ended);
        EXPECT_TRUE(decoder.rolledBack());
        Md5Digest digest{};
        ASSERT_TRUE(sink.digest(digest));
        EXPECT_EQ(hex(digest), md5Hex(content));
        EXPECT_TRUE(readFileBytes(dir / "out") == content);
        return;
    }
    FAIL() << "no stream with a block that ends on a byte boundary";
}

namespace {

// One receiver over a temporary folder, recording what it shows.
struct ReceiverRig {
    explicit ReceiverRig(const fs::path& root)
        : folder(QString::fromStdString(root.string())),
          receiver(folder,
                   FileReceiver::Hooks{
                       noticesTo(
                           [this](const QString& t, const QString& c, MessageIcon) {
                               // The text of a decoder error is binary: its length and
                               // digest.
                               const std::string text = t.toStdString();
                               boxes.push_back(c.toStdString() + ": " +
                                               (text.size() > 60 ? std::to_string(text.size()) +
                                                                       " bytes, md5 " + md5Hex(text)
                                                                 : text));
                           },
                           fileInUseTexts()),
                       [this](const File& e, bool) { started.push_back(e.path); }, &pool}) {}
    WorkerPool pool;
    GameDirectory folder;
    std::vector<std::string> boxes;
    QStringList started;
    FileReceiver receiver;
};

// What a receiver did with an answer.
struct Received {
    std::vector<std::size_t> taken;  // per call, until the first refusal
    std::vector<std::string> boxes;
    bool complete = false, notBzip2 = false, unexpected = false;
    QString serverText;
    int mismatches = 0;
    std::int64_t bytes = 0;
    std::optional<std::string> file;  // the target after the answer
    QStringList started;
    bool leftovers = false;
};

File largeEntry(const std::string& content, const char* path = "big.pak") {
    File f;
    f.path = QString::fromUtf8(path);
    f.hash = parseHash(md5Hex(content));
    f.size = singleFetchThreshold + 1;
    return f;
}

Received receive(const File& entry, const std::string& answer, std::size_t piece, bool parallel) {
    TempDir dir("quarnel-receive");
    Received r;
    {
        ReceiverRig rx(dir.path());
        PlanList plan = {entry};
        rx.receiver.startStep();
        rx.receiver.begin(&plan, 0, 1, QString(), parallel);
        for (std::size_t at = 0; at < answer.size(); at += piece) {
            const std::size_t n = std::min(piece, answer.size() - at);
            const std::size_t taken = rx.receiver.receive(answer.data() + at, n);
            r.taken.push_back(taken);
            if (taken != n) {
                break;
            }
        }
        r.complete = rx.receiver.complete();
        r.notBzip2 = rx.receiver.notBzip2();
        r.unexpected = rx.receiver.unexpectedData();
        r.serverText = rx.receiver.serverErrorText();
        r.mismatches = rx.receiver.hashMismatches();
        if (!r.complete || r.unexpected) {
            rx.receiver.abandon();  // as the fetch step does after a failed request
        }
        r.bytes = rx.receiver.bytesReceived();
        r.boxes = rx.boxes;
        r.started = rx.started;
    }
    if (fs::exists(dir / "big.pak")) {
        r.file = readFileBytes(dir / "big.pak");
    }
    for (const auto& e : fs::directory_iterator(dir.path())) {
        r.leftovers = r.leftovers || GameDirectory::isTempName(e.path().filename().string());
    }
    return r;
}

void expectSame(const Received& parallel, const Received& sequential) {
    // The workers find a damaged block once it has arrived whole, so the refusal may come some
    // calls later than the sequential receiver's; that a call is refused is the same.
    EXPECT_EQ(parallel.taken.back(), sequential.taken.back());
    EXPECT_EQ(parallel.boxes, sequential.boxes);
    EXPECT_EQ(parallel.complete, sequential.complete);
    EXPECT_EQ(parallel.notBzip2, sequential.notBzip2);
    EXPECT_EQ(parallel.unexpected, sequential.unexpected);
    EXPECT_EQ(parallel.serverText, sequential.serverText);
    EXPECT_EQ(parallel.mismatches, sequential.mismatches);
    if (parallel.complete) {
        EXPECT_EQ(parallel.taken, sequential.taken);
        EXPECT_EQ(parallel.bytes, sequential.bytes);
    }
    EXPECT_EQ(parallel.file, sequential.file);
    EXPECT_EQ(parallel.started, sequential.started);
    EXPECT_FALSE(parallel.leftovers);
    EXPECT_FALSE(sequential.leftovers);
}

}  // namespace

TEST(FileReceiverBlocks, AnswersReceivedAsTheSequentialReceiverReceivesThem) {
    const std::string content = wordText(800000, 21);
    const std::string stream = bzip2Compress(content, 1);
    const std::vector<Boundary> real = bruteForce(stream);
    ASSERT_GE(real.size(), 9u);
    const std::uint64_t end = real.back().bit;
    struct Case {
        const char* name;
        std::string answer;
        std::string listed;  // the content the entry's digest describes
    };
    std::string randomisedContent;
    const std::string randomised = randomisedBzip2(wordText(300000, 22), randomisedContent);
    const auto flipped = [&](std::uint64_t bit) {
        EXPECT_LT(bit / 8, stream.size());
        std::string s = stream;
        flipBit(s, bit);
        return s;
    };
    const std::vector<Case> cases = {
        {"whole stream", stream, content},
        {"other content than listed", stream, content + "!"},
        {"data after the stream", stream + "<html>Notice</html>", content},
        {"cut short", stream.substr(0, stream.size() / 2), content},
        {"cut short after the end magic", stream.substr(0, stream.size() - 3), content},
        {"the server's text", "Missing big.pak.bz2", content},
        {"an error page", "<html><body>502 Bad Gateway</body></html>", content},
        {"bzip2 header, then text", "BZh9Missing", content},
        {"damaged first block", flipped(real[0].bit + 5000), content},
        {"damaged middle block", flipped(real[4].bit + (real[5].bit - real[4].bit) / 2), content},
        {"damaged last block",
         flipped(real[real.size() - 2].bit + (end - real[real.size() - 2].bit) / 2), content},
        {"damaged block CRC", flipped(real[3].bit + 60), content},
        {"damaged block magic", flipped(real[6].bit + 10), content},
        {"damaged combined CRC", flipped(end + 70), content},
        // The fast block decoder leaves such a block to libbz2, which decodes it whole.
        {"a randomised block", randomised, randomisedContent},
    };
    for (const Case& c : cases) {
        const File entry = largeEntry(c.listed);
        for (const std::size_t piece : {std::size_t{16384}, std::size_t{4093}, std::size_t{1}}) {
            if (piece == 1 && c.answer.size() > 300000) {
                continue;
            }
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            const Received sequential = receive(entry, c.answer, piece, false);
            const Received parallel = receive(entry, c.answer, piece, true);
            expectSame(parallel, sequential);
        }
    }
    // A damaged end-of-stream magic hides where the last block ends: the workers never see
    // that piece whole, so the answer reads as cut short. The sequential receiver reports the
    // decoder error at once. Either way the request fails and nothing is written.
    const std::string answer = flipped(end + 20);
    const Received sequential = receive(largeEntry(content), answer, 16384, false);
    const Received parallel = receive(largeEntry(content), answer, 16384, true);
    EXPECT_EQ(sequential.boxes.size(), 1u);
    EXPECT_TRUE(parallel.boxes.empty());
    EXPECT_FALSE(parallel.complete);
    EXPECT_FALSE(sequential.complete);
    EXPECT_FALSE(parallel.file.has_value());
    EXPECT_FALSE(parallel.leftovers);
}

TEST(FileReceiverBlocks, FailuresOfTheTargetFileAndAnEndMidStreamLeaveNothingBehind) {
    const std::string content = wordText(600000, 31);
    const std::string stream = bzip2Compress(content, 1);
    // A box as the receiver here records it: a long text by its length and digest.
    const auto box = [](const std::string& text) {
        return "Unable to download...: " +
               (text.size() > 60 ? std::to_string(text.size()) + " bytes, md5 " + md5Hex(text)
                                 : text);
    };
    // The target's folder does not exist: the first open fails with the same box, in words.
    {
        const File entry = largeEntry(content, "missing/big.pak");
        const Received sequential = receive(entry, stream, 16384, false);
        const Received parallel = receive(entry, stream, 16384, true);
        expectSame(parallel, sequential);
        ASSERT_EQ(parallel.boxes.size(), 1u);
        EXPECT_EQ(parallel.boxes[0], box("missing/big.pak could not be written: " +
                                         std::string(std::strerror(ENOENT)) + "."));
    }
    // Writing fails (a file size limit): the write failure's box names the file and the error.
    {
        struct rlimit old {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit low = old;
        low.rlim_cur = 300000;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &low), 0);
        const Received sequential = receive(largeEntry(content), stream, 16384, false);
        const Received parallel = receive(largeEntry(content), stream, 16384, true);
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        for (const Received* r : {&sequential, &parallel}) {
            ASSERT_EQ(r->boxes.size(), 1u);
            EXPECT_EQ(
                r->boxes[0],
                box("big.pak could not be written: " + std::string(std::strerror(EFBIG)) + "."));
            EXPECT_EQ(r->taken.back(), 0u);
            EXPECT_FALSE(r->file.has_value());
            EXPECT_FALSE(r->leftovers);
        }
    }
    // A receiver that goes away in the middle of a stream stops its workers and removes its
    // temporary file.
    {
        TempDir dir("quarnel-receive");
        {
            ReceiverRig rx(dir.path());
            PlanList plan = {largeEntry(content)};
            rx.receiver.startStep();
            rx.receiver.begin(&plan, 0, 1, QString(), true);
            ASSERT_EQ(rx.receiver.receive(stream.data(), stream.size() / 2), stream.size() / 2);
        }
        EXPECT_TRUE(fs::is_empty(dir.path()));
    }
}
