#pragma once

#include <QString>
#include <QStringList>
#include <mutex>

namespace quarnel {

// The 15 texts of the current language (ids 0 to 14), shared by the window and the running job,
// and the language's failure texts.
// The window replaces them on a language switch; the job reads one text at a time by id. Both go
// through one mutex, so a read never overlaps a replacement and the job always gets a whole text
// of either the old or the new language. Reads return copies (QString is implicitly shared, so a
// copy is cheap and stays valid after a replacement).
class LanguageTexts {
  public:
    LanguageTexts() = default;
    explicit LanguageTexts(QStringList texts);

    // The text of `id`, or the empty text when the list has no such entry; an id from
    // failureTextBase on is failureText(id - failureTextBase).
    QString text(int id) const;
    void replace(QStringList texts);
    QStringList all() const;

    // The failure text `id` (engine/ports/OwnTexts.h) of the current language: the
    // language's own from its string table, else the built-in one of its base.
    QString failureText(int id) const;
    // The language now has base `languageBase`; `fromTable` holds its string table's failure
    // texts by id (an empty text where the table has none).
    void replaceFailureTexts(int languageBase, QStringList fromTable);

  private:
    mutable std::mutex mutex_;
    QStringList texts_;
    int languageBase_ = 0;
    QStringList failureTexts_;
};

}  // namespace quarnel
