/*
 * Shows release notes as a rich text document over a translucent rounded ground. The constructor
 * does nearly all the work: it sets up the widget, joins heading and notes into one Markdown text,
 * imports that, then recolours the links in the result. Painting lays the ground first and leaves
 * the text to the base class.
 */
#include "ui/NotesPanel.h"

#include <QDesktopServices>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace quarnel {

namespace {

const QColor kText(0xe8, 0xd9, 0xb0);
const QColor kLink(0xf0, 0xc0, 0x60);
const QColor kGround(0x10, 0x0c, 0x08, 0xc8);

}  // namespace

// The separator appears only when both parts are there; with one missing the other stands alone,
// and with both missing the result is empty, which leaves the heading out.
QString NotesPanel::heading(const ReleaseNotes& notes) {
    if (!notes.label.isEmpty() && !notes.released.isEmpty()) {
        return notes.label + QStringLiteral(" \u00b7 ") + notes.released;
    }
    return notes.label.isEmpty() ? notes.released : notes.label;
}

NotesPanel::NotesPanel(const ReleaseNotes& notes, const QString& face, QWidget* parent)
    : QTextBrowser(parent) {
    setObjectName(QStringLiteral("NotesPanel"));
    setFrameShape(QFrame::NoFrame);
    setAttribute(Qt::WA_TranslucentBackground);
    // The viewport must not fill itself, or its background would cover the translucent ground.
    viewport()->setAutoFillBackground(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setOpenLinks(false);          // followed below, and only to the web
    setFocusPolicy(Qt::NoFocus);  // the wheel scrolls it; no focus frame over the picture
    document()->setDocumentMargin(8);
    QFont font(face);
    font.setPixelSize(12);
    font.setStyleStrategy(QFont::PreferAntialias);
    setFont(font);
    document()->setDefaultFont(font);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Text, kText);
    palette.setColor(QPalette::Link, kLink);
    palette.setColor(QPalette::Base, Qt::transparent);
    setPalette(palette);

    QString markdown;
    if (const QString head = heading(notes); !head.isEmpty()) {
        // The heading is the system's text, not the operator's: escaped as text.
        QString escaped = head;
        // The backslash has to come first: later it would also double the backslashes added for
        // the other characters. So 1_2 becomes 1\_2 and shows as typed.
        for (const QChar special : {'\\', '*', '_', '#', '[', ']', '<', '>', '`'}) {
            escaped.replace(special, QStringLiteral("\\") + special);
        }
        markdown = QStringLiteral("### ") + escaped + QStringLiteral("\n\n");
    }
    markdown += notes.text;
    document()->setMarkdown(markdown, QTextDocument::MarkdownNoHTML);
    // The importer colours links as the application's palette says; here they take the skin's.
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().isAnchor()) {
                QTextCursor cursor(document());
                cursor.setPosition(fragment.position());
                cursor.setPosition(fragment.position() + fragment.length(),
                                   QTextCursor::KeepAnchor);
                QTextCharFormat linked;
                linked.setForeground(kLink);
                cursor.mergeCharFormat(linked);
            }
        }
    }
    connect(this, &QTextBrowser::anchorClicked, this, [](const QUrl& url) {
        if (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")) {
            QDesktopServices::openUrl(url);
        }
    });
}

// The inner scope ends the ground's painter before the base class opens its own on the same
// viewport, as a widget takes one painter at a time.
void NotesPanel::paintEvent(QPaintEvent* event) {
    {
        QPainter ground(viewport());
        ground.setRenderHint(QPainter::Antialiasing);
        ground.setPen(Qt::NoPen);
        ground.setBrush(kGround);
        ground.drawRoundedRect(viewport()->rect(), 6, 6);
    }
    QTextBrowser::paintEvent(event);
}

}  // namespace quarnel
