#pragma once

#include <QByteArray>

namespace quarnel {

// Every launcher build carries the text kLauncherMarkHead followed by kLauncherMarkTail (see
// app/LauncherMark.cpp), so that skelder recognises a launcher whose bundle was stripped. The two
// halves are kept apart here: a tool that only searches for the mark does not carry it whole and
// is not taken for a launcher itself.
inline constexpr char kLauncherMarkHead[] = "QUARNEL-LAUNCHER-";
inline constexpr char kLauncherMarkTail[] = "MARK:resources-may-follow";

// True when `contents` (a whole file) holds the mark.
bool carriesLauncherMark(const QByteArray& contents);

}  // namespace quarnel
