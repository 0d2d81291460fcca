#include "engine/record/KeptPlan.h"

#include <fcntl.h>
#include <unistd.h>
#include <QDir>
#include <QFileInfo>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>

#include "common/ManifestPath.h"
#include "common/StoredStamp.h"
#include "common/UniqueFd.h"
#include "engine/memory/HugePages.h"
#include "engine/record/SharedPaths.h"
#include "engine/record/WholeFile.h"

namespace quarnel {

namespace {

constexpr std::string_view head = "quarnel-kept-plan 1\n";
constexpr char fileName[] = "quarnel-plan.kept";
constexpr std::uint32_t orderMark = 0x01020304;
// The plan of the largest list the engine accepts is smaller than the list.
constexpr off_t maxPlanBytes = 65LL * 1024 * 1024;
// The order mark, the body's length and its check.
constexpr std::size_t preamble = head.size() + 4 + 8 + 8;

// One entry's fixed part.
struct Record {
    std::uint8_t critical;
    std::uint8_t once;
    std::uint16_t unused;
    std::uint32_t pathLength;
    Md5Digest hash;
    std::int64_t size;
    std::uint64_t timestamp;
    std::int64_t length;
};
static_assert(sizeof(Record) == 48);

std::uint64_t checkOf(std::string_view body) {
    return std::hash<std::string_view>{}(body);
}

template <typename T>
void put(std::string& out, const T& value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void putText(std::string& out, std::string_view text) {
    put(out, static_cast<std::uint32_t>(text.size()));
    out.append(text);
}

Record recordOf(const File& entry, std::uint32_t pathLength) {
    Record r{};
    r.critical = entry.critical ? 1 : 0;
    r.once = entry.once ? 1 : 0;
    r.pathLength = pathLength;
    r.hash = entry.hash;
    r.size = entry.size;
    r.timestamp = entry.timestamp;
    r.length = entry.length;
    return r;
}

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

File entryOf(const Record& r, std::string_view path, SharedPaths& paths) {
    File entry;
    entry.critical = r.critical != 0;
    entry.once = r.once != 0;
    entry.path = paths.make(path);
    entry.hash = r.hash;
    entry.size = r.size;
    entry.timestamp = r.timestamp;
    entry.length = r.length;
    return entry;
}

}  // namespace

std::optional<KeptPlan> KeptPlan::read(const QString& file, const KeptPlanKey& expected) {
    const UniqueFd in(::open(file.toStdString().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    std::string text;
    if (!in.valid() || !readWholeFile(in.get(), text, maxPlanBytes) || text.size() < preamble ||
        !std::string_view(text).starts_with(head)) {
        return std::nullopt;
    }
    std::uint32_t mark = 0;
    std::uint64_t bodyLength = 0;
    std::uint64_t check = 0;
    std::memcpy(&mark, text.data() + head.size(), 4);
    std::memcpy(&bodyLength, text.data() + head.size() + 4, 8);
    std::memcpy(&check, text.data() + head.size() + 12, 8);
    const std::string_view body = std::string_view(text).substr(preamble);
    if (mark != orderMark || bodyLength != body.size() || check != checkOf(body)) {
        return std::nullopt;
    }
    Cursor at(body);
    KeptPlan plan;
    std::uint64_t newestBits = 0;
    std::uint8_t hasNewest = 0;
    Record selfRecord{};
    std::string libs;
    std::uint64_t count = 0;
    if (!at.getText(plan.key.address) || !at.getText(plan.key.validators.etag) ||
        !at.getText(plan.key.validators.lastModified) || !at.getText(plan.key.listKey) ||
        !at.get(hasNewest) || !at.get(newestBits) || !at.get(selfRecord) || !at.getText(libs) ||
        !at.get(count) || plan.key != expected || count > at.left() / sizeof(Record)) {
        return std::nullopt;
    }
    if (hasNewest != 0) {
        plan.newest = std::bit_cast<double>(newestBits);
    }
    const std::optional<std::string_view> records = at.take(count * sizeof(Record));
    // What is left is the paths: they share one allocation.
    SharedPaths paths(at.left(), count + 1);
    const std::optional<std::string_view> selfPath = at.take(selfRecord.pathLength);
    if (!records || !selfPath) {
        return std::nullopt;
    }
    if (!selfPath->empty()) {
        plan.self = entryOf(selfRecord, *selfPath, paths);
        plan.self.libs = QString::fromUtf8(libs.data(), static_cast<qsizetype>(libs.size()));
        if (!isSafeManifestPath(plan.self.path) ||
            (!plan.self.libs.isEmpty() && !isSafeManifestPath(plan.self.libs))) {
            return std::nullopt;
        }
    }
    plan.set.reserve(count);
    adviseHugePages(plan.set.data(), plan.set.capacity() * sizeof(File));
    for (std::uint64_t i = 0; i < count; ++i) {
        Record r{};
        std::memcpy(&r, records->data() + i * sizeof(Record), sizeof r);
        const std::optional<std::string_view> path = at.take(r.pathLength);
        if (!path) {
            return std::nullopt;
        }
        plan.set.push_back(entryOf(r, *path, paths));
        if (!isSafeManifestPath(plan.set.back().path)) {
            return std::nullopt;
        }
    }
    if (at.left() != 0) {
        return std::nullopt;
    }
    return plan;
}

bool KeptPlan::write(const QString& file, const KeptPlanKey& key, std::optional<double> newest,
                     const FileSet& set, const File& self) {
    std::string body;
    putText(body, key.address);
    putText(body, key.validators.etag);
    putText(body, key.validators.lastModified);
    putText(body, key.listKey);
    put(body, static_cast<std::uint8_t>(newest ? 1 : 0));
    put(body, std::bit_cast<std::uint64_t>(newest.value_or(0.0)));
    const QByteArray selfPath = self.path.toUtf8();
    put(body, recordOf(self, static_cast<std::uint32_t>(selfPath.size())));
    putText(body, self.libs.toUtf8().toStdString());
    put(body, static_cast<std::uint64_t>(set.size()));
    std::string paths(selfPath.constData(), static_cast<std::size_t>(selfPath.size()));
    for (const File& entry : set) {
        const QByteArray path = entry.path.toUtf8();
        put(body, recordOf(entry, static_cast<std::uint32_t>(path.size())));
        paths.append(path.constData(), static_cast<std::size_t>(path.size()));
    }
    body += paths;

    std::string preface(head);
    put(preface, orderMark);
    put(preface, static_cast<std::uint64_t>(body.size()));
    put(preface, checkOf(body));
    return replaceWholeFile(file.toStdString(), {preface, body});
}

void KeptPlan::remove(const QString& file) {
    removeWholeFile(file.toStdString());
}

void KeptPlan::removeTemporary(const QString& file) {
    removeLeftoverPart(file.toStdString());
}

QString KeptPlan::pathFor(const QString& gameFolder, const QString& gameExe) {
    return QFileInfo(storedStampPath(gameFolder, gameExe))
        .dir()
        .filePath(QString::fromLatin1(fileName));
}

}  // namespace quarnel
