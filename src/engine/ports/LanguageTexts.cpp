#include "engine/ports/LanguageTexts.h"

#include <utility>

namespace quarnel {

LanguageTexts::LanguageTexts(QStringList texts) : texts_(std::move(texts)) {}

QString LanguageTexts::text(int id) const {
    std::lock_guard lock(mutex_);
    if (id < 0 || id >= texts_.size()) {
        return {};
    }
    return texts_.at(id);
}

void LanguageTexts::replace(QStringList texts) {
    std::lock_guard lock(mutex_);
    texts_ = std::move(texts);
}

QStringList LanguageTexts::all() const {
    std::lock_guard lock(mutex_);
    return texts_;
}

}  // namespace quarnel
