/*
 * Maps a stored plan into memory, checks the whole of it in one front-to-back pass, then answers
 * from the mapped bytes. open() walks the body with a Cursor in its fixed order: key, newest
 * stamp, launcher record and libs, pack names, record count, records, paths. entry(), file() and
 * plan() lean on those checks and test no bounds themselves, so an index must be below size(). The
 * folders in runs() and the path of an Entry point into the mapping and must not outlive it.
 */
#include "engine/record/KeptPlanView.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cstring>
#include <string>

#include "common/ManifestPath.h"
#include "common/UniqueFd.h"
#include "engine/manifest/PackPlace.h"
#include "engine/memory/HugePages.h"
#include "engine/record/KeptPlanFormat.h"
#include "engine/record/SharedPaths.h"

namespace quarnel {

using keptplan::Record;

namespace {

// Reads the body front to back; once a read falls short, every later one fails too.
class Cursor {
  public:
    explicit Cursor(std::string_view body) : rest_(body) {}

    template <typename T>
    bool get(T& value) {
        if (rest_.size() < sizeof value) {
            return false;
        }
        std::memcpy(&value, rest_.data(), sizeof value);
        rest_.remove_prefix(sizeof value);
        return true;
    }
    bool getText(std::string& text) {
        std::uint32_t length = 0;
        // A text is a 4-byte length and then that many bytes; a length larger than what is left is
        // refused before anything is copied.
        if (!get(length) || rest_.size() < length) {
            return false;
        }
        text.assign(rest_.substr(0, length));
        rest_.remove_prefix(length);
        return true;
    }
    // The next `length` bytes; nothing past the end.
    std::optional<std::string_view> take(std::size_t length) {
        if (rest_.size() < length) {
            return std::nullopt;
        }
        const std::string_view out = rest_.substr(0, length);
        rest_.remove_prefix(length);
        return out;
    }
    std::size_t left() const { return rest_.size(); }

  private:
    std::string_view rest_;
};

// The part of a list path before its last separator; "" when it has none.
std::string_view folderOf(std::string_view path) {
    // Either slash ends a folder: "data/maps/a.bin" gives "data/maps", while "a.bin" gives "".
    for (std::size_t i = path.size(); i > 0; --i) {
        if (path[i - 1] == '/' || path[i - 1] == '\\') {
            return path.substr(0, i - 1);
        }
    }
    return {};
}

// Copies the record out, because the records follow texts of varying length and may start at an
// address not aligned for a Record.
Record recordAt(const char* records, std::size_t index) {
    Record r{};
    std::memcpy(&r, records + index * sizeof(Record), sizeof r);
    return r;
}

File fileOf(const Record& r, std::string_view path, SharedPaths* paths,
            const std::vector<QString>& packs) {
    File entry;
    entry.critical = r.critical != 0;
    entry.once = r.once != 0;
    entry.path = paths ? paths->make(path)
                       : QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
    entry.hash = r.hash;
    entry.size = r.size;
    entry.timestamp = r.timestamp;
    entry.length = r.length;
    entry.zstdSize = r.zstdSize;
    // Pack numbers start at 1 and 0 means no pack. With two packs, 2 picks packs[1], while 3
    // leaves the entry without a pack.
    if (r.pack != 0 && r.pack <= packs.size() && r.packOffset >= 0 && entry.size > 0) {
        entry.pack = packs[r.pack - 1];
        entry.packOffset = r.packOffset;
    }
    return entry;
}

}  // namespace

double KeptPlanView::Entry::timestampValue() const {
    return std::bit_cast<double>(timestamp);
}

std::optional<KeptPlanView> KeptPlanView::open(const QString& file, const KeptPlanKey& expected) {
    using namespace keptplan;
    const UniqueFd in(::open(file.toStdString().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat st {};
    // The checks use the opened descriptor, so they hold for the very file that is mapped. The
    // lower size bound also keeps the preamble cut below within the text.
    if (!in.valid() || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size < static_cast<off_t>(preamble) || st.st_size > maxPlanBytes) {
        return std::nullopt;
    }
    KeptPlanView view;
    // Mapped rather than read: the pages are the page cache's own, no copy and no fresh memory;
    // all of them at once, since all are read right away.
    if (!view.map_.map(in.get(), static_cast<std::size_t>(st.st_size), false, true)) {
        return std::nullopt;
    }
    const std::string_view text(view.map_.data(), view.map_.size());
    if (!text.starts_with(head)) {
        return std::nullopt;
    }
    std::uint32_t mark = 0;
    std::uint64_t bodyLength = 0;
    std::uint64_t check = 0;
    std::memcpy(&mark, text.data() + head.size(), 4);
    std::memcpy(&bodyLength, text.data() + head.size() + 4, 8);
    std::memcpy(&check, text.data() + head.size() + 12, 8);
    const std::string_view body = text.substr(preamble);
    // The numbers are copied in the machine's own byte order, so a file from a machine of the
    // other order fails on the mark. The check over the body runs last, once the cheap comparisons
    // have passed.
    if (mark != orderMark || bodyLength != body.size() || check != checkOf(body)) {
        return std::nullopt;
    }
    Cursor at(body);
    std::uint64_t newestBits = 0;
    std::uint8_t hasNewest = 0;
    Record selfRecord{};
    std::string libs;
    std::uint64_t count = 0;
    // The reads run left to right and must keep this order. The key is compared last, when all its
    // fields are filled.
    if (!at.getText(view.key_.address) || !at.getText(view.key_.validators.etag) ||
        !at.getText(view.key_.validators.lastModified) || !at.getText(view.key_.listKey) ||
        !at.get(hasNewest) || !at.get(newestBits) || !at.get(selfRecord) || !at.getText(libs) ||
        view.key_ != expected) {
        return std::nullopt;
    }
    std::uint32_t packCount = 0;
    // Each name takes at least its 4-byte length, so 40 bytes left allow at most 10 names; a
    // larger count is refused before the loop.
    if (!at.get(packCount) || packCount > at.left() / 4) {
        return std::nullopt;
    }
    for (std::uint32_t k = 0; k < packCount; ++k) {
        std::string name;
        if (!at.getText(name) || !isPackPath(name)) {
            return std::nullopt;
        }
        view.packs_.push_back(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    }
    // Dividing what is left, rather than multiplying the count, keeps a huge count from
    // overflowing; the product taken below then fits.
    if (!at.get(count) || count > at.left() / sizeof(Record)) {
        return std::nullopt;
    }
    // The flag tells a missing stamp from a stored 0.0; the bits take up their place in the body
    // either way.
    if (hasNewest != 0) {
        view.newest_ = std::bit_cast<double>(newestBits);
    }
    const std::optional<std::string_view> records = at.take(count * sizeof(Record));
    if (!records) {
        return std::nullopt;
    }
    view.count_ = count;
    view.records_ = records->data();
    view.paths_ = records->data() + records->size();
    // Measured before the launcher's path is taken, so that path is included and all path offsets
    // count from its first byte.
    view.pathBytes_ = at.left();
    const std::optional<std::string_view> selfPath = at.take(selfRecord.pathLength);
    if (!selfPath || selfRecord.pathOffset != 0) {
        return std::nullopt;
    }
    // An empty path means the list has no launcher entry: self_ keeps its defaults and libs is
    // dropped.
    if (!selfPath->empty()) {
        if (!isSafeManifestPathUtf8(*selfPath) ||
            (!libs.empty() && !isSafeManifestPathUtf8(libs))) {
            return std::nullopt;
        }
        view.self_ = fileOf(selfRecord, *selfPath, nullptr, {});
        view.self_.libs = QString::fromUtf8(libs.data(), static_cast<qsizetype>(libs.size()));
    }
    // The paths follow one another in the records' order, each where its record says.
    for (std::uint64_t i = 0; i < count; ++i) {
        const Record r = recordAt(view.records_, i);
        // The bytes taken so far: with 30 path bytes and 18 left, the next record must say 12.
        // This rules out gaps and overlaps, and lets later reads use pathOffset directly.
        const std::size_t offset = view.pathBytes_ - at.left();
        const std::optional<std::string_view> path = at.take(r.pathLength);
        if (!path || r.pathOffset != offset || !isSafeManifestPathUtf8(*path)) {
            return std::nullopt;
        }
        const std::string_view folder = folderOf(*path);
        // Only the last run is compared. Paths a/x, a/y, b/z give a as [0, 2) and b as [2, 3);
        // another a/ path after them would open a third run.
        if (view.runs_.empty() || view.runs_.back().folder != folder) {
            view.runs_.push_back(Run{folder, static_cast<std::uint32_t>(i), 0});
        }
        view.runs_.back().end = static_cast<std::uint32_t>(i + 1);
    }
    if (at.left() != 0) {
        return std::nullopt;
    }
    return view;
}

KeptPlanView::Entry KeptPlanView::entry(std::size_t index) const {
    const Record r = recordAt(records_, index);
    Entry e;
    e.critical = r.critical != 0;
    e.once = r.once != 0;
    e.path = std::string_view(paths_ + r.pathOffset, r.pathLength);
    e.hash = r.hash;
    e.size = r.size;
    e.timestamp = r.timestamp;
    e.length = r.length;
    return e;
}

File KeptPlanView::file(std::size_t index) const {
    const Record r = recordAt(records_, index);
    return fileOf(r, std::string_view(paths_ + r.pathOffset, r.pathLength), nullptr, packs_);
}

KeptPlan KeptPlanView::plan() const {
    KeptPlan plan;
    plan.key = key_;
    plan.newest = newest_;
    plan.self = self_;
    const std::size_t count = size();
    // pathBytes_ counts the launcher's path too, so the block has at least the room the entries'
    // ASCII paths need.
    SharedPaths paths(pathBytes_, count);
    plan.set.reserve(count);
    // The advice comes after reserve, when the buffer exists, and before the entries first touch
    // its pages. The reserved room also keeps push_back from moving to another buffer.
    adviseHugePages(plan.set.data(), plan.set.capacity() * sizeof(File));
    for (std::size_t i = 0; i < count; ++i) {
        const Record r = recordAt(records_, i);
        plan.set.push_back(
            fileOf(r, std::string_view(paths_ + r.pathOffset, r.pathLength), &paths, packs_));
    }
    return plan;
}

}  // namespace quarnel
