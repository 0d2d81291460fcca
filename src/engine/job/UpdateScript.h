#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

namespace quarnel {

// Quotes `text` for a POSIX shell: inside single quotes nothing is special, and a single quote is
// written as '\''. The result is one word whatever the text holds.
QString shellQuote(const QString& text);

// The lines of the Windows update.bat (each to be followed by CR LF): end the launcher, wait,
// delete it, rename the new copy when `newCopyExists`, start it, delete the script.
// `name` is the running launcher's file name, `path` the self entry's path as the manifest spells
// it.
QStringList updateBatLines(const QString& name, const QString& path, std::int64_t pid,
                           bool newCopyExists);
// The whole update.bat: UTF-8 without byte-order mark, CR LF after every line.
QByteArray updateBatText(const QStringList& lines);

// The same steps as a POSIX sh script for Linux, run in `folder` (the launcher's working folder):
// ask the launcher to end and wait up to ten seconds for it, delete `name`, move `path`.new onto
// `path` when `newCopyExists`, start `path` detached and delete the script at `scriptPath`.
// Every name is quoted with shellQuote, so no name can change what the script runs.
QByteArray updateScriptText(const QString& folder, const QString& name, const QString& path,
                            std::int64_t pid, bool newCopyExists, const QString& scriptPath);

}  // namespace quarnel
