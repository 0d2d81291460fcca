/*
 * Checks a published server folder against its own files.xml and gathers what is wrong in a
 * VerifyReport. verifyServer reads the list once and hands those same bytes to the signature and
 * gzip checks, while the parsed document feeds the checks of entries, mirror list and patches.
 * Entries run as tasks on a worker pool, and a large stream also has its blocks decoded on that
 * pool. Each task writes to its own problem list, and these are joined in list order afterwards. A
 * missing or unparsable files.xml ends the run early, since the other checks build on it.
 */
#include "publish/VerifyServer.h"

#include <bzlib.h>
#include <fcntl.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <memory>
#include <numeric>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "common/ManifestFormat.h"
#include "common/ManifestWriter.h"
#include "common/Md5.h"
#include "common/UniqueFd.h"
#include "engine/memory/MappedRegion.h"
#include "pool/WorkerPool.h"
#include "publish/GamePath.h"
#include "publish/GzipList.h"
#include "publish/PackWriter.h"
#include "publish/PublishError.h"
#include "publish/SignManifest.h"
#include "publish/bzip2/BlockDigest.h"
#include "publish/patch/verifyPatches.h"
#include "publish/zstd/verifyZstd.h"
#include "signing/ManifestSignature.h"

namespace quarnel {

namespace fs = std::filesystem;

namespace {

// Ends a started decompression (the stream itself lives on the stack).
struct DecompressEnd {
    void operator()(bz_stream* s) const { BZ2_bzDecompressEnd(s); }
};

// The MD5 of the content of the .bz2 file, or a reason why it is not one whole stream.
std::optional<Md5Digest> contentDigest(const fs::path& bz2, std::string& problem) {
    std::ifstream in(bz2, std::ios::binary);
    if (!in) {
        problem = "cannot read the .bz2 file";
        return std::nullopt;
    }
    // The zeroed struct leaves the allocator pointers null, which makes bzip2 use malloc and free.
    bz_stream stream{};
    if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) {
        problem = "cannot start bzip2";
        return std::nullopt;
    }
    // Takes over only once the init has succeeded; from here on each return ends the
    // decompression.
    const std::unique_ptr<bz_stream, DecompressEnd> s(&stream);
    Md5 md5;
    if (!md5.init()) {
        problem = "cannot start MD5";
        return std::nullopt;
    }
    // Fixed buffers of 1 MiB each keep memory use the same however large the file is.
    std::vector<char> input(1 << 20), output(1 << 20);
    int rc = BZ_OK;
    while (rc == BZ_OK) {
        // Refills only when bzip2 has used up its input. One block of input can fill the output
        // several times, and reading earlier would overwrite bytes not yet decoded.
        if (s->avail_in == 0) {
            in.read(input.data(), static_cast<std::streamsize>(input.size()));
            s->next_in = input.data();
            s->avail_in = static_cast<unsigned>(in.gcount());
            // Bzip2 still wants input but the file has none left: a cut-off stream, or an empty
            // file on the first round.
            if (s->avail_in == 0) {
                problem = "the .bz2 file ends before its stream does";
                return std::nullopt;
            }
        }
        s->next_out = output.data();
        s->avail_out = static_cast<unsigned>(output.size());
        rc = BZ2_bzDecompress(s.get());
        // avail_out is the room left over, so the difference is what this call produced: with 576
        // bytes left of 1048576, 1048000 are digested. The last call can produce content too, so
        // this comes before rc is looked at.
        md5.update(output.data(), output.size() - s->avail_out);
    }
    // Leaving the loop only means rc is no longer BZ_OK; BZ_STREAM_END alone says that the stream
    // is complete and its checksums matched.
    if (rc != BZ_STREAM_END) {
        problem = "the .bz2 file is damaged (bzip2 error " + std::to_string(rc) + ")";
        return std::nullopt;
    }
    // Bytes after the stream can sit in two places: already in the input buffer, or still unread
    // in the file. Both have to be empty.
    if (s->avail_in != 0 || in.peek() != std::char_traits<char>::eof()) {
        problem = "the .bz2 file holds more than one stream";
        return std::nullopt;
    }
    Md5Digest digest{};
    if (!md5.final(digest)) {
        problem = "cannot finish MD5";
        return std::nullopt;
    }
    return digest;
}

// A stream of this many bytes or more (two blocks or so) is decoded block by block on the pool
// as well: a large file would otherwise be checked on one thread while the others are idle.
constexpr std::uint64_t blockParallelBytes = 1u << 20;

// The MD5 of the content when the .bz2 file is plainly one intact stream, its blocks decoded on
// `pool`; nothing otherwise (contentDigest then decodes it and says what is wrong).
std::optional<Md5Digest> blockDigest(const fs::path& bz2, std::uint64_t size, WorkerPool& pool) {
    const UniqueFd fd(::open(bz2.c_str(), O_RDONLY | O_CLOEXEC));
    MappedRegion region;
    // The mapping must be as long as the size checkEntry has compared with the list; if not, this
    // way is given up and the file is decoded serially.
    if (!fd || !region.map(fd.get(), static_cast<std::size_t>(size), false, true) ||
        region.size() != size) {
        return std::nullopt;
    }
    try {
        return blockParallelDigest(reinterpret_cast<const unsigned char*>(region.data()),
                                   region.size(), pool);
    } catch (const std::bad_alloc&) {
        // Running out of memory here says nothing about the file, so it counts as no answer and
        // contentDigest, with its two fixed buffers, decides.
        return std::nullopt;
    }
}

// Where the list announces content-named copies, a file fetched whole must have its copy under
// objects/ with the bytes of its .bz2 (a hard link, or a copy of the same bytes).
std::optional<std::string> copyProblem(const fs::path& serverDir, pugi::xml_node node,
                                       const fs::path& bz2, uint64_t size,
                                       const std::string& digest) {
    // The folder is an attribute of the entry's parent. A missing attribute reads as "", which
    // means that no copies are announced.
    const std::string_view folder = node.parent().attribute(manifest::objectsAttribute).value();
    // A file of exactly wholeFetchSize bytes needs no copy yet; one byte more does.
    if (folder.empty() || size <= static_cast<uint64_t>(manifest::wholeFetchSize)) {
        return std::nullopt;
    }
    // The name carries the digest of the unpacked content, not of the .bz2 bytes. Folder and
    // digest are joined as they stand, so the folder has to bring its own trailing slash.
    const std::string name = std::string(folder) + digest + ".bz2";
    const fs::path copy = serverDir / fs::path(name);
    std::error_code ec;
    if (!fs::is_regular_file(copy, ec)) {
        return "its content-named copy " + name + " is missing";
    }
    // A hard link is the same file as the .bz2, so there is nothing to compare.
    if (fs::equivalent(copy, bz2, ec)) {
        return std::nullopt;
    }
    // On an error file_size gives the largest possible value, which differs from `size` and is
    // reported as well.
    if (fs::file_size(copy, ec) != size) {
        return "its content-named copy " + name + " is not its .bz2 file";
    }
    std::ifstream a(bz2, std::ios::binary);
    std::ifstream b(copy, std::ios::binary);
    std::vector<char> x(1 << 20);
    std::vector<char> y(1 << 20);
    // Both files have the same length here, so they run out in the same round. A length that is an
    // exact multiple of 1 MiB takes one more round, in which both read 0 bytes.
    while (a && b) {
        a.read(x.data(), static_cast<std::streamsize>(x.size()));
        b.read(y.data(), static_cast<std::streamsize>(y.size()));
        if (a.gcount() != b.gcount() || !std::equal(x.begin(), x.begin() + a.gcount(), y.begin())) {
            return "its content-named copy " + name + " is not its .bz2 file";
        }
    }
    return std::nullopt;
}

// Checks one entry; what is wrong goes to `problems`. Reads the document only, so entries are
// checked side by side.
void checkEntry(const fs::path& serverDir, pugi::xml_node node, WorkerPool& pool,
                std::vector<std::string>& problems) {
    const std::string path = node.attribute(manifest::pathAttribute).value();
    auto fail = [&](const std::string& what) {
        problems.push_back((path.empty() ? std::string("(no path)") : path) + ": " + what);
    };
    // Has to come before the path is joined to the server folder: an entry with a refused path
    // causes no file access at all.
    if (auto why = gamePathProblem(path)) {
        fail(*why);
        return;
    }
    const fs::path bz2 = serverDir / fs::path(path + ".bz2");
    std::error_code ec;
    if (!fs::is_regular_file(bz2, ec)) {
        fail("its .bz2 file is missing");
        return;
    }
    const std::string listedSize = node.attribute(manifest::sizeAttribute).value();
    const uint64_t size = fs::file_size(bz2, ec);
    // The sizes are compared as text, so the list must spell the number plainly: "0512" does not
    // match a file of 512 bytes.
    if (ec || std::to_string(size) != listedSize) {
        fail("its .bz2 file has " + std::to_string(size) + " bytes, files.xml lists " + listedSize);
        return;
    }
    std::string problem;
    std::optional<Md5Digest> digest;
    // blockDigest gives a digest or nothing, never a reason. Whenever it gives nothing,
    // contentDigest starts over from the first byte and fills in `problem`.
    if (size >= blockParallelBytes) {
        digest = blockDigest(bz2, size, pool);
    }
    if (!digest) {
        digest = contentDigest(bz2, problem);
    }
    if (!digest) {
        fail(problem);
        return;
    }
    const std::string listed = node.attribute(manifest::hashAttribute).value();
    if (hashHex(*digest) != listed) {
        fail("its content has the digest " + hashHex(*digest) + ", files.xml lists " + listed);
        return;
    }
    // Up to here the first problem ended the check, because the later ones need a .bz2 known to
    // match the list. From here on they are independent, so one entry can report several.
    if (auto why = copyProblem(serverDir, node, bz2, size, listed)) {
        fail(*why);
    }
    // The attribute handle is false when the entry has no such attribute, which skips the check.
    // The same holds for zstd below.
    if (const pugi::xml_attribute pack = node.attribute(manifest::packAttribute)) {
        if (auto why = packPlaceProblem(serverDir, pack.value(),
                                        node.attribute(manifest::offsetAttribute).value(), bz2)) {
            fail(*why);
        }
    }
    if (const pugi::xml_attribute zstd = node.attribute(manifest::zstdAttribute)) {
        // The listed digest has just been matched against the .bz2 content, so the .zst is held to
        // the same content.
        if (auto why = zstdProblem(serverDir / fs::path(path + ".zst"), zstd.value(), listed,
                                   node.attribute(manifest::lengthAttribute).value())) {
            fail(*why);
        }
    }
}

// files.xml.gz, when present, must hold exactly files.xml: a web server sends it instead.
void checkCompressedList(const fs::path& serverDir, const std::string& list, VerifyReport& report) {
    std::ifstream in(serverDir / kCompressedListName, std::ios::binary);
    if (!in) {
        return;
    }
    const std::string packed(std::istreambuf_iterator<char>(in), {});
    const std::optional<std::string> content = gunzip(packed, list.size());
    if (!content) {
        report.problems.push_back(std::string(kCompressedListName) +
                                  ": not one gzip stream of files.xml");
    } else if (*content != list) {
        report.problems.push_back(std::string(kCompressedListName) +
                                  ": does not hold the bytes of files.xml");
    }
}

// `signedName` + ".sig", when present, must parse and each of its lines verify `bytes` (the
// exact bytes of `signedName`) with the key it names.
void checkSignatureOf(const fs::path& serverDir, const std::string& signedName,
                      const std::string& bytes, VerifyReport& report) {
    const std::string sigName = signedName + ".sig";
    const fs::path file = serverDir / sigName;
    std::error_code ec;
    // symlink_status does not follow links, so a dangling .sig link counts as present and is not
    // passed over as an unsigned file.
    if (!fs::exists(fs::symlink_status(file, ec))) {
        return;
    }
    std::ifstream in(file, std::ios::binary);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    std::string problem;
    const std::optional<ManifestSignature> signature = ManifestSignature::parse(text, &problem);
    if (!signature) {
        report.problems.push_back(sigName + ": " + problem);
        return;
    }
    // Goes on after a line that fails, so each bad signature gets its own problem.
    for (const ManifestSignature::Line& line : signature->lines) {
        const SignatureCheck check = checkManifestSignature(bytes, text, line.key);
        if (check != SignatureCheck::Valid) {
            report.problems.push_back(sigName + ": the signature of " + line.key.text() +
                                      " does not match " + signedName + " (" + describe(check) +
                                      ")");
        }
    }
}

void checkSignature(const fs::path& serverDir, const std::string& list, VerifyReport& report) {
    checkSignatureOf(serverDir, manifest::fileName, list, report);
}

// The mirror list the list's root names must be there, and signed where the list is (launchers
// that carry a key take only a signed one).
void checkMirrorList(const fs::path& serverDir, const pugi::xml_document& doc,
                     VerifyReport& report) {
    const std::string name = doc.document_element().attribute(manifest::mirrorsAttribute).value();
    if (name.empty()) {
        return;
    }
    // Compared before the name is used, so only the one fixed file name is ever joined to the
    // folder below.
    if (name != manifest::mirrorsFileName) {
        report.problems.push_back(std::string(manifest::fileName) +
                                  ": its root names the mirror list " + name +
                                  " (launchers ask only for " + manifest::mirrorsFileName + ")");
        return;
    }
    std::ifstream in(serverDir / name, std::ios::binary);
    if (!in) {
        report.problems.push_back(name + ": missing or unreadable, and files.xml names it");
        return;
    }
    const std::string text(std::istreambuf_iterator<char>(in), {});
    std::error_code ec;
    // checkSignatureOf accepts a missing .sig without a word, so the case of a signed list beside
    // an unsigned mirror list has to be caught here. When neither is signed, nothing is reported.
    if (fs::exists(fs::symlink_status(serverDir / kSignatureFileName, ec)) &&
        !fs::exists(fs::symlink_status(serverDir / (name + ".sig"), ec))) {
        report.problems.push_back(name +
                                  ".sig: missing beside a signed list (launchers that "
                                  "carry the key ignore an unsigned mirror list)");
        return;
    }
    checkSignatureOf(serverDir, name, text, report);
}

// Serves only to order the work; checkEntry compares the listed text itself. Text that is no
// number, or one too large for 64 bits, leaves 0 and sorts last, while "12x" counts as 12.
uint64_t listedSize(pugi::xml_node node) {
    const std::string_view text = node.attribute(manifest::sizeAttribute).value();
    uint64_t size = 0;
    std::from_chars(text.data(), text.data() + text.size(), size);
    return size;
}

// Checks every entry on a pool of `threads`, the largest streams first so that the last to end
// is a small one; the problems come out in the order of the list, as one thread would find
// them.
void checkEntries(const fs::path& serverDir, const std::vector<pugi::xml_node>& entries,
                  unsigned threads, std::vector<std::string>& problems) {
    // Positions are sorted instead of the entries, so that `entries`, `sizes` and `found` keep
    // sharing one index.
    std::vector<std::size_t> order(entries.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::vector<uint64_t> sizes(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        sizes[i] = listedSize(entries[i]);
    }
    // Listed sizes 10, 500 and 40 give the order 1, 2, 0. Entries of equal size stay in list
    // order.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return sizes[a] > sizes[b]; });
    // One slot per entry, made before the tasks start and not resized while they run: each task
    // writes to its own slot, so no lock is needed.
    std::vector<std::vector<std::string>> found(entries.size());
    // Declared before the group, so the group is destroyed first and the pool outlives it.
    WorkerPool pool(threads ? threads : WorkerPool::defaultBudget());
    TaskGroup group(pool);
    for (const std::size_t i : order) {
        // `i` is copied because it changes with each round of the loop; the rest is captured by
        // reference and has to live until wait() returns. The pool is passed on so that a task can
        // spread the blocks of a large stream over it.
        group.run([&, i] { checkEntry(serverDir, entries[i], pool, found[i]); });
    }
    // `found` may be read only after this, when no task writes to it any more.
    group.wait();
    for (std::vector<std::string>& entryProblems : found) {
        std::move(entryProblems.begin(), entryProblems.end(), std::back_inserter(problems));
    }
}

}  // namespace

VerifyReport verifyServer(const fs::path& serverDir, unsigned threads) {
    std::error_code ec;
    if (!fs::is_directory(serverDir, ec)) {
        throw PublishError("the server folder " + serverDir.string() + " is not a folder");
    }
    VerifyReport report;
    const fs::path listFile = serverDir / manifest::fileName;
    std::ifstream in(listFile, std::ios::binary);
    if (!in) {
        report.problems.push_back(std::string(manifest::fileName) + ": missing or unreadable");
        return report;
    }
    // load_buffer parses a copy of its own, so `list` keeps the exact bytes of the file, which the
    // signature and gzip checks need.
    const std::string list(std::istreambuf_iterator<char>(in), {});
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_buffer(list.data(), list.size());
    if (!parsed) {
        report.problems.push_back(std::string(manifest::fileName) + ": not readable XML (" +
                                  parsed.description() + ")");
        return report;
    }
    std::vector<pugi::xml_node> entries;
    for (pugi::xml_node node : doc.document_element().children()) {
        // Children that are not elements, such as text, are neither checked nor counted.
        if (node.type() == pugi::node_element) {
            // A node is only a handle into `doc`, so the document has to outlive the entries and
            // the tasks that read them.
            entries.push_back(node);
        }
    }
    report.entries = entries.size();
    checkEntries(serverDir, entries, threads, report.problems);
    checkSignature(serverDir, list, report);
    checkMirrorList(serverDir, doc, report);
    verifyPatches(serverDir, doc, report.problems);
    checkCompressedList(serverDir, list, report);
    return report;
}

}  // namespace quarnel
