#pragma once

// Recording implementations of the engine's front-end interfaces and a harness that runs update
// jobs against real servers in a temporary game folder.
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include <filesystem>
#include "common/MessageBoxes.h"
#include "common/ProcessControl.h"
#include "engine/job/EngineContext.h"
#include "engine/job/JobOutcome.h"
#include "engine/ports/Display.h"
#include "engine/ports/LanguageTexts.h"
#include "engine/ports/QtHandoff.h"
#include "engine/ports/Taskbar.h"
#include "support/FaultServer.h"
#include "support/TempDir.h"

namespace quarnel::test {

// Records every change of the display set; touched on the window thread only.
class RecordingDisplay : public Display {
  public:
    void setFilePosition(std::int64_t v) override { filePosition = v; }
    void setFileMax(std::int64_t v) override { fileMax = v; }
    void setTotalPosition(std::int64_t v) override {
        totalPos = v;
        totalPositions.push_back(v);
    }
    void setTotalMax(std::int64_t v) override {
        totalMaximum = v;
        totalMaxima.push_back(v);
    }
    std::int64_t totalPosition() const override { return totalPos; }
    std::int64_t totalMax() const override { return totalMaximum; }
    void setStatusTag(int tag) override {
        statusTag = tag;
        tags.push_back(tag);
    }
    void setStatusText(const QString& text) override {
        status = text;
        statuses << text;
    }
    void setTransferText(const QString& text) override {
        transfer = text;
        transfers << text;
    }
    void setRateText(const QString& text) override {
        rate = text;
        rates << text;
    }
    void setTransferLabelsVisible(bool visible) override {
        labelsVisible = visible;
        visibility.push_back(visible);
    }
    void setButtonsEnabled(bool enabled) override {
        buttonsEnabled = enabled;
        buttons.push_back(enabled);
    }

    std::int64_t filePosition = 0, fileMax = 100, totalPos = 0, totalMaximum = 100;
    int statusTag = 0;
    QString status, transfer, rate;
    bool labelsVisible = false, buttonsEnabled = true;
    std::vector<std::int64_t> totalPositions, totalMaxima;
    std::vector<int> tags;
    QStringList statuses, transfers, rates;
    std::vector<bool> visibility, buttons;
};

class RecordingTaskbar : public Taskbar {
  public:
    void setProgressValue(std::uint64_t completed, std::uint64_t total) override {
        values.emplace_back(completed, total);
    }
    void setProgressState(TaskbarState state) override { states.push_back(state); }
    std::vector<std::pair<std::uint64_t, std::uint64_t>> values;
    std::vector<TaskbarState> states;
};

struct Box {
    QString text, caption;
    MessageIcon icon;
};

class RecordingMessages : public MessageBoxes {
  public:
    void show(const QString& text, const QString& caption, MessageIcon icon) override {
        boxes.push_back({text, caption, icon});
    }
    std::vector<Box> boxes;
    // "CAPTION: TEXT" of every box, for failure output.
    std::string dump() const;
};

class RecordingProcess : public ProcessControl {
  public:
    void terminateApplication() override { ++terminations; }
    void exitProcess(int code) override { exits.push_back(code); }
    bool startDetached(const QString& program, const QStringList& arguments,
                       const QString& workingFolder) override;
    std::atomic<int> terminations{0};
    std::vector<int> exits;
    // When set, startDetached calls it instead of starting anything.
    std::function<bool(const QString&, const QStringList&, const QString&)> onStart;
};

// The English texts of the launcher, ids 0 to 14.
QStringList englishTestTexts();

// One update job's world: a temporary game folder, recording front ends, the hand-off.
class EngineHarness {
  public:
    EngineHarness();

    // Runs one job to its end (the test's thread is the window thread).
    JobOutcome run(const std::string& address, bool fullCheck = false);

    // Runs `fn` on a thread of its own while this thread serves as the window thread.
    void onJobThread(const std::function<void()>& fn);

    TempDir game{"quarnel-game"};
    RecordingDisplay display;
    RecordingTaskbar taskbar;
    Taskbar* taskbarSlot = &taskbar;
    RecordingMessages messages;
    RecordingProcess process;
    QtHandoff handoff;
    LanguageTexts texts;
    EngineContext context;
    QString gameExe;
    double stamp = 0.0;
    int hashMismatches = 0;
    QString failureDetail;
};

}  // namespace quarnel::test

namespace quarnel::test {

// One entry of a server folder written by writeServerFolder.
struct ServedFile {
    std::string path;     // as files.xml spells it
    std::string content;  // what the manifest's hash describes
    bool critical = false;
    bool once = false;  // not written for the self entry
    double stamp = 1.0;
    long long size = -1;        // the size attribute; -1: the real length of the .bz2 file
    std::string servedContent;  // when set, the .bz2 file holds this instead of `content`
    bool served = true;         // false: no .bz2 file (the server answers "Missing")
};

// Writes files.xml with the publisher's writer and one bzip2 file per entry (<path>.bz2, '\'
// read as '/') into `dir`; with `self`, a self element comes first. Returns files.xml's text.
std::string writeServerFolder(const std::filesystem::path& dir,
                              const std::vector<ServedFile>& files,
                              const ServedFile* self = nullptr);

// The names a download.php batch asked for, one vector per POST request, and the GET targets.
struct Traffic {
    std::vector<std::vector<std::string>> batches;
    std::vector<std::string> gets;
};
Traffic trafficOf(const std::vector<HttpRequest>& requests);

}  // namespace quarnel::test
