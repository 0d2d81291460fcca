#pragma once

// A harness that runs update jobs against real servers in a temporary game folder, with the
// recording fakes of the front ends.
#include <QString>
#include <QStringList>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/job/EngineContext.h"
#include "engine/job/JobOutcome.h"
#include "engine/job/JobSummary.h"
#include "engine/ports/Display.h"
#include "engine/ports/LanguageTexts.h"
#include "engine/ports/QtHandoff.h"
#include "engine/ports/Taskbar.h"
#include "support/FaultServer.h"
#include "support/RecordingDisplay.h"
#include "support/RecordingMessageBoxes.h"
#include "support/RecordingProcessControl.h"
#include "support/RecordingTaskbar.h"
#include "support/TempDir.h"

namespace quarnel::test {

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
    RecordingMessageBoxes messages;
    RecordingProcessControl process;
    QtHandoff handoff;
    LanguageTexts texts;
    EngineContext context;
    QString gameExe;
    QStringList mirrors;  // the job's mirrors after the address run() is given
    double stamp = 0.0;
    int hashMismatches = 0;
    QString failureDetail;
    JobSummary summary;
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
    std::string libs;           // self only: the launcher's library folder
    bool noLength = false;      // true: no length attribute (a list written before it)
};

// Writes files.xml with the publisher's writer and one bzip2 file per entry (<path>.bz2, '\'
// read as '/') into `dir`; with `self`, a self element comes first. Returns files.xml's text.
std::string writeServerFolder(const std::filesystem::path& dir,
                              const std::vector<ServedFile>& files,
                              const ServedFile* self = nullptr);

// A server folder of `files` (path, content) in which `large` is listed as 10 MiB, so that it comes
// by a GET of its own and the others in a batch.
void writeServerFolderWithLarge(const std::filesystem::path& dir,
                                const std::map<std::string, std::string>& files,
                                const std::string& large);

// The names a download.php batch asked for, one vector per POST request, and the GET targets.
struct Traffic {
    std::vector<std::vector<std::string>> batches;
    std::vector<std::string> gets;
};
Traffic trafficOf(const std::vector<HttpRequest>& requests);

}  // namespace quarnel::test
