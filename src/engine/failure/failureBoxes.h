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
// The application's title of a launcher that is not branded: the caption of the boxes that are
// the application's own (an unexpected failure, a busy folder, a file the check cannot read).
inline const QString defaultTitle = QStringLiteral("Quarnel");

// The message boxes, in order, that show `failure` (none for a failure whose boxes came as
// notices, or that the player is not told of). Every word is the failure's facts or a text of the
// player's language: `texts` (nothing: the built-in English). `title` is the launcher's title
// (the branded one; empty: defaultTitle), the caption of the application's own boxes; captions of
// their own ("Unable to download...", "Error in XML file!", a path, an error number) stay as they
// are.
std::vector<MessageBoxText> failureBoxes(const Failure& failure, const LanguageTexts* texts,
                                         const QString& title = defaultTitle);

// Window thread: shows failureBoxes(failure, texts, title) one after the other, each until closed.
// The one place where a failure becomes boxes, for the job and the window alike.
void showFailure(const Failure& failure, MessageBoxes& boxes, const LanguageTexts* texts,
                 const QString& title);

}  // namespace quarnel
