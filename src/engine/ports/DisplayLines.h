#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/ports/MessageText.h"
#include "engine/ports/TextId.h"

namespace quarnel {

class LanguageTexts;

// The three text lines of the display set as the job knows them: what they say, never the words.
// The front ends turn them into words when they draw them, the status line in the language of
// that moment, so a language switch while a job runs never leaves a stale text behind.

// The status line: one language text and, while a file is downloaded, the file's path after it;
// or a text with figures in it (%1, %2, ...), the retry's.
struct StatusLine {
    TextId text = textNone;          // textNone: an empty line
    QString path;                    // with textDownloading: the file being downloaded
    std::vector<long long> figures;  // in the text's %1, %2, ...

    static StatusLine of(TextId id) { return StatusLine{id, QString(), {}}; }
    // The path as a message shows it (shortForMessage: a few hundred characters at most).
    static StatusLine downloading(const QString& path) {
        return StatusLine{textDownloading, shortForMessage(path), {}};
    }
    static StatusLine removing(const QString& path) {
        return StatusLine{textRemoving, shortForMessage(path), {}};
    }
    // A request is asked again after `seconds`: try `attempt` of `attempts`; `stalled`: the
    // server sent nothing (else the connection broke off).
    static StatusLine retrying(bool stalled, long long seconds, int attempt, int attempts) {
        return StatusLine{
            stalled ? textRetryStalled : textRetryBroken, QString(), {seconds, attempt, attempts}};
    }

    // The tag the window keeps for the line: the text's id, negative when a path follows its
    // text (downloading, removing), 0 for the empty line.
    int tag() const;
    // The line's words in `texts`: the text followed by the path; empty for the empty line.
    QString render(const LanguageTexts& texts) const;

    bool operator==(const StatusLine&) const = default;
};

// The transfer line: how much of the transfer in progress has come.
struct TransferLine {
    enum class Kind { Empty, Files, List };
    Kind kind = Kind::Empty;
    std::int64_t received = 0;
    std::int64_t toFetch = 0;  // Files: what the fetch step downloads in all

    static TransferLine files(std::int64_t received, std::int64_t toFetch) {
        return TransferLine{Kind::Files, received, toFetch};
    }
    static TransferLine list(std::int64_t received) {
        return TransferLine{Kind::List, received, 0};
    }

    // The line's words. The update list's line reads its total from the total bar's maximum at
    // that moment (the content length once the header came, whatever the bar held before that).
    // `of` is the word between the amounts in the player's language.
    QString render(std::int64_t totalBarMax, const QString& of = QStringLiteral("of")) const;

    bool operator==(const TransferLine&) const = default;
};

// The rate line: bytes a second, or an empty line.
struct RateLine {
    std::optional<double> bytesPerSecond;

    static RateLine of(double bytesPerSecond) { return RateLine{bytesPerSecond}; }

    QString render() const;

    bool operator==(const RateLine&) const = default;
};

}  // namespace quarnel
