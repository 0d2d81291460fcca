#pragma once

#include <QString>
#include <cstdint>

namespace quarnel {

// The player's own settings of the launcher, read once at start from
// $XDG_CONFIG_HOME/quarnel/launcher.conf (~/.config/quarnel/launcher.conf): lines `key = value`,
// blank lines and lines starting with '#' ignored.
//   limit-rate = 500K   the bandwidth cap of game-file downloads (bytes, or K or M; engine/
//                       transfer/parseRate.h); a value that is not a rate is ignored (no cap)
struct LauncherConf {
    std::int64_t limitRate = 0;  // bytes a second; 0: no cap
};

// The file's path for the user whose home is `home` (configHome of UserDirs.h).
QString launcherConfPath(const QString& home);

// The settings in `path`; a missing or unreadable file, or unknown keys, leave the defaults.
LauncherConf readLauncherConf(const QString& path);

}  // namespace quarnel
