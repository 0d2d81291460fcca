// The language of the window: texts, fonts and the pictures of three buttons.
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QStringList>
#include <stdexcept>
#include <string>

#include "engine/ports/OwnTexts.h"
#include "resources/LoadStr.h"
#include "ui/TImgBtn.h"
#include "ui/TMainForm.h"

namespace quarnel {

namespace {

const QString& at(const QStringList& list, qsizetype index) {
    if (index < 0 || index >= list.size()) {
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    }
    return list.at(index);
}

void setFace(QLabel* label, const QString& face) {
    QFont font = label->font();
    font.setFamily(face);
    label->setFont(font);
}

}  // namespace

void TMainForm::ApplyLanguage(const QString& suffix) {
    QStringList texts;
    for (int id = languageBase_;; ++id) {
        const QString text = LoadStr(id);
        if (text.isEmpty()) {
            break;
        }
        texts.append(text);
    }
    // A running job reads its texts from this list; it now gets those of the new language.
    languageList_.replace(texts);
    QStringList failureTexts;
    for (int id = 0; id < failureTextCount; ++id) {
        failureTexts.append(LoadStr(failureTextBase + languageBase_ + id));
    }
    languageList_.replaceFailureTexts(languageBase_, failureTexts);

    const QString& fontEntry = at(texts, 0);
    const qsizetype bar = fontEntry.indexOf(u'|');
    const QString face = bar < 0 ? fontEntry : fontEntry.mid(bar + 1);

    const int tag = Tag(lblStatus);
    if (tag != 0) {
        // This launcher's own texts lie beyond the block and have built-in defaults.
        const int id = tag < 0 ? -tag : tag;
        const QString text = id >= failureTextBase ? languageList_.text(id) : at(texts, id);
        if (!statusLine_.figures.empty() && statusLine_.tag() == tag) {
            lblStatus->setText(statusLine_.render(languageList_));
        } else {
            lblStatus->setText(tag < 0 ? text + suffix : text);
        }
        setFace(lblStatus, face);
        fileProgress->setText(at(texts, 11));
        totalProgress->setText(at(texts, 12));
        for (QLabel* label : {totalProgress, fileProgress, downloadStatus, speedStatus}) {
            setFace(label, face);
        }
    }

    const int b = languageBase_;
    QImage picture;
    imagePack_.GetImage(b + 50, picture);
    CancelBtn->SetDisPict(picture);
    CancelBtn->SetPicture(picture);
    CancelBtn->SetUpPict(picture);
    CancelBtn->SetDownPict(picture);
    imagePack_.GetImage(b + 51, picture);
    CancelBtn->SetOverPict(picture);

    const auto stateful = [&](TImgBtn* button, int first) {
        imagePack_.GetImage(first, picture);
        button->SetDisPict(picture);
        if (!button->Enabled()) {
            button->SetPicture(picture);
        }
        imagePack_.GetImage(first + 1, picture);
        button->SetUpPict(picture);
        button->SetDownPict(picture);
        if (button->Enabled()) {
            button->SetPicture(picture);
        }
        imagePack_.GetImage(first + 2, picture);
        button->SetOverPict(picture);
    };
    stateful(FullCheckBtn, b + 52);
    stateful(StartBtn, b + 55);
}

}  // namespace quarnel
