#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "common/MessageBoxes.h"
#include "engine/failure/Failure.h"

namespace quarnel {

class LanguageTexts;

struct MessageBoxText {
    QString text;
    QString caption;
    MessageIcon icon = MessageIcon::None;
};

// Caption of the boxes of a failed download.
inline const QString unableToDownload = QStringLiteral("Unable to download...");
// Caption of the box that shows an unexpected failure of the job.
inline const QString applicationTitle = QStringLiteral("Quarnel");

// The message boxes, in order, that show `failure` (none for a failure whose boxes came as
// notices, or that the player is not told of). `texts` gives the language texts some boxes use.
std::vector<MessageBoxText> failureBoxes(const Failure& failure, const LanguageTexts* texts);

// Window thread: shows failureBoxes(failure, texts) one after the other, each until closed.
void showFailure(const Failure& failure, MessageBoxes& boxes, const LanguageTexts* texts);

// The box texts of a refused signed list.
QString notSignedText(const QString& reason);
QString replayedText();

}  // namespace quarnel
