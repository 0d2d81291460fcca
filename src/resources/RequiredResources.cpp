/*
 * Builds the fixed lists of picture and text ids once, on first use, and reports which of them an
 * image pack or string table lacks. The checks walk the required list, not the supplied one, so
 * results keep the required order and extra entries are ignored.
 */
#include "resources/RequiredResources.h"

#include <QStringList>
#include <algorithm>

namespace quarnel {

const std::vector<std::int32_t>& requiredPictures() {
    static const std::vector<std::int32_t> ids = [] {
        std::vector<std::int32_t> out = {-1};
        for (const std::int32_t base : {0, 100}) {
            // Base 100 gives 150 to 157; with the background the list holds 1 + 8 + 8 = 17 ids.
            for (std::int32_t id = base + 50; id <= base + 57; ++id) {
                out.push_back(id);
            }
        }
        return out;
    }();
    return ids;
}

const std::vector<std::uint16_t>& requiredTexts() {
    static const std::vector<std::uint16_t> ids = [] {
        std::vector<std::uint16_t> out;
        for (const std::uint16_t base : {0, 100}) {
            // Base 100 gives 100 to 114, so both bases together make 30 ids.
            for (std::uint16_t id = base; id <= base + 14; ++id) {
                out.push_back(id);
            }
        }
        return out;
    }();
    return ids;
}

std::vector<std::int32_t> missingPictures(const std::vector<TEntry>& entries) {
    std::vector<std::int32_t> missing;
    for (const std::int32_t id : requiredPictures()) {
        if (std::none_of(entries.begin(), entries.end(),
                         [id](const TEntry& e) { return e.id == id; })) {
            missing.push_back(id);
        }
    }
    return missing;
}

std::vector<std::uint16_t> missingTexts(const StringTable& table) {
    std::vector<std::uint16_t> missing;
    for (const std::uint16_t id : requiredTexts()) {
        // Only the id is looked up, so an empty text still counts as present.
        if (!table.texts.count(id)) {
            missing.push_back(id);
        }
    }
    return missing;
}

QString listOfIds(const std::vector<std::int32_t>& ids) {
    QStringList parts;
    for (const std::int32_t id : ids) {
        parts << QString::number(id);
    }
    return parts.join(QStringLiteral(", "));
}

}  // namespace quarnel
