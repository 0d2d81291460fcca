/*
 * Puts the progress and the text lines of the update jobs onto the controls of one TMainForm,
 * rendering each line at the moment it is set. The numbers live in the progress bars, so the
 * totals are read back from there. The transfer line takes its total from the bar as well: a new
 * maximum shows in it only when the line is set or reworded again.
 */
#include "ui/WindowDisplay.h"

#include <QLabel>

#include "ui/FittedLabel.h"
#include "ui/TALProgressBar.h"
#include "ui/TImgBtn.h"
#include "ui/TMainForm.h"
#include "ui/WindowTexts.h"

namespace quarnel {

WindowDisplay::WindowDisplay(TMainForm& form) : form_(form) {}

void WindowDisplay::setFilePosition(std::int64_t position) {
    form_.file_progress->SetPosition(position);
}

void WindowDisplay::setFileMax(std::int64_t max) {
    form_.file_progress->SetMax(max);
}

void WindowDisplay::setTotalPosition(std::int64_t position) {
    form_.total_progress->SetPosition(position);
}

void WindowDisplay::setTotalMax(std::int64_t max) {
    form_.total_progress->SetMax(max);
}

std::int64_t WindowDisplay::totalPosition() const {
    return form_.total_progress->Position();
}

std::int64_t WindowDisplay::totalMax() const {
    return form_.total_progress->Max();
}

void WindowDisplay::setStatus(const StatusLine& line) {
    // A line without a text id still goes on the label, but the tag and the stored line stay those
    // of the last one that had an id.
    if (line.text != textNone) {
        TMainForm::SetTag(form_.lblStatus, line.tag());
        form_.statusLine_ = line;
    }
    // The prefix is what the rendered text holds besides the path, which counts on the path coming
    // last: 30 characters with a path of 18 give a prefix of 12.
    const QString text = line.render(form_.languageList());
    // A path after the prefix: the label keeps the prefix and the file name when it must shorten.
    const auto prefix = line.path.isEmpty() ? 0 : static_cast<int>(text.size() - line.path.size());
    if (auto* fitted = qobject_cast<FittedLabel*>(form_.lblStatus)) {
        fitted->setPrefixLength(prefix);
    }
    form_.lblStatus->setText(text);
}

void WindowDisplay::setTransfer(const TransferLine& line) {
    // Kept so that reword() can render the same amounts again.
    transfer_ = line;
    form_.downloadStatus->setText(
        line.render(totalMax(), windowText(form_.languageBase(), windowTextOf)));
}

void WindowDisplay::reword() {
    setTransfer(transfer_);
}

void WindowDisplay::setRate(const RateLine& line) {
    form_.speedStatus->setText(line.render());
}

void WindowDisplay::setTransferLabelsVisible(bool visible) {
    form_.downloadStatus->setVisible(visible);
    form_.speedStatus->setVisible(visible);
}

void WindowDisplay::setButtonsEnabled(bool enabled) {
    form_.StartBtn->SetEnabled(enabled);
    form_.FullCheckBtn->SetEnabled(enabled);
}

}  // namespace quarnel
