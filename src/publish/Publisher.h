#pragma once

#include <cstdint>
#include <string>

#include "publish/PublishOptions.h"
#include "publish/release/ReleaseHistory.h"
#include "publish/release/ReleaseSummary.h"
#include "signing/SigningKey.h"

namespace quarnel {

// Where a publish run reports what it does. Calls come from the thread that called publish().
class PublishReporter {
  public:
    virtual ~PublishReporter() = default;
    // A warning or note for the operator (one line).
    virtual void note(const std::string& text) = 0;
    // Compression under way: files and source bytes done so far out of the totals.
    virtual void progress(size_t filesDone, size_t filesTotal, uint64_t bytesDone,
                          uint64_t bytesTotal) = 0;
    // Compression finished (or failed); a progress display clears itself.
    virtual void progressDone() = 0;
};

struct PublishSummary {
    size_t files = 0;       // entries in files.xml (the launcher's own entry included)
    size_t compressed = 0;  // .bz2 files written by this run
    size_t reused = 0;      // .bz2 files kept from an earlier run
    size_t removed = 0;     // .bz2 files of deleted game files removed
    size_t shared = 0;      // a channel's .bz2 files linked to the main folder's (not compressed)
    uint64_t sourceBytes = 0;  // size of all published files
    uint64_t compressedBytes = 0;
    unsigned threads = 0;
    // Wall time spent compressing .bz2 files in this run (0 when every file was reused). Each
    // kind of work that publishing does has its own figure here, so an operator sees what a
    // release costs.
    double bzip2Seconds = 0;
    // Wall time spent on patches in this run: keeping versions in the history, making the
    // patches (on every thread), writing patches.xml and removing patches no longer listed. 0
    // with patches turned off.
    double patchSeconds = 0;
    // A dry run's findings (game paths, sorted): files new to the server folder, files whose
    // content differs from what it holds (or whose .bz2 is gone), files it holds that are gone.
    std::vector<std::string> added;
    std::vector<std::string> changed;
    std::vector<std::string> removedPaths;
    // Patches (patches.xml): made by this run, kept from earlier runs, removed; the bytes of all
    // listed ones. A dry run's "PATH from N earlier versions" for the files that would get them.
    size_t patchesMade = 0;
    size_t patchesReused = 0;
    size_t patchesRemoved = 0;
    uint64_t patchBytes = 0;
    // The .zst files beside the .bz2 (--zstd): made, kept, removed; the bytes of all listed ones;
    // the wall time spent making them.
    size_t zstdMade = 0;
    size_t zstdKept = 0;
    size_t zstdRemoved = 0;
    uint64_t zstdBytes = 0;
    double zstdSeconds = 0;
    std::vector<std::string> patchPlan;
    // Pack files (--packs): written by this run, kept from earlier runs, removed (named by
    // neither this run's list nor the one it replaced); the bytes of those the list names.
    size_t packsWritten = 0;
    size_t packsKept = 0;
    size_t packsRemoved = 0;
    uint64_t packBytes = 0;
    // The releases kept in the history after this run (the newest last); empty without one.
    std::vector<Release> releases;
    // A dry run's figures of what players will download: those the publish will report
    // (ReleaseSummary.h).
    std::vector<DownloadFigure> downloads;
};

// Publishes options.gameDir into options.serverDir:
//  1. scans the game folder (refusing names that cannot be published);
//  2. compresses every new or changed file into SERVER_DIR/<path>.bz2 on a pool of threads,
//     reusing the .bz2 of files whose size and modification time are as last published, and of
//     files of the same size whose digest is (a touched file: its .bz2 and timestamp stay);
//  3. writes files.xml and download.php;
//  4. removes the .bz2 files of game files that are gone, and the folders this empties;
//     with options.packs, the small files' streams also go into pack files (PackWriter.h)
//     named by files.xml, written before it; a pack that neither the new list nor the list it
//     replaced names is removed after it (so a pack left by one publish goes at the next);
//  5. saves its index (kIndexFileName) for the next run.
// With options.patchHistory above 0, the versions patches start from are kept in the history
// folder (options.history, by default SERVER_DIR.history beside SERVER_DIR; refused inside the
// server or game folder) and patches.xml (with patches.xml.sig when signed) lists the patches
// (PatchPublisher), written before files.xml; patches of versions no longer kept go after it.
// With 0, patches.xml, its signature and the patch folder are removed. Every run records its
// release in the history (ReleaseHistory); with patches on, the content of the kept releases
// stays there too.
// options.label, options.notes and options.channel go on files.xml's root (notes.txt beside it);
// a channel's .bz2 of content the main folder holds is linked to the main folder's.
// Timestamps: days since 1899-12-30 (see Timestamp.h) of the modification time. A file whose
// content is as last published keeps its earlier timestamp; a file whose content changed gets a
// timestamp above every timestamp published before, even when its modification time is older,
// so that clients which applied an earlier publication check it again.
// Every write replaces its file by a rename, so a server folder in use always holds whole files;
// a file that would get the bytes it holds is not written at all (files.xml, files.xml.gz,
// files.xml.sig, the index, download.php, the history's lists), so republishing an unchanged
// game leaves the server folder as it was, times included. Unchanged files are found by their
// size and modification time against the index (stat only; the index and its .bz2 files are
// checked on a second thread while the game folder is scanned). Before all that, a run that
// finds every game file, every output and its settings as the last finished run recorded them
// (SERVER_DIR.publish-state beside the server folder, see rerun/UnchangedRun.h) returns that
// run's summary at once; any other run removes the record first and writes a new one at its end.
// One run at a time writes into a server folder (PublishLock); empty game folders are reported.
// options.rehash digests every file whose size and time are unchanged and compresses it again
// when its content differs. options.dryRun runs every check, fills the summary's lists and
// writes nothing (not even the server folder); it compresses into a counting sink and makes the
// patches in memory, so its `downloads` are the figures the publish would then report.
// A server folder holding files.xml.sig is refused without keys unless options.allowUnsigned.
// With `signingKeys` (the keys of options.sign, loaded), files.xml carries the folder's newest
// timestamp on its root and files.xml.sig is written right after it with one signature per key;
// key files inside the game or server folder are refused before anything is written. The
// launcher (--self) is checked by checkOfferedLauncher. With allowUnsigned, a files.xml.sig left by
// an earlier signed run is removed when files.xml changes (it could only make launchers refuse).
// Throws PublishError.
PublishSummary publish(const PublishOptions& options, PublishReporter& reporter,
                       const std::vector<SigningKey>& signingKeys = {});

}  // namespace quarnel
