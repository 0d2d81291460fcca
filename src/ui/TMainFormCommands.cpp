// The commands of the launcher window's buttons.
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QUrl>

#include <exception>

#include "common/MessageBoxes.h"
#include "common/ProcessControl.h"
#include "engine/failure/failureBoxes.h"
#include "engine/job/TDownloaderThread.h"
#include "engine/ports/OwnTexts.h"
#include "resources/AppSettings.h"
#include "ui/GameStart.h"
#include "ui/LauncherBranding.h"
#include "ui/TImgBtn.h"
#include "ui/TMainForm.h"

namespace quarnel {

namespace {

// An error raised by a command is shown in the application's error box, as the platform's event
// loop does for any handler; the launcher goes on.
template <typename Command>
void guarded(const TMainForm& window, Command command) {
    try {
        command();
    } catch (...) {
        window.showFailure(Failure::unexpected(std::current_exception()));
    }
}

}  // namespace

void TMainForm::CloseBtnClick() {
    services_.process->exitProcess(0);
}

void TMainForm::CancelBtnClick() {
    // The launcher ends at once, but a job stops first (within a second of its transfer, or
    // between two files of its check) so that the file it was receiving leaves no temporary file.
    if (job_ && !job_->finished()) {
        stopJob_ = true;
        job_->wait();
    }
    services_.process->exitProcess(0);
}

void TMainForm::MinBtnClick() {
    // The foreground follows the main window (changeEvent of the background).
    if (MainForm != nullptr) {
        MainForm->setWindowState(MainForm->windowState() | Qt::WindowMinimized);
    }
}

void TMainForm::openAddress(const QString& address) {
    // Whether a browser took it is not examined.
    QDesktopServices::openUrl(QUrl(address));
}

void TMainForm::WebsiteBtnClick() {
    openAddress(launcherBranding().website);
}

void TMainForm::CpBtnClick() {
    openAddress(launcherBranding().account);
}

void TMainForm::FbBtnClick() {
    openAddress(launcherBranding().community);
}

void TMainForm::ForumBtnClick() {
    openAddress(QString());
}

void TMainForm::LbBtnClick() {
    openAddress(QString());
}

void TMainForm::StartBtnClick() {
    const QString game = gamePath(services_.engine.launcherPath, AppSettings.gameExecutable);
    if (!QFileInfo(game).isFile()) {
        // No game to start: say so and leave the launcher open, so a full check can fetch it.
        // A full check cannot install it while the server gives no update list: say that.
        const TDownloaderThread* last = MainFormFG != nullptr ? MainFormFG->job() : job();
        const std::optional<Failure> failed =
            last != nullptr && last->finished() ? last->failure() : std::nullopt;
        if (failed && failed->kind == FailureKind::ListDownload) {
            const QString why = failed->curlCode != 0 ? failed->curlText : failed->reason;
            services_.messages->show(
                playerTexts().failureText(failureTextNotInstalledOffline).arg(why), windowTitle(),
                MessageIcon::Error);
            return;
        }
        Failure missing{FailureKind::GameMissing};
        missing.path = game;
        showFailure(missing);
        return;
    }
    // The whole path is the program, started without arguments in the launcher's folder; the
    // launcher neither waits for it nor looks at the outcome. A path that names the launcher
    // itself (or a library it has loaded) starts nothing.
    if (!isLoadedModule(game, loadedModules())) {
        services_.process->startDetached(game, {}, QDir::currentPath());
    }
    if (MainForm != nullptr) {
        MainForm->close();
    }
}

void TMainForm::keyPressEvent(QKeyEvent* event) {
    // The keys of a dialog, for whichever of the two windows has the focus: Enter plays, as a
    // click on Play would (only while Play is enabled), Escape closes, as Close does.
    TMainForm* controls = MainFormFG != nullptr ? MainFormFG : this;
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (controls->StartBtn != nullptr && controls->StartBtn->Enabled() &&
                controls->isEnabled()) {
                controls->StartBtnClick();
            }
            return;
        case Qt::Key_Escape:
            controls->CloseBtnClick();
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

void TMainForm::FullCheckBtnClick() {
    StartBtn->SetEnabled(false);
    FullCheckBtn->SetEnabled(false);
    guarded(*this, [this] { startJob(true); });
}

void TMainForm::engBtnClick() {
    guarded(*this, [this] { switchLanguage(engBtn); });
}

void TMainForm::secondlangBtnClick() {
    guarded(*this, [this] { switchLanguage(secondlangBtn); });
}

void TMainForm::switchLanguage(const TImgBtn* button) {
    const int base = Tag(button);
    if (base == languageBase_) {
        return;
    }
    QString suffix;
    const int tag = Tag(lblStatus);
    if (tag < 0) {
        const QString oldPrefix = languageList_.text(-tag);
        suffix = lblStatus->text().mid(oldPrefix.size());
    }
    languageBase_ = base;
    ApplyLanguage(suffix);
}

}  // namespace quarnel
