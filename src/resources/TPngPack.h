#pragma once

#include <QByteArray>
#include <cstdint>
#include <optional>
#include <vector>

#include "resources/TEntry.h"

class QImage;

namespace quarnel {

// The window's pictures: a scrambled, digest-checked pack of PNG streams by numeric id, loaded
// from a resource of the launcher's own bundle. Used on the window thread only.
class TPngPack {
  public:
    // An empty pack; LoadFromResource fills it later.
    TPngPack() = default;
    // Loads resource `resourceId` at once (as LoadFromResource).
    explicit TPngPack(std::uint16_t resourceId);

    // Replaces the content with the pack in resource `resourceId`. A pack that is missing, cannot
    // be loaded or fails its check ends the process with exit code 1, without a message.
    void LoadFromResource(std::uint16_t resourceId);
    // The same from the stored bytes of a pack (nullopt: the resource was not found).
    void LoadFromBytes(const std::optional<QByteArray>& stored);

    // The same without ending the process: false (and an empty pack) for a pack that is missing
    // or fails its check. For packs a launcher can do without.
    bool TryLoadFromBytes(const std::optional<QByteArray>& stored);

    // The PNG stream stored under `id` as it was packed (the later record wins); nullopt for an
    // unknown id or a stream that is not whole.
    std::optional<QByteArray> GetBytes(std::int32_t id) const;

    // Fills `image` with the picture stored under `id` (the later record wins when an id
    // repeats). Raises a ResourceError "No such image! (picture ID of the image pack)" for an
    // unknown id, or one saying why the picture does not decode.
    void GetImage(std::int32_t id, QImage& image) const;

    const QByteArray& payload() const { return data; }
    // The entry table in reverse stored order (the record of offset 0 last).
    const std::vector<TEntry>& Entries() const { return entries; }

  private:
    QByteArray data;
    std::vector<TEntry> entries;
};

}  // namespace quarnel
