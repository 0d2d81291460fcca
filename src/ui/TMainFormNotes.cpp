// The release notes over the launcher's picture.
#include <QTextBrowser>
#include <algorithm>

#include "ui/ColourKeyOverlay.h"
#include "ui/NotesPanel.h"
#include "ui/TImgBtn.h"
#include "ui/TMainForm.h"

namespace quarnel {

namespace {

// The panel's smallest useful size: a heading and a few lines.
constexpr int kLeastWidth = 160;
constexpr int kLeastHeight = 48;
// A heading alone.
constexpr int kHeadingHeight = 30;

}  // namespace

void TMainForm::showReleaseNotes(const ReleaseNotes& notes) {
    if (role_ != WindowRole::Foreground || (notes.label.isEmpty() && notes.text.isEmpty())) {
        return;
    }
    // Over the picture: as wide as the row of link buttons, from below the top controls down to
    // the picture's frame above those buttons.
    const int top = std::max({CloseBtn->geometry().bottom(), MinBtn->geometry().bottom(),
                              engBtn->geometry().bottom(), secondlangBtn->geometry().bottom()}) +
                    12;
    QRect room(QPoint(WebsiteBtn->x(), top),
               QPoint(FbBtn->geometry().right(), WebsiteBtn->y() - 24));
    if (room.width() < kLeastWidth || room.height() < kLeastHeight) {
        return;
    }
    if (notes.text.isEmpty()) {
        room.setTop(room.bottom() - kHeadingHeight + 1);  // the label alone, above the buttons
    }
    if (notesPanel_ != nullptr) {
        notesPanel_->hide();
        notesPanel_->deleteLater();  // a later list of the same run (after a self-update)
    }
    notesPanel_ = new NotesPanel(notes, QStringLiteral("Trajan Pro"), this);
    notesPanel_->setGeometry(room);
    notesPanel_->show();
    region_ |= room;
    regionParts_.push_back({room, {}});
    deviceRegionScale_ = 0;
    setMask(region_);
    if (colourKey_ != nullptr) {
        colourKey_->raise();  // keys and watches what the panel paints too
    }
    buildHitMask();
    scheduleShapes();
}

}  // namespace quarnel
