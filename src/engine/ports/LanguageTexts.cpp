#include "engine/ports/LanguageTexts.h"

#include <utility>

#include "engine/ports/TextId.h"

namespace quarnel {

LanguageTexts::LanguageTexts(QStringList texts, int base, QMap<int, QString> own)
    : texts_(std::move(texts)), base_(base), own_(std::move(own)) {}

QString LanguageTexts::text(int id) const {
    std::lock_guard lock(mutex_);
    if (id >= 0 && id < texts_.size()) {
        return texts_.at(id);
    }
    if (id < textRemoving) {
        return {};
    }
    const QString own = own_.value(id);
    return own.isEmpty() ? builtInText(id, base_) : own;
}

void LanguageTexts::replace(QStringList texts, int base, QMap<int, QString> own) {
    std::lock_guard lock(mutex_);
    texts_ = std::move(texts);
    base_ = base;
    own_ = std::move(own);
}

QStringList LanguageTexts::all() const {
    std::lock_guard lock(mutex_);
    return texts_;
}

QString builtInText(int id, int base) {
    const bool spanish = base == 100;
    switch (id) {
        case textRemoving:
            return spanish ? QStringLiteral("Eliminando ") : QStringLiteral("Removing ");
        default:
            return {};
    }
}

}  // namespace quarnel
