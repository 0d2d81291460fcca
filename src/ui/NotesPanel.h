#pragma once

#include <QTextBrowser>

#include "engine/job/ReleaseNotes.h"

namespace quarnel {

// The release the launcher updates to, shown over its picture: the label and the day as a
// heading, then the operator's notes (plain text, or Markdown without raw HTML: headings, lists,
// emphasis, links), in the skin's face on a dark translucent ground, scrollable. A link opens in
// the player's browser when it is an http or https address; any other is not followed. Colours
// stay clear of pure white, which the foreground window keys out.
class NotesPanel : public QTextBrowser {
    Q_OBJECT
  public:
    NotesPanel(const ReleaseNotes& notes, const QString& face, QWidget* parent);

    // The heading line: "1.4.2 · 2027-01-03", either part alone, or empty.
    static QString heading(const ReleaseNotes& notes);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace quarnel
