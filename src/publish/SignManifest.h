#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "publish/GameScan.h"
#include "signing/SigningKey.h"

namespace quarnel {

class PublishReporter;

// The name of the signature beside files.xml in the server folder.
inline constexpr const char* kSignatureFileName = "files.xml.sig";

// Refuses (PublishError) a private key file that lies in the game folder (it would be published)
// or in the server folder (the server must never hold it), and warns when others than its owner
// may read it. Folders are canonical.
void checkSigningKeyPlaces(const std::vector<std::filesystem::path>& keyFiles,
                           const std::filesystem::path& gameDir,
                           const std::filesystem::path& serverDir, PublishReporter& reporter);

// Refuses (PublishError) when a game file is a byte-for-byte copy of one of the key files: it
// would be published for anyone to download.
void refusePublishedKeyCopies(const std::vector<std::filesystem::path>& keyFiles,
                              const std::vector<ScannedFile>& files);

// The text of files.xml.sig for `manifest`: one signature line per key.
std::string signatureFor(const std::string& manifest, const std::vector<SigningKey>& keys);

}  // namespace quarnel
