#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <mutex>

namespace quarnel {

// The 15 texts of the current language (ids 0 to 14), shared by the window and the running job,
// and this launcher's own texts (ids from 20, TextId.h): the language's own where its string
// table has them, else built in (English, and Spanish for the language of base 100).
// The window replaces them on a language switch; the job reads one text at a time by id. Both go
// through one mutex, so a read never overlaps a replacement and the job always gets a whole text
// of either the old or the new language. Reads return copies (QString is implicitly shared, so a
// copy is cheap and stays valid after a replacement).
class LanguageTexts {
  public:
    LanguageTexts() = default;
    explicit LanguageTexts(QStringList texts, int base = 0, QMap<int, QString> own = {});

    // The text of `id`; for an id of the language block that the list lacks, the empty text.
    QString text(int id) const;
    // `own`: the language's texts of ids from 20 that its table holds, by id.
    void replace(QStringList texts, int base = 0, QMap<int, QString> own = {});
    QStringList all() const;

  private:
    mutable std::mutex mutex_;
    QStringList texts_;
    int base_ = 0;
    QMap<int, QString> own_;
};

// The built-in text of one of this launcher's own ids for the language of `base`.
QString builtInText(int id, int base);

}  // namespace quarnel
