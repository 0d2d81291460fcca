#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QRegion>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "engine/job/EngineContext.h"
#include "engine/ports/DisplayLines.h"
#include "engine/ports/LanguageTexts.h"
#include "resources/TPngPack.h"
#include "ui/WindowLink.h"
#include "ui/WindowRegion.h"

class QLabel;

namespace quarnel {

class ColourKeyOverlay;
struct Failure;
class Handoff;
class MessageBoxes;
class ProcessControl;
class TALProgressBar;
class TDownloaderThread;
class TImgBtn;
class Taskbar;
class WindowDisplay;

// What the two launcher windows need from the process around them. Nothing here is owned.
struct LauncherServices {
    MessageBoxes* messages = nullptr;   // every box of the windows and of the jobs
    ProcessControl* process = nullptr;  // ends the process (Close, Cancel, start-up failures)
    // The template of every job's context: hand-off, boxes and process control are filled in
    // from the members above; the launcher's path is the running executable.
    EngineContext engine;
    // The base addresses after the server's, from the launcher's Mirrors resource.
    QStringList mirrors;
    // Creates the taskbar progress of the main window; null when there is none (no session bus).
    std::function<std::unique_ptr<Taskbar>()> createTaskbar;
};

class TMainForm;
// The background window: created first, the application's main window with the taskbar entry.
extern TMainForm* MainForm;
// The foreground window: created second, holds every control and runs the update jobs.
extern TMainForm* MainFormFG;

// One of the two stacked, frameless windows that make up the launcher's picture. Both are built
// from the same layout; FormCreate gives the first one created (MainForm) the background role
// (the picture with per-pixel alpha, no controls) and every other one the foreground role (the
// controls, cut to their outline, white keyed out, running the jobs). Dragging either moves both.
class TMainForm : public QWidget {
    Q_OBJECT
  public:
    // Builds the controls from the layout; FormCreate does the rest.
    explicit TMainForm(const LauncherServices& services);
    // Frees the job first (waiting for its thread), then everything else.
    ~TMainForm() override;

    // The creation handler: the background role when this window is MainForm, else the
    // foreground role. An error raised inside it skips the rest of the role and is shown in a
    // message box with its text; the window stays usable as far as it got.
    void FormCreate();

    WindowRole role() const { return role_; }

    // The controls of the layout, in creation order (the order of childControls()).
    QLabel* background = nullptr;
    TALProgressBar* file_progress = nullptr;
    TImgBtn* CloseBtn = nullptr;
    TALProgressBar* total_progress = nullptr;
    TImgBtn* MinBtn = nullptr;
    TImgBtn* WebsiteBtn = nullptr;
    TImgBtn* ForumBtn = nullptr;
    TImgBtn* FbBtn = nullptr;
    TImgBtn* CpBtn = nullptr;
    QLabel* downloadStatus = nullptr;
    TImgBtn* StartBtn = nullptr;
    TImgBtn* FullCheckBtn = nullptr;
    QLabel* lblStatus = nullptr;
    TImgBtn* engBtn = nullptr;
    TImgBtn* secondlangBtn = nullptr;
    QLabel* speedStatus = nullptr;
    TImgBtn* CancelBtn = nullptr;
    QLabel* fileProgress = nullptr;
    QLabel* totalProgress = nullptr;
    QWidget* Panel1 = nullptr;

    // The window's child controls in creation order (empty once the background role freed them).
    const std::vector<QWidget*>& childControls() const { return controls_; }

    // The integer tag of a control (the status tag for lblStatus).
    static int Tag(const QWidget* control);
    static void SetTag(QWidget* control, int tag);

    // Commands of the buttons.
    void CloseBtnClick();
    void CancelBtnClick();
    void MinBtnClick();
    void WebsiteBtnClick();
    void ForumBtnClick();
    void FbBtnClick();
    void CpBtnClick();
    void LbBtnClick();
    void StartBtnClick();
    void FullCheckBtnClick();
    void engBtnClick();
    void secondlangBtnClick();

    // Loads the texts of language `languageBase` into languageList and applies texts, fonts and
    // the language's pictures to the window; `suffix` follows the prefix of a negative status tag.
    // Raises std::out_of_range when the language has fewer texts than the captions need, and the
    // image pack's "No such image!" for a missing picture.
    void ApplyLanguage(const QString& suffix);

    int languageBase() const { return languageBase_; }
    LanguageTexts& languageList() { return languageList_; }
    // The texts of the player's language: the foreground's (which the language buttons switch),
    // this window's while there is none.
    const LanguageTexts& playerTexts() const;
    // Shows `failure` as the job shows its own: the launcher's branded title (the window's), the
    // player's language.
    void showFailure(const Failure& failure) const;
    const TPngPack& imagePack() const { return imagePack_; }
    const QImage& hitMask() const { return hitMask_; }
    // The foreground's region as built at creation; the background's: its non-transparent pixels.
    const QRegion& windowRegion() const { return region_; }
    // The same region in the device pixels of a screen that scales by `scale`: at a whole scale
    // read from the pictures at that scale (pixel for pixel from those drawn at 2x on a screen
    // that scales by 2: the background's window picture, the foreground's buttons), otherwise
    // the region's rectangles grown to whole device pixels. What the X server gets as the outline
    // (with a compositor) and, cut to what is shown, as the input shape.
    const QRegion& deviceRegion(qreal scale);
    // The part of the window that takes presses: the background's region; for the foreground, the
    // points of its region where it last showed something (not fully transparent, not keyed). A
    // press anywhere else reaches the window beneath. On X11 it is the window's input shape and,
    // without a compositor, the foreground's outline too, so keyed pixels show the background.
    const QRegion& inputRegion() const {
        return role_ == WindowRole::Background ? region_ : shown_;
    }
    TDownloaderThread* job() const { return job_.get(); }
    // The jobs' display on this window (the foreground's; null for the background).
    WindowDisplay* display() const { return display_.get(); }
    Taskbar* taskbar() const { return taskbarList; }
    // The premultiplied picture of the background window.
    const QImage& layeredPicture() const { return layered_; }

    // The link shared by both windows.
    static WindowLink& link();

    // Shows the release over the picture (NotesPanel), in the room between the window's top
    // controls and its link buttons; nothing when the layout leaves too little room. The
    // foreground's region and hit mask take the panel in.
    void showReleaseNotes(const ReleaseNotes& notes);
    QWidget* notesPanel() const { return notesPanel_; }

  signals:
    // The background window (the main window) was closed: the launcher ends normally.
    void mainWindowClosed();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    friend class WindowDisplay;

    void buildLayout();
    void loadLayoutPictures();
    void BackgroundRole();
    void ForegroundRole();
    void buildRegion();
    void buildHitMask();
    void switchLanguage(const TImgBtn* button);
    // The language's link pictures (where the pack has them), button names and tooltips, and the
    // transfer line in its words.
    void applyWindowTexts();
    // A button's picture `id` of the image pack (as TPngPack::GetImage), on a scaled screen the
    // one drawn at 2x where the 2x pack has it for the same 1x picture.
    void buttonPicture(int id, QImage& picture) const;
    void startJob(bool fullCheck);
    EngineContext jobContext() const;
    void openAddress(const QString& address);

    // The window link on Qt: a press runs the hit test; a drag area starts the application's own
    // drag, which moves both windows to the same place at every motion of the pointer.
    bool handlePress(const QPointF& local, const QPoint& global);
    bool handleDragMove(const QPoint& global);
    bool handleRelease();
    // Ends a press that began on a pad: a click of its button when released within the pad.
    // False when no pad press was under way.
    bool handlePadRelease(const QPoint& local);
    void beginDrag(const QPoint& global);
    void moveOther(TMainForm* other);
    // Sends this window to `position` and ignores the reports of moves until it is there.
    void placeAt(QPoint position);
    // Where this window is or is being sent.
    QPoint linkPosition() const { return awaiting_.value_or(pos()); }
    // The window did not report the move the link asked for in time: its reports count again,
    // and the foreground goes where the background is.
    void settled();
    // Whether the window shows nothing at `exact` (window coordinates), so that a press there is
    // the window's beneath.
    bool pressFallsThrough(const QPointF& exact);

    // Close and Minimise are small glyphs: a press on the picture around one, within its pad,
    // is a press on it. The button whose pad holds `local` (window coordinates), or null.
    TImgBtn* padAt(const QPoint& local) const;
    // The pad press under way (shared by both windows, as the pointer is).
    static TImgBtn*& padPress();
    // The pointer is at `local` over this window (nullopt: it left): the button whose pad holds
    // it shows its hover look, one that lost the pointer its normal look again.
    void trackPadHover(std::optional<QPoint> local);

    // What the foreground shows, kept as its input region and X11 shapes.
    void scheduleShapes();
    void updateShapes();
    // The background's picture as the screen draws it: at the screen's scale, and without a
    // compositor cut to its solid pixels (a compositor-less screen shows partial alpha as black).
    void updateOutline();

    const LauncherServices services_;
    WindowRole role_ = WindowRole::Foreground;
    std::vector<QWidget*> controls_;
    ColourKeyOverlay* colourKey_ = nullptr;

    std::unique_ptr<Taskbar> taskbarOwner_;
    Taskbar* taskbarList = nullptr;
    LanguageTexts languageList_;
    // The status line as the job last gave it: a line with figures is worded again from it when
    // the language changes (its tag names only the text).
    StatusLine statusLine_;
    int languageBase_ = 0;
    TPngPack imagePack_;
    // The pack's pictures drawn at 2x (resource 2), loaded on a scaled screen where the bundle has
    // them; empty otherwise.
    TPngPack imagePack2x_;
    QImage hitMask_;
    std::unique_ptr<WindowDisplay> display_;
    std::unique_ptr<TDownloaderThread> job_;
    QWidget* notesPanel_ = nullptr;  // owned by the window, as its child
    // Every job's stop flag (EngineContext::stop): set by Cancel, cleared for a new job.
    std::atomic<bool> stopJob_{false};

    QImage layered_;
    // The window picture drawn at 2x (premultiplied, device pixel ratio 2) on a screen that
    // scales by 2 where the bundle has one for the 1x picture; null otherwise.
    QImage layered2x_;
    QRegion region_;
    // What region_ is made of (the foreground's panel, then its visible controls with the pictures
    // shown at creation), kept to read it again at a screen's scale.
    QRect regionPanel_;
    std::vector<RegionPart> regionParts_;
    // deviceRegion() as last read, and the scale it was read at (0: not read since region_ last
    // changed).
    QRegion deviceRegion_;
    qreal deviceRegionScale_ = 0;
    // What the background paints (updateOutline): the picture at drawnScale_, cut or not.
    QImage drawn_;
    qreal drawnScale_ = 0;
    bool drawnComposited_ = true;

    QRegion shown_;
    bool shapesScheduled_ = false;
    // The shapes last given to the X server, and the window they were given to.
    QRegion inputShape_;
    QRegion boundingShape_;
    WId shapedWindow_ = 0;

    // Where the link last sent this window: reports of moves are not passed on until the window
    // is there (older ones may still be on their way), or until `settle_` gives up on it.
    std::optional<QPoint> awaiting_;
    // The small button whose pad holds the pointer (the background tracks it).
    QPointer<TImgBtn> padHover_;
    QTimer settle_;

    // A minimise of the main window, until a window manager has iconified it or let it be.
    void watchMinimise();
    QTimer minimiseWatch_;
    QElapsedTimer minimiseDeadline_;
};

}  // namespace quarnel
