#pragma once

namespace quarnel {

// How an update job ended.
enum class JobOutcome {
    NotRun,            // not started yet, or still running
    BadAddress,        // the server address does not end with "/"; the process was told to exit(1)
    Updated,           // every entry fetched (or nothing to fetch); see hashMismatches()
    ManifestFailed,    // files.xml could not be fetched ("Could not update files")
    ManifestRejected,  // files.xml was read and rejected (its message was shown)
    SelfFailed,        // fetching the new launcher failed
    SelfReplaced,      // the replacement script runs; the application was asked to end
    FetchFailed,       // the fetch step failed; the process was told to exit(0)
    Exception,         // an unexpected failure, shown in the standard error box
    FolderBusy,        // another job held the game folder and this one was not to wait
    Interrupted,       // EngineContext::stop ended the job; nothing was shown
};

}  // namespace quarnel
