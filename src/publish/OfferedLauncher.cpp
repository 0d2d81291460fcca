/*
 * Reads the resource bundle inside a launcher executable and decides whether that launcher may be
 * offered to players. The settings record is judged first, then the embedded public key is held
 * against the keys that sign the list. Every refusal leaves as a PublishError, so a normal return
 * means the launcher is accepted; the one doubtful case that passes goes to the reporter as a
 * note. The separate yes-or-no query asks less than the check does: it finds a record without
 * reading it.
 */
#include "publish/OfferedLauncher.h"

#include <QString>
#include <optional>

#include "publish/PublishError.h"
#include "publish/Publisher.h"
#include "resources/ResourceBundle.h"
#include "resources/SettingsRecord.h"
#include "resources/UpdateKeyResource.h"

namespace quarnel {

namespace fs = std::filesystem;

namespace {

void checkSettings(const fs::path& launcher, const ResourceBundle& bundle) {
    const std::string name = "the launcher " + launcher.string();
    // Damage is tested before the lookup, so that a broken bundle is reported as such and not as
    // one without settings.
    if (bundle.state() == ResourceBundle::State::Damaged) {
        throw PublishError(name + " carries a damaged resource bundle");
    }
    const std::optional<QByteArray> stored = bundle.loadId(kSettingsResourceId);
    if (!stored) {
        throw PublishError(name +
                           " carries no settings (write them with skelder LAUNCHER --server URL "
                           "--game-exe PATH): players who take it would have no server address "
                           "and could never update again");
    }
    if (!readSettingsRecord(*stored)) {
        throw PublishError(name +
                           " carries a damaged settings record (write it again with skelder): "
                           "players who take it could never update again");
    }
}

}  // namespace

bool carriesLauncherSettings(const fs::path& file) {
    const ResourceBundle bundle = ResourceBundle::fromFile(QString::fromStdString(file));
    return bundle.state() == ResourceBundle::State::Present &&
           bundle.loadId(kSettingsResourceId).has_value();
}

void checkOfferedLauncher(const fs::path& launcher, const std::vector<SigningKey>& keys,
                          PublishReporter& reporter) {
    const ResourceBundle bundle = ResourceBundle::fromFile(QString::fromStdString(launcher));
    checkSettings(launcher, bundle);
    const std::optional<QByteArray> text = loadUpdateKeyText(bundle);
    // Without a key the launcher checks no signatures, which fits an unsigned list; it is refused
    // only when there are signing keys.
    if (!text) {
        if (!keys.empty()) {
            throw PublishError("the launcher " + launcher.string() +
                               " carries no public key while the update list is signed: players "
                               "who take it would stop checking signatures (embed the key with "
                               "skelder --public-key)");
        }
        return;
    }
    const std::optional<UpdateKey> key = UpdateKey::fromText(text->toStdString());
    if (!key) {
        throw PublishError("the launcher " + launcher.string() +
                           " carries a damaged public key; players who take it would refuse "
                           "every update list (embed the key again with skelder --public-key)");
    }
    // This must come before the loop below: with no keys nothing could match, and the warning
    // would turn into a refusal.
    if (keys.empty()) {
        reporter.note("warning: the launcher " + launcher.string() + " carries the public key " +
                      key->text() +
                      " but the update list is not signed (--sign): launchers with that key "
                      "refuse it");
        return;
    }
    // One match is enough. When the list is signed with keys A and B, a launcher carrying either
    // of them passes.
    for (const SigningKey& signing : keys) {
        if (signing.publicKey() == *key) {
            return;
        }
    }
    throw PublishError("the launcher " + launcher.string() + " carries the public key " +
                       key->text() +
                       ", which none of the --sign keys matches: players who take it would "
                       "refuse every later update list");
}

}  // namespace quarnel
