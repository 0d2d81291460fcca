// The language of the window: texts, fonts and the pictures of three buttons.
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QStringList>
#include <stdexcept>
#include <string>

#include "engine/ports/OwnTexts.h"
#include "resources/LoadStr.h"
#include "ui/FittedLabel.h"
#include "ui/LayoutPictures.h"
#include "ui/TALProgressBar.h"
#include "ui/TImgBtn.h"
#include "ui/TMainForm.h"
#include "ui/WindowDisplay.h"
#include "ui/WindowTexts.h"

namespace quarnel {

namespace {

// QStringList::at checks its index by an assertion at most, so this turns a text missing from the
// block into an exception that names the index.
const QString& at(const QStringList& list, qsizetype index) {
    if (index < 0 || index >= list.size()) {
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    }
    return list.at(index);
}

bool packHolds(const TPngPack& pack, int id) {
    for (const TEntry& entry : pack.Entries()) {
        if (entry.id == id) {
            return true;
        }
    }
    return false;
}

// Works on a copy of the label's own font, so size and weight stay and the family alone changes.
void setFace(QLabel* label, const QString& face) {
    QFont font = label->font();
    font.setFamily(face);
    label->setFont(font);
}

}  // namespace

void TMainForm::ApplyLanguage(const QString& suffix) {
    QStringList texts;
    // The block starts at `languageBase_`, which must already be that of the new language, and
    // ends at the first empty string. Positions in `texts` are therefore relative: text 11 is
    // string languageBase_ + 11, and a gap would cut off all texts after it.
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
        // Unlike the loop above, this one runs to a fixed count and keeps empty strings, so each
        // failure text stays at its own position.
        failureTexts.append(LoadStr(failureTextBase + languageBase_ + id));
    }
    languageList_.replaceFailureTexts(languageBase_, failureTexts);

    const QString& fontEntry = at(texts, 0);
    const qsizetype bar = fontEntry.indexOf(u'|');
    // An entry such as "x|Arial" gives "Arial"; without a bar the whole entry is the face.
    const QString face = bar < 0 ? fontEntry : fontEntry.mid(bar + 1);

    // The tag records which text the status label shows, so it can be put into the new language. A
    // negative tag means that `suffix` follows the text: -5 shows text 5 plus the suffix. With 0
    // the labels' texts and fonts are left alone.
    const int tag = Tag(lblStatus);
    if (tag != 0) {
        // This launcher's own texts lie beyond the block and have built-in defaults.
        const int id = tag < 0 ? -tag : tag;
        const QString text = id >= failureTextBase ? languageList_.text(id) : at(texts, id);
        // A status line with figures for this same tag is rendered afresh from the new list, as
        // the plain text would lose its figures.
        if (!statusLine_.figures.empty() && statusLine_.tag() == tag) {
            lblStatus->setText(statusLine_.render(languageList_));
        } else {
            lblStatus->setText(tag < 0 ? text + suffix : text);
        }
        if (auto* fitted = qobject_cast<FittedLabel*>(lblStatus)) {
            // The prefix is the translated part before the suffix: "Loading " followed by "a.bin"
            // gives 8. Without a suffix it is 0.
            fitted->setPrefixLength(tag < 0 && !suffix.isEmpty() ? static_cast<int>(text.size())
                                                                 : 0);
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
    // Cancel has two pictures: b + 50 serves for disabled, up and down alike, and b + 51 for the
    // pointer over it. For b = 100 these are 150 and 151.
    buttonPicture(b + 50, picture);
    CancelBtn->SetDisPict(picture);
    CancelBtn->SetPicture(picture);
    CancelBtn->SetUpPict(picture);
    CancelBtn->SetDownPict(picture);
    buttonPicture(b + 51, picture);
    CancelBtn->SetOverPict(picture);

    // Three pictures in a row from `first`: disabled, then up and down, then over. SetPicture is
    // called for just one of the first two, by whether the button is enabled, so a language change
    // does not make a disabled button look active.
    const auto stateful = [&](TImgBtn* button, int first) {
        buttonPicture(first, picture);
        button->SetDisPict(picture);
        if (!button->Enabled()) {
            button->SetPicture(picture);
        }
        buttonPicture(first + 1, picture);
        button->SetUpPict(picture);
        button->SetDownPict(picture);
        if (button->Enabled()) {
            button->SetPicture(picture);
        }
        buttonPicture(first + 2, picture);
        button->SetOverPict(picture);
    };
    stateful(FullCheckBtn, b + 52);
    stateful(StartBtn, b + 55);
    // Has to follow the label texts set above, because it copies them into the progress bars'
    // accessible names.
    applyWindowTexts();
}

void TMainForm::buttonPicture(int id, QImage& picture) const {
    // The 1x picture is loaded first and is the result when there is no 2x pack or the raw bytes
    // are not found.
    imagePack_.GetImage(id, picture);
    if (!imagePack2x_.Entries().empty()) {
        if (const std::optional<QByteArray> png = imagePack_.GetBytes(id)) {
            picture = pictureForScaledScreen(*png, picture, imagePack2x_.GetBytes(id));
        }
    }
}

void TMainForm::applyWindowTexts() {
    const int b = languageBase_;
    // A pack may carry the link buttons' pictures in each language (normal, hover, pressed from
    // b + 58 on for Website, Account, Community); without them the layout's pictures stay.
    const auto linkLooks = [&](TImgBtn* button, int first) {
        // All three looks or none, so that a button never mixes pictures of the pack with those of
        // the layout.
        if (!packHolds(imagePack_, first) || !packHolds(imagePack_, first + 1) ||
            !packHolds(imagePack_, first + 2)) {
            return;
        }
        QImage look;
        buttonPicture(first, look);
        button->SetUpPict(look);
        // In the Over and Down states the shown picture is left as it is, so the normal look does
        // not replace it in the middle of a hover or press.
        if (button->State() != TImgBtn::Over && button->State() != TImgBtn::Down) {
            button->SetPicture(look);
        }
        buttonPicture(first + 1, look);
        button->SetOverPict(look);
        buttonPicture(first + 2, look);
        button->SetDownPict(look);
    };
    // Each button takes three ids, so the steps are 58 to 60, 61 to 63 and 64 to 66 above the
    // base.
    linkLooks(WebsiteBtn, b + 58);
    linkLooks(CpBtn, b + 61);
    linkLooks(FbBtn, b + 64);

    // What a screen reader says of each button, and its tooltip.
    const auto name = [](TImgBtn* button, const QString& text) {
        button->setAccessibleName(text);
        button->setToolTip(text);
    };
    name(CloseBtn, windowText(b, windowTextClose));
    name(MinBtn, windowText(b, windowTextMinimise));
    name(WebsiteBtn, windowText(b, windowTextWebsite));
    name(CpBtn, windowText(b, windowTextAccount));
    name(FbBtn, windowText(b, windowTextCommunity));
    name(StartBtn, windowText(b, windowTextPlay));
    name(FullCheckBtn, windowText(b, windowTextFullCheck));
    name(CancelBtn, windowText(b, windowTextCancel));
    // Each language button names its language in that language.
    name(engBtn, windowText(Tag(engBtn), windowTextEnglish));
    name(secondlangBtn, windowText(Tag(secondlangBtn), windowTextSpanish));
    file_progress->setAccessibleName(fileProgress->text());
    total_progress->setAccessibleName(totalProgress->text());
    // `display_` may be null, in which case there is nothing to reword.
    if (display_) {
        display_->reword();
    }
}

}  // namespace quarnel
