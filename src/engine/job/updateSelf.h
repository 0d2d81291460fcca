#pragma once

#include <QString>
#include <string>

#include "engine/failure/Outcome.h"
#include "engine/job/StepInput.h"
#include "engine/manifest/File.h"
#include "engine/manifest/TextHelpers.h"

namespace quarnel {

// Compares the running launcher with the manifest's self entry and, when they differ, fetches the
// new copy (its digest checked), makes it executable, writes the replacement script beside the
// launcher, starts it detached and asks the application to end.
// A launcher that names a library folder (File::libs) is replaced only once every entry of `set`
// in that folder is on disk: until then the update waits, the job goes on and its fetch brings
// the libraries, so that no launcher ever starts without them; the next start replaces it.
// A failure is SelfDownload naming the self path (not yet shown).
enum class SelfUpdate {
    Current,    // the running launcher is the manifest's
    Replacing,  // the replacement script runs; the application was asked to end
    Waiting,    // the new launcher's libraries are not all there yet
};
Outcome<SelfUpdate> updateSelf(const StepInput& in, const File& self, const FileSet& set);

// Whether every entry of `set` below the folder `libs` exists in the game folder.
bool librariesInPlace(const QString& gameFolder, const FileSet& set, const QString& libs);

// The address of the launcher download: the base address followed by the self path with '/' for
// every '\' and ".bz2", escaped whole (a '/' is sent as "%2F").
std::string selfRequestAddress(const QString& address, const QString& path,
                               const TooLongWarning& warn = {});

// File name of the replacement script, written into the launcher's folder.
inline const QString updateScriptName = QStringLiteral("update.sh");

}  // namespace quarnel
