#include "ui/WindowDisplay.h"

#include <QLabel>
#include <cstdlib>

#include "resources/LoadStr.h"
#include "ui/TALProgressBar.h"
#include "ui/TImgBtn.h"
#include "ui/TMainForm.h"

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

void WindowDisplay::setStatusTag(int tag) {
    TMainForm::SetTag(form_.lblStatus, tag);
}

void WindowDisplay::setStatusText(const QString& text) {
    form_.lblStatus->setText(currentLanguageText(TMainForm::Tag(form_.lblStatus), text));
}

void WindowDisplay::setTransferText(const QString& text) {
    form_.downloadStatus->setText(text);
}

void WindowDisplay::setRateText(const QString& text) {
    form_.speedStatus->setText(text);
}

void WindowDisplay::setTransferLabelsVisible(bool visible) {
    form_.downloadStatus->setVisible(visible);
    form_.speedStatus->setVisible(visible);
}

void WindowDisplay::setButtonsEnabled(bool enabled) {
    form_.StartBtn->SetEnabled(enabled);
    form_.FullCheckBtn->SetEnabled(enabled);
}

QString WindowDisplay::currentLanguageText(int tag, const QString& text) const {
    if (tag == 0 || text.isEmpty()) {
        return text;
    }
    const int id = std::abs(tag);
    const QString current = form_.languageList().text(id);
    if (current.isEmpty() || (tag > 0 ? text == current : text.startsWith(current))) {
        return text;
    }
    for (int base = 0; !LoadStr(base).isEmpty(); base += 100) {
        const QString other = LoadStr(base + id);
        if (other.isEmpty()) {
            continue;
        }
        if (tag > 0 && text == other) {
            return current;
        }
        if (tag < 0 && text.startsWith(other)) {
            return current + text.mid(other.size());
        }
    }
    return text;
}

}  // namespace quarnel
