#pragma once

#include <QString>
#include <string>

#include "engine/failure/Outcome.h"
#include "engine/job/StepInput.h"
#include "engine/manifest/File.h"

namespace quarnel {

// Compares the running launcher with the manifest's self entry and, when they differ, fetches the
// new copy (its digest checked), makes it executable, writes the replacement script beside the
// launcher, starts it detached and asks the application to end.
// A failure is SelfDownload naming the self path (not yet shown).
enum class SelfUpdate {
    Current,    // the running launcher is the manifest's
    Replacing,  // the replacement script runs; the application was asked to end
};
Outcome<SelfUpdate> updateSelf(const StepInput& in, const File& self);

// The address of the launcher download: the base address followed by the self path with '/' for
// every '\' and ".bz2", escaped whole (a '/' is sent as "%2F").
std::string selfRequestAddress(const QString& address, const QString& path);

// File name of the replacement script, written into the launcher's folder.
inline const QString updateScriptName = QStringLiteral("update.sh");

}  // namespace quarnel
