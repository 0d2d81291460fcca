#include "ui/TMainForm.h"

#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPalette>
#include <QWindow>
#include <exception>
#include <initializer_list>

#include "common/MessageBoxes.h"
#include "engine/failure/failureBoxes.h"
#include "engine/job/TDownloaderThread.h"
#include "engine/ports/Taskbar.h"
#include "ui/ColourKeyOverlay.h"
#include "ui/FittedLabel.h"
#include "ui/LauncherBranding.h"
#include "ui/LayoutPictures.h"
#include "ui/TALProgressBar.h"
#include "ui/TImgBtn.h"
#include "ui/WindowDisplay.h"

namespace quarnel {

// MainForm must already point to the first window when that window's FormCreate runs, because the
// role is decided by that comparison alone.
TMainForm* MainForm = nullptr;
TMainForm* MainFormFG = nullptr;

namespace {

const char* const tagProperty = "Tag";
const QString labelFace = QStringLiteral("Trajan Pro");

QLabel* makeLabel(QLabel* label, const char* name, QRect rect, int tag, const QString& text,
                  Qt::Alignment alignment, int pixelSize, QColor colour) {
    label->setText(text);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(rect);
    label->setAlignment(alignment | Qt::AlignTop);
    label->setWordWrap(false);
    label->setAutoFillBackground(false);
    label->setAttribute(Qt::WA_TranslucentBackground);
    QFont font(labelFace);
    font.setPixelSize(pixelSize);
    font.setStyleStrategy(QFont::PreferAntialias);
    // Small sizes keep the proportions of the engraved capitals (hinting would round the small
    // capitals of a 9-pixel caption up to full capitals).
    font.setHintingPreference(QFont::PreferNoHinting);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, colour);
    label->setPalette(palette);
    TMainForm::SetTag(label, tag);
    return label;
}

// `name` becomes the object name, which loadLayoutPictures uses as its lookup key, so renaming a
// button also changes which pictures it is given.
TImgBtn* makeButton(QWidget* parent, const char* name, QRect rect, int tag, bool autoSize) {
    auto* button = new TImgBtn(parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(rect);
    button->SetAutoSize(autoSize);
    TMainForm::SetTag(button, tag);
    return button;
}

TALProgressBar* makeBar(QWidget* parent, const char* name, QRect rect, int peakX, int peakY) {
    auto* bar = new TALProgressBar(parent);
    bar->setObjectName(QLatin1String(name));
    bar->setGeometry(rect);
    bar->SetMax(100);
    bar->SetPeakX(peakX);
    bar->SetPeakY(peakY);
    TMainForm::SetTag(bar, 1);
    return bar;
}

}  // namespace

TMainForm::TMainForm(const LauncherServices& services) : services_(services) {
    setWindowTitle(launcherBranding().windowTitle);
    // Frameless, but minimisable: mutter refuses to iconify a window whose Motif hints leave the
    // function out.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    setFont(font);
    setFixedSize(800, 600);
    settle_.setSingleShot(true);
    connect(&settle_, &QTimer::timeout, this, &TMainForm::settled);
    minimiseWatch_.setInterval(40);
    connect(&minimiseWatch_, &QTimer::timeout, this, &TMainForm::watchMinimise);
    buildLayout();
}

TMainForm::~TMainForm() {
    // The job first: it waits for its thread, which may still hand work to the display.
    job_.reset();
    display_.reset();
    // The drag state is shared by both windows; left active, it would make the surviving one keep
    // following the pointer.
    handleRelease();  // a drag that this window's end cut short
    // Cleared only when it names this window. The other window tests these pointers for null
    // before using them, so a stale one would be followed into freed memory.
    if (MainFormFG == this) {
        MainFormFG = nullptr;
    }
    if (MainForm == this) {
        MainForm = nullptr;
    }
}

void TMainForm::buildLayout() {
    const QColor statusGrey(117, 119, 115);
    background = new QLabel(this);
    background->setObjectName(QStringLiteral("background"));
    background->setGeometry(0, 0, 800, 599);
    SetTag(background, 0);
    file_progress = makeBar(this, "file_progress", QRect(249, 479, 279, 26), -11, -1);
    CloseBtn = makeButton(this, "CloseBtn", QRect(724, 140, 13, 11), 0, true);
    total_progress = makeBar(this, "total_progress", QRect(249, 505, 279, 30), -11, 0);
    MinBtn = makeButton(this, "MinBtn", QRect(705, 162, 13, 11), 0, true);
    WebsiteBtn = makeButton(this, "WebsiteBtn", QRect(231, 434, 102, 27), 0, true);
    ForumBtn = makeButton(this, "ForumBtn", QRect(752, 8, 121, 21), 0, true);
    FbBtn = makeButton(this, "FbBtn", QRect(451, 434, 102, 27), 0, true);
    CpBtn = makeButton(this, "CpBtn", QRect(341, 434, 102, 27), 0, true);
    downloadStatus = makeLabel(new FittedLabel(this), "downloadStatus", QRect(278, 468, 233, 12), 1,
                               QString(), Qt::AlignHCenter, 11, statusGrey);
    StartBtn = makeButton(this, "StartBtn", QRect(618, 458, 146, 109), 0, true);
    FullCheckBtn = makeButton(this, "FullCheckBtn", QRect(100, 481, 120, 31), 0, true);
    lblStatus =
        makeLabel(new FittedLabel(this), "lblStatus", QRect(225, 535, 344, 15), 1,
                  QStringLiteral("Loading..."), Qt::AlignHCenter, 11, QColor(135, 138, 133));
    engBtn = makeButton(this, "engBtn", QRect(632, 96, 19, 12), 0, true);
    secondlangBtn = makeButton(this, "secondlangBtn", QRect(669, 96, 19, 12), 100, true);
    speedStatus = makeLabel(new FittedLabel(this), "speedStatus", QRect(548, 468, 51, 12), 1,
                            QString(), Qt::AlignLeft, 11, statusGrey);
    CancelBtn = makeButton(this, "CancelBtn", QRect(100, 518, 120, 31), 0, false);
    fileProgress = makeLabel(new FittedLabel(this), "fileProgress", QRect(534, 486, 69, 11), 0,
                             QStringLiteral("File Progress"), Qt::AlignLeft, 9, statusGrey);
    totalProgress = makeLabel(new FittedLabel(this), "totalProgress", QRect(536, 514, 79, 11), 0,
                              QStringLiteral("Total Progress"), Qt::AlignLeft, 9, statusGrey);
    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(784, 35, 465, 17);
    SetTag(Panel1, 0);
    Panel1->hide();

    controls_ = {background,  file_progress, CloseBtn,     total_progress, MinBtn,
                 WebsiteBtn,  ForumBtn,      FbBtn,        CpBtn,          downloadStatus,
                 StartBtn,    FullCheckBtn,  lblStatus,    engBtn,         secondlangBtn,
                 speedStatus, CancelBtn,     fileProgress, totalProgress,  Panel1};

    // The hidden button of the layout, and the two that wait for a job. The language buttons,
    // hidden in the original layout, are shown: a player must be able to choose the language.
    ForumBtn->hide();
    ForumBtn->SetEnabled(false);
    StartBtn->SetEnabled(false);
    FullCheckBtn->SetEnabled(false);

    loadLayoutPictures();
    // They have no Picture of their own: the normal look is the one shown.
    engBtn->SetEnabled(true);
    secondlangBtn->SetEnabled(true);

    // Tab goes from Play through the commands and links to the window's corner buttons.
    QWidget* previous = StartBtn;
    for (QWidget* next :
         std::initializer_list<QWidget*>{FullCheckBtn, CancelBtn, WebsiteBtn, CpBtn, FbBtn, engBtn,
                                         secondlangBtn, MinBtn, CloseBtn}) {
        setTabOrder(previous, next);
        previous = next;
    }

    connect(CloseBtn, &TImgBtn::clicked, this, &TMainForm::CloseBtnClick);
    connect(CancelBtn, &TImgBtn::clicked, this, &TMainForm::CancelBtnClick);
    connect(MinBtn, &TImgBtn::clicked, this, &TMainForm::MinBtnClick);
    connect(WebsiteBtn, &TImgBtn::clicked, this, &TMainForm::WebsiteBtnClick);
    connect(ForumBtn, &TImgBtn::clicked, this, &TMainForm::ForumBtnClick);
    connect(FbBtn, &TImgBtn::clicked, this, &TMainForm::FbBtnClick);
    connect(CpBtn, &TImgBtn::clicked, this, &TMainForm::CpBtnClick);
    connect(StartBtn, &TImgBtn::clicked, this, &TMainForm::StartBtnClick);
    connect(FullCheckBtn, &TImgBtn::clicked, this, &TMainForm::FullCheckBtnClick);
    connect(engBtn, &TImgBtn::clicked, this, &TMainForm::engBtnClick);
    connect(secondlangBtn, &TImgBtn::clicked, this, &TMainForm::secondlangBtnClick);

    // Every press on a control passes the window link's hit test first.
    for (QWidget* control : controls_) {
        control->installEventFilter(this);
        control->setMouseTracking(true);
    }
    setMouseTracking(true);
}

void TMainForm::loadLayoutPictures() {
    // On a scaled screen the bars and the buttons take the pictures drawn at 2x where the bundle
    // has them (each for the 1x picture it carries), a bar composing at 2x then.
    const qreal deviceScale = qGuiApp->devicePixelRatio();
    const auto bar = [deviceScale](TALProgressBar* control) {
        const QString name = control->objectName();
        control->SetBackground(layoutPicture(name, QStringLiteral("Background"), deviceScale));
        control->SetBar(layoutPicture(name, QStringLiteral("Bar"), deviceScale));
        control->SetDecoration(layoutPicture(name, QStringLiteral("Decoration"), deviceScale));
        control->SetPeak(layoutPicture(name, QStringLiteral("Peak"), deviceScale));
    };
    bar(file_progress);
    bar(total_progress);
    // Picture first: the buttons take its size, against which the looks are cut.
    for (TImgBtn* button :
         {CloseBtn, MinBtn, WebsiteBtn, ForumBtn, FbBtn, CpBtn, engBtn, secondlangBtn}) {
        const QString name = button->objectName();
        const QImage picture = layoutPicture(name, QStringLiteral("Picture"), deviceScale);
        if (!picture.isNull()) {
            button->SetPicture(picture);
        }
        button->SetOverPict(layoutPicture(name, QStringLiteral("OverPict"), deviceScale));
        button->SetDownPict(layoutPicture(name, QStringLiteral("DownPict"), deviceScale));
        button->SetUpPict(layoutPicture(name, QStringLiteral("UpPict"), deviceScale));
    }
}

// A control that was never tagged reads as 0, because a missing property converts to zero; it
// can't be told apart from one tagged 0.
int TMainForm::Tag(const QWidget* control) {
    return control->property(tagProperty).toInt();
}

void TMainForm::SetTag(QWidget* control, int tag) {
    control->setProperty(tagProperty, tag);
}

// Created on first use and the same object for both windows, so what a hit test in one leaves
// behind is there when the other handles a move.
WindowLink& TMainForm::link() {
    static WindowLink shared;
    return shared;
}

void TMainForm::FormCreate() {
    role_ = MainForm == this ? WindowRole::Background : WindowRole::Foreground;
    if (role_ == WindowRole::Foreground) {
        // Kept above the main window as its transient, with no taskbar entry of its own (see
        // showEvent). An ordinary window, not a tool window: KWin hides the tool windows of an
        // inactive application, which would leave the picture without its controls.
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        if (MainForm != nullptr) {
            MainForm->winId();
            winId();
            windowHandle()->setTransientParent(MainForm->windowHandle());
        }
    }
    try {
        if (role_ == WindowRole::Background) {
            BackgroundRole();
        } else {
            ForegroundRole();
        }
    } catch (...) {
        showFailure(Failure::unexpected(std::current_exception()));
    }
}

const LanguageTexts& TMainForm::playerTexts() const {
    return MainFormFG != nullptr ? MainFormFG->languageList_ : languageList_;
}

void TMainForm::showFailure(const Failure& failure) const {
    quarnel::showFailure(failure, *services_.messages, &playerTexts(), windowTitle());
}

}  // namespace quarnel
