#pragma once

#include <QString>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/MessageBoxes.h"
#include "engine/disk/FolderListing.h"
#include "engine/disk/GameDirectory.h"
#include "engine/disk/PlacedFiles.h"
#include "engine/failure/Failure.h"
#include "engine/failure/Notices.h"
#include "engine/failure/Outcome.h"
#include "engine/job/DownloadSettings.h"
#include "engine/job/EngineContext.h"
#include "engine/job/JobOutcome.h"
#include "engine/job/JobPorts.h"
#include "engine/job/JobSummary.h"
#include "engine/job/JobTransfer.h"
#include "engine/job/StepInput.h"
#include "engine/job/acceptList.h"
#include "engine/manifest/File.h"
#include "engine/ports/DisplayUpdate.h"
#include "engine/record/ChannelChoice.h"
#include "engine/record/InstallRecord.h"

namespace quarnel {

class Taskbar;

// One update job. It drives its phases in order: list download, signature, (list reading,)
// launcher update, check, fetch, stamp, end. Each phase but the last is a step of its own file that
// takes a StepInput (or its few inputs) and returns an Outcome; the job decides what a failure
// ends and turns it into boxes and the "could not update" status. Everything here runs on the job
// thread unless a method says otherwise.
class UpdateJob final : public JobPorts {
  public:
    UpdateJob(DownloadSettings settings, double* storedStamp, Taskbar* const* taskbarSlot,
              const EngineContext& context);

    // The driver: runs the whole job once.
    void execute();

    // One synchronous hand-off that enables or disables the two buttons.
    void applyButtons(bool enabled);
    // The step failed: the failure is kept for the front end and shown; with `failedStatus`
    // the status line then says "Could not update files". After a stop request nothing is kept
    // or shown: the outcome becomes Interrupted.
    void fail(const Failure& failure, bool failedStatus = true);
    // The job ends on an unexpected failure (an exception, a malformed hash or timestamp in the
    // list): its box, and no end of job (the status and buttons stay as they are).
    void unexpectedEnd(const Failure& unexpected);

    // JobPorts, through the engine context's hand-off.
    DisplayUpdate& update() override;
    void apply() override;
    StatusLine shownStatus() const override { return shownStatus_; }
    void withDisplay(const std::function<void(Display&, Taskbar*)>& fn) override;
    void report(const Failure& failure) override;
    Notices notices() override;

    // What the steps are given.
    StepInput stepInput();

    const DownloadSettings settings;
    const EngineContext& context;
    double* const storedStamp;
    Taskbar* const* const taskbarSlot;

    DisplayUpdate pending;
    GameDirectory folder;
    // The plan's folders as the leftover scan found them, for the check's existence tests.
    FolderListing folderListing;
    // The files the fetch put in place, with their status, for the install record.
    PlacedFiles placedFiles;
    JobTransfer transfer;

    JobOutcome outcome = JobOutcome::NotRun;
    // What made the job fail, with the address or file: for front ends that can show more than a
    // message box.
    std::optional<Failure> failure;
    JobSummary summary;
    // The received files that failed their digest and were told (left as they were).
    int remainingMismatches = 0;

  private:
    // While a transfer receives nothing: the status says the server is not answering, and the
    // line it replaced comes back with the next bytes.
    void toldSilence(bool silent);

    StatusLine shownStatus_;
    std::optional<StatusLine> beforeSilence_;

  private:
    FileReceiver::Hooks receiverHooks();
    void run();
    // The phases; each returns false when the job ends there (endOfJob() already run or not due).
    bool downloadList(AcceptedList& list);
    // The list's entries: from its compact plan when one came with it, otherwise read from its
    // XML; then `keepPlan` is the key to keep their compact plan under for the next start, when
    // the list is kept and was read without a notice.
    bool readList(AcceptedList list, FileSet& set, File& self,
                  std::optional<KeptPlanKey>& keepPlan);
    // The start whose list came back unchanged (304) and whose compact plan shows every file
    // current (quickCheck): the job ends as the whole check and an empty fetch would end it,
    // without making an entry of each record. False, with nothing shown, when that is not known:
    // the job then goes on with the whole list.
    bool endUnchanged(const KeptPlanView& plan);
    bool updateLauncher(const File& self, const FileSet& set);
    PlanList check(FileSet set, double stamp);
    // `resume`: goes on with a plan whose fetch stopped at a digest mismatch.
    bool fetch(PlanList& plan, bool resume = false);
    // data.dat's stamp as the job trusts it: 0.0 (every file hashed) for one that is not finite or
    // lies more than a day ahead of the clock.
    double trustedStored() const;
    // The folder's channel choice, and whether this job follows another channel than the one the
    // folder was last brought to (its stamp then says nothing: every file is hashed).
    ChannelChoice channelChoice;
    bool channelSwitched = false;
    // The stamp to write once the fetch is done: the newest timestamp, at most a day ahead of the
    // clock, when it is above `stored` and every fetched file matched its digest.
    std::optional<double> stampToWrite(const std::optional<double>& newest, double stored) const;
    // After a fetch with digest mismatches (stopped at the first one, or at its end): asks for the
    // list again (conditionally where the server gave validators). When the server published
    // another list meanwhile, the job goes on with it: the mismatches it explains are not told,
    // its check and fetch run against the folder as it now is (sparing what this job already
    // placed as the new list has it, and what failed against both lists; the rest of the old plan
    // is never fetched), and `listed`, `fetched` and `newest` become the new list's. With the same
    // list a stopped fetch goes on where it stopped. False when the job ended there.
    bool followNewerList(FileSet& listed, PlanList& fetched, std::optional<double>& newest,
                         double stored);
    // After the list was asked again: every entry of `listed` whose digest mismatch still
    // stands and whose answer came through a cache is fetched once more by a GET that asks the
    // caches on the way for a fresh copy (a cache that kept the file of an earlier publish under
    // its unchanged name). What matches now
    // is no longer a mismatch and joins `fetched`; what fails again, or is not reached, keeps
    // its mismatch. A failure of these requests is not told: the mismatch stands for it.
    void askPastCaches(const FileSet& listed, PlanList& fetched);
    // Tells the mismatches kept so far: the one file's own box, or one box for several ("N files
    // did not match ...", the first few named).
    void showMismatches();
    void keepInstallRecord(const FileSet& listed, const PlanList& fetched);
    void endOfJob();

    // The install record's part of the job: the list's key, the record when the check read it,
    // the disk paths found or made equal to their entries, and those whose download failed its
    // digest (reported from the receiving threads, hence the lock).
    std::string listKey;
    int checkMode = 0;
    std::optional<InstallRecord> record;
    std::unordered_set<std::string> matched;
    std::mutex mismatchLock;
    std::unordered_set<std::string> mismatched;
    std::vector<Failure> mismatchNotices;  // not yet told, in the order they came
};

}  // namespace quarnel
