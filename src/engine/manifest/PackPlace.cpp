/*
 * Decides whether an entry gets a pack: readPackPlace checks the pack and offset texts before it
 * stores either, and keeps the last accepted pack in `last`, so a run of entries from one pack is
 * converted and checked once.
 */
#include "engine/manifest/PackPlace.h"

#include "common/ManifestFormat.h"
#include "common/ManifestPath.h"

namespace quarnel {

namespace {

// Plain decimal digits, at most 18 of them; -1 for anything else.
std::int64_t offsetOf(std::string_view text) {
    // -1 can stand for failure because no accepted text gives a negative number.
    if (text.empty() || text.size() > 18) {
        return -1;
    }
    std::int64_t number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return -1;
        }
        number = number * 10 + (c - '0');
    }
    return number;
}

}  // namespace

bool isPackPath(std::string_view pack) {
    return pack.size() <= 1024 && pack.ends_with(manifest::packSuffix) &&
           pack.find('\\') == std::string_view::npos && isSafeManifestPathUtf8(pack);
}

void readPackPlace(std::string_view pack, std::string_view offset, File& entry, LastPack& last) {
    entry.pack.clear();
    entry.packOffset = 0;
    if (pack.empty() || entry.size <= 0 || !pack.ends_with(manifest::packSuffix) ||
        pack.size() > 1024) {
        return;
    }
    const std::int64_t at = offsetOf(offset);
    if (at < 0) {
        return;
    }
    // An empty text marks a `last` that holds no pack yet.
    if (last.bytes != pack || last.text.isEmpty()) {
        const QString text = QString::fromUtf8(pack.data(), static_cast<qsizetype>(pack.size()));
        // Invalid UTF-8 turns into replacement characters, so converting back gives other bytes.
        if (text.toUtf8() != QByteArrayView(pack.data(), static_cast<qsizetype>(pack.size())) ||
            !isPackPath(pack)) {
            return;
        }
        last.bytes = pack;
        last.text = text;
    }
    entry.pack = last.text;
    entry.packOffset = at;
}

}  // namespace quarnel
