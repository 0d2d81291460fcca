// The sample game: a small window saying that the game started. It also writes
// game-started.txt next to itself (the time it started, its folder and its process id) so that
// scripts and tests can see that it ran. Without a display (QT_QPA_PLATFORM=offscreen) it ends
// by itself after three seconds.
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString started = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    const QString markerPath =
        QDir(QCoreApplication::applicationDirPath()).filePath("game-started.txt");

    int exitCode = 0;
    QFile marker(markerPath);
    if (marker.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        const QString text = QString("started %1\nfolder %2\npid %3\n")
                                 .arg(started, QDir::currentPath())
                                 .arg(QCoreApplication::applicationPid());
        if (marker.write(text.toUtf8()) < 0 || !marker.flush()) {
            exitCode = 1;
        }
        marker.close();
    } else {
        exitCode = 1;
    }
    if (exitCode != 0) {
        std::fprintf(stderr, "quarnel-sample-game: cannot write %s: %s\n", qPrintable(markerPath),
                     qPrintable(marker.errorString()));
    }

    QWidget window;
    window.setWindowTitle("Quarnel sample game");
    auto* layout = new QVBoxLayout(&window);
    auto* title = new QLabel("The sample game started", &window);
    QFont big = title->font();
    big.setPointSize(big.pointSize() * 2);
    big.setBold(true);
    title->setFont(big);
    title->setAlignment(Qt::AlignCenter);
    auto* detail = new QLabel(
        QString("Started at %1 UTC from\n%2").arg(started, QDir::currentPath()), &window);
    detail->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    layout->addWidget(detail);
    window.resize(480, 200);
    window.show();

    if (QGuiApplication::platformName() == "offscreen") {
        QTimer::singleShot(3000, &app, &QCoreApplication::quit);
    }
    const int rc = app.exec();
    return exitCode != 0 ? exitCode : rc;
}
