#pragma once

// Failures and notices shown as the launcher shows them, to a recording callback.
#include <QString>
#include <functional>

#include "engine/failure/Notices.h"
#include "engine/failure/Outcome.h"
#include "engine/failure/failureBoxes.h"
#include "engine/ports/LanguageTexts.h"
#include "engine/ports/TextId.h"

namespace quarnel::test {

using BoxCallback =
    std::function<void(const QString& text, const QString& caption, MessageIcon icon)>;

inline void showTo(const BoxCallback& show, const Failure& failure,
                   const LanguageTexts* texts = nullptr) {
    for (const MessageBoxText& box : failureBoxes(failure, texts)) {
        show(box.text, box.caption, box.icon);
    }
}

// Language texts whose only text is "FILE IN USE!" (the box of a first file that cannot be
// opened).
inline const LanguageTexts* fileInUseTexts() {
    static const LanguageTexts texts = [] {
        QStringList list;
        for (int id = 0; id < textFileInUse; ++id) {
            list << QString();
        }
        return LanguageTexts(list << QStringLiteral("FILE IN USE!"));
    }();
    return &texts;
}

// Notices whose boxes go to `show`.
inline Notices noticesTo(BoxCallback show, const LanguageTexts* texts = nullptr) {
    return [show = std::move(show), texts](const Failure& notice) { showTo(show, notice, texts); };
}

// True on success; a failure's boxes go to `show` (as the job shows a step's failure).
inline bool shown(const Outcome<void>& outcome, const BoxCallback& show) {
    if (!outcome) {
        showTo(show, outcome.failure());
    }
    return static_cast<bool>(outcome);
}

}  // namespace quarnel::test
