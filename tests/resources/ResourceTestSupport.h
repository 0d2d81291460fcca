#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <vector>

#include "common/MessageBoxes.h"
#include "resources/BundleWriter.h"
#include "resources/ProcessBundle.h"
#include "resources/ProcessEnd.h"
#include "resources/ResourceMessages.h"
#include "support/RecordingMessageBoxes.h"

namespace quarnel::test {

QByteArray readBytes(const QString& path);
void writeBytes(const QString& path, const QByteArray& bytes);

// A file that looks like a program: some bytes, then the bundle of `resources`.
QByteArray fileWithBundle(const std::vector<BundleResource>& resources,
                          const QByteArray& base = QByteArray("\x7F"
                                                              "ELF fake program body",
                                                              22));

// endProcess throws this while a ProcessEndTrap lives.
struct ProcessEnded {
    int code;
};

class ProcessEndTrap {
  public:
    ProcessEndTrap() {
        setProcessEndHandler([](int code) { throw ProcessEnded{code}; });
    }
    ~ProcessEndTrap() { setProcessEndHandler({}); }
    ProcessEndTrap(const ProcessEndTrap&) = delete;
    ProcessEndTrap& operator=(const ProcessEndTrap&) = delete;
};

// Records the message boxes of the resource functions for the scope of a test.
class ScopedResourceMessageBoxes : public RecordingMessageBoxes {
  public:
    ScopedResourceMessageBoxes() { setResourceMessageBoxes(this); }
    ~ScopedResourceMessageBoxes() override { setResourceMessageBoxes(nullptr); }
    ScopedResourceMessageBoxes(const ScopedResourceMessageBoxes&) = delete;
    ScopedResourceMessageBoxes& operator=(const ScopedResourceMessageBoxes&) = delete;
};

// Makes a bundle the process's own for the scope of a test.
class ScopedProcessBundle {
  public:
    explicit ScopedProcessBundle(ResourceBundle bundle) { setProcessBundle(std::move(bundle)); }
    explicit ScopedProcessBundle(const std::vector<BundleResource>& resources) {
        setProcessBundle(ResourceBundle::fromBytes(fileWithBundle(resources)));
    }
    ~ScopedProcessBundle() { setProcessBundle(ResourceBundle()); }
    ScopedProcessBundle(const ScopedProcessBundle&) = delete;
    ScopedProcessBundle& operator=(const ScopedProcessBundle&) = delete;
};

struct RunResult {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs a program to its end (at most 60 s) with `arguments`.
RunResult run(const QString& program, const QStringList& arguments);

}  // namespace quarnel::test
