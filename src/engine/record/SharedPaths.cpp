/*
 * Carves many QStrings out of one Qt array block by moving an offset forward, with room for one
 * terminator counted per string.
 */
#include "engine/record/SharedPaths.h"

#include <utility>

namespace quarnel {

SharedPaths::SharedPaths(std::size_t units, std::size_t count) : capacity_(units + count) {
    auto [header, chars] = QTypedArrayData<char16_t>::allocate(static_cast<qsizetype>(capacity_));
    block_ = QString::DataPointer(header, chars, 0);
    if (!header) {
        capacity_ = 0;
    }
}

QString SharedPaths::make(std::string_view utf8) {
    if (used_ + utf8.size() + 1 > capacity_) {
        return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    }
    char16_t* const start = block_.data() + used_;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        // Units already copied are simply overwritten by the next call, because used_ has not
        // moved yet.
        if (byte >= 0x80) {
            return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
        }
        start[i] = byte;
    }
    start[utf8.size()] = u'\0';
    used_ += utf8.size() + 1;
    // The QString built below takes over this reference and drops it when destroyed; without it
    // the block would be freed too early.
    block_.d_ptr()->ref();
    return QString(
        QString::DataPointer(block_.d_ptr(), start, static_cast<qsizetype>(utf8.size())));
}

}  // namespace quarnel
