#pragma once

#include <QString>

namespace quarnel {

// "quarnel-unsynced" beside data.dat: there while a job may have placed files whose data is not
// yet known to be on the disk. A job makes it (an empty file, not synced: a journalling file
// system keeps it ahead of every name the fetch makes after it) before its fetch places anything
// and clears
// it once the placed files are synced and the install record and the stamp written (or, after a
// failed fetch, once what it placed is synced). Found at a start, it says the last job ended (a
// power cut, a kill) before its sync: the
// start then weighs every file against the list's lengths (the whole check), since one of them
// may have been emptied.
namespace UnsyncedMark {

QString pathFor(const QString& gameFolder, const QString& gameExe);
bool present(const QString& file);
// `base` (the game folder): the folders between it and `file` are reached without following
// links. A mark that cannot be written only leaves the next start to trust the old stamp's files
// as before.
void set(const QString& file, const QString& base);
void clear(const QString& file);

}  // namespace UnsyncedMark

}  // namespace quarnel
