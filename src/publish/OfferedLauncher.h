#pragma once

#include <filesystem>
#include <vector>

#include "signing/SigningKey.h"

namespace quarnel {

class PublishReporter;

// Checks the launcher offered as the launcher update (--self) before anything is written. Every
// player's launcher replaces itself with it, so it is refused (PublishError, saying why) unless
// it carries a readable settings record (without one it has no server address and can never
// update again) and, when the list is signed (`keys` not empty), the public key of one of `keys`
// (without it players stop checking signatures; with another key they refuse every later list).
// A launcher with a key while the list is not signed is worth a warning: the operator is moving
// away from signing on purpose (--unsigned).
void checkOfferedLauncher(const std::filesystem::path& launcher,
                          const std::vector<SigningKey>& keys, PublishReporter& reporter);

// True when `file` carries a resource bundle that holds a settings record: a launcher skelder
// wrote into. Reads only the file's end (where the bundle lies).
bool carriesLauncherSettings(const std::filesystem::path& file);

}  // namespace quarnel
