#pragma once

#include <QString>
#include <optional>

namespace quarnel {

// Which channel a game folder follows, kept beside data.dat ("quarnel-channel"; absent for a
// folder that follows its launcher's channel and was last updated from it, as every folder
// before channels):
//
//   quarnel-channel 1
//   chosen NAME     the player's choice for this folder ("-": the main list); the line is absent
//                   when the player chose nothing, and the launcher's own channel holds
//   applied NAME    the channel whose list the folder was last brought to ("-": the main list)
//
// The main list is the empty name. A file that does not read counts as absent.
struct ChannelChoice {
    std::optional<QString> chosen;
    QString applied;

    static QString pathFor(const QString& gameFolder, const QString& gameExe);
    static ChannelChoice read(const QString& file);
    // Writes the file (durably, by a rename), or removes it when it would say nothing (no choice,
    // applied to the main list). False when that fails.
    bool write(const QString& file) const;

    // The channel to follow: the player's choice, else `launcherChannel`.
    QString follow(const QString& launcherChannel) const {
        return chosen ? *chosen : launcherChannel;
    }
};

// The base address of `channel` on the server at `address` (which ends with "/"):
// `address` + "channels/NAME/", or `address` itself for the main list.
QString channelAddress(const QString& address, const QString& channel);

}  // namespace quarnel
