/*
 * Looks texts up by id in two lists, the language texts and the failure texts, under one mutex;
 * ids from failureTextBase up go to the failure list, where a missing or empty entry falls back to
 * the built-in text.
 */
#include "engine/ports/LanguageTexts.h"

#include <utility>

#include "engine/ports/OwnTexts.h"

namespace quarnel {

LanguageTexts::LanguageTexts(QStringList texts) : texts_(std::move(texts)) {}

QString LanguageTexts::text(int id) const {
    if (id >= failureTextBase) {
        return failureText(id - failureTextBase);
    }
    // Taken only after the branch above, because failureText locks the same non-recursive mutex
    // itself.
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

QString LanguageTexts::failureText(int id) const {
    std::lock_guard lock(mutex_);
    if (id >= 0 && id < failureTexts_.size() && !failureTexts_.at(id).isEmpty()) {
        return failureTexts_.at(id);
    }
    return builtInFailureText(languageBase_, id);
}

void LanguageTexts::replaceFailureTexts(int languageBase, QStringList fromTable) {
    std::lock_guard lock(mutex_);
    languageBase_ = languageBase;
    failureTexts_ = std::move(fromTable);
}

QStringList LanguageTexts::all() const {
    std::lock_guard lock(mutex_);
    return texts_;
}

}  // namespace quarnel
