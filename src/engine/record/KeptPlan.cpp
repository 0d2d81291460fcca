/*
 * Packs the parsed update list into one binary body and writes it behind a preface with the body's
 * length and check. Packs are stored once and named by number, and paths are gathered in one block
 * at the end, so every entry has a record of fixed size. Reading is left to KeptPlanView, which
 * shares the layout through KeptPlanFormat.h; a change to the order or width of anything written
 * here must be matched there.
 */
#include "engine/record/KeptPlan.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

#include "common/StoredStamp.h"
#include "engine/record/KeptPlanFormat.h"
#include "engine/record/KeptPlanView.h"
#include "engine/record/WholeFile.h"

namespace quarnel {

namespace {

using keptplan::Record;

// Copies the value's bytes as they lie in memory, so the argument's type sets the width on disk.
// That is why the callers cast sizes to a fixed-width type first.
template <typename T>
void put(std::string& out, const T& value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void putText(std::string& out, std::string_view text) {
    put(out, static_cast<std::uint32_t>(text.size()));
    out.append(text);
}

Record recordOf(const File& entry, std::uint32_t pathLength, std::uint32_t pathOffset,
                std::uint32_t pack = 0) {
    // The braces zero the two unused fields as well, so the same input gives the same bytes and
    // the same check.
    Record r{};
    r.critical = entry.critical ? 1 : 0;
    r.once = entry.once ? 1 : 0;
    r.pathLength = pathLength;
    r.hash = entry.hash;
    r.size = entry.size;
    r.timestamp = entry.timestamp;
    r.length = entry.length;
    r.pathOffset = pathOffset;
    // A size that does not fit 32 bits is stored as 0 instead of being cut: 4294967295 is kept,
    // 4294967296 becomes 0.
    r.zstdSize = entry.zstdSize > 0 && entry.zstdSize <= 0xffffffffLL
                     ? static_cast<std::uint32_t>(entry.zstdSize)
                     : 0;
    r.pack = pack;
    r.packOffset = pack != 0 ? entry.packOffset : 0;
    return r;
}

}  // namespace

std::optional<KeptPlan> KeptPlan::read(const QString& file, const KeptPlanKey& expected) {
    const std::optional<KeptPlanView> view = KeptPlanView::open(file, expected);
    if (!view) {
        return std::nullopt;
    }
    return view->plan();
}

bool KeptPlan::write(const QString& file, const KeptPlanKey& key, std::optional<double> newest,
                     const FileSet& set, const File& self) {
    std::string body;
    putText(body, key.address);
    putText(body, key.validators.etag);
    putText(body, key.validators.lastModified);
    putText(body, key.listKey);
    // The flag tells a missing timestamp from a real 0.0; the value is written either way, so what
    // follows keeps its place.
    put(body, static_cast<std::uint8_t>(newest ? 1 : 0));
    put(body, std::bit_cast<std::uint64_t>(newest.value_or(0.0)));
    const QByteArray selfPath = self.path.toUtf8();
    put(body, recordOf(self, static_cast<std::uint32_t>(selfPath.size()), 0));
    putText(body, self.libs.toUtf8().toStdString());
    // The pack names, once each; entries name theirs by number.
    QHash<QString, std::uint32_t> packs;
    std::vector<std::uint32_t> packOf(set.size(), 0);
    std::string names;
    for (std::size_t i = 0; i < set.size(); ++i) {
        if (set[i].pack.isEmpty()) {
            continue;
        }
        auto found = packs.find(set[i].pack);
        if (found == packs.end()) {
            // The size is taken before the insert, so the first pack gets 1 and the next 2,
            // matching their order in `names`. 0 stays free for entries without a pack.
            found = packs.insert(set[i].pack, static_cast<std::uint32_t>(packs.size() + 1));
            putText(names, set[i].pack.toUtf8().toStdString());
        }
        packOf[i] = found.value();
    }
    put(body, static_cast<std::uint32_t>(packs.size()));
    body += names;
    put(body, static_cast<std::uint64_t>(set.size()));
    // The launcher's own path opens the block, hence its offset of 0 above. If it takes 12 bytes
    // and the first entry's path 7, the entries begin at 12 and 19.
    std::string paths(selfPath.constData(), static_cast<std::size_t>(selfPath.size()));
    for (std::size_t i = 0; i < set.size(); ++i) {
        const File& entry = set[i];
        const QByteArray path = entry.path.toUtf8();
        // The offset is read from `paths` before this entry's path is appended; the other way
        // round it would point past the path.
        put(body, recordOf(entry, static_cast<std::uint32_t>(path.size()),
                           static_cast<std::uint32_t>(paths.size()), packOf[i]));
        paths.append(path.constData(), static_cast<std::size_t>(path.size()));
    }
    body += paths;

    // The preface is built last because it needs the finished body's length and check.
    std::string preface(keptplan::head);
    put(preface, keptplan::orderMark);
    put(preface, static_cast<std::uint64_t>(body.size()));
    put(preface, keptplan::checkOf(body));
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
        .filePath(QString::fromLatin1(keptplan::fileName));
}

}  // namespace quarnel
