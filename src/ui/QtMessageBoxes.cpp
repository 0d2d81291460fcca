/*
 * Shows a blocking message box and translates the program's icon kind into Qt's.
 */
#include "ui/QtMessageBoxes.h"

#include <QMessageBox>

namespace quarnel {

namespace {

QMessageBox::Icon boxIcon(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Error:
            return QMessageBox::Critical;
        case MessageIcon::Warning:
            return QMessageBox::Warning;
        case MessageIcon::Information:
            return QMessageBox::Information;
        case MessageIcon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

void QtMessageBoxes::show(const QString& text, const QString& caption, MessageIcon icon) {
    QMessageBox box(boxIcon(icon), caption, text, QMessageBox::Ok);
    // Qt's default mode guesses whether text is rich text; plain text shows angle brackets in a
    // message literally instead of as formatting.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace quarnel
