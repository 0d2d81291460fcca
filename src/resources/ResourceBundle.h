#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace quarnel {

// What a resource of the bundle is looked up by.
enum class ResourceKind : std::uint8_t {
    Id = 1,           // raw data with a numeric id (settings record 64832, image pack 1)
    Name = 2,         // raw data with a name (the font "TrajanPro")
    StringTable = 3,  // the one string table
};

struct ResourceEntry {
    ResourceKind kind = ResourceKind::Id;
    std::uint16_t id = 0;  // for ResourceKind::Id
    QString name;          // for ResourceKind::Name
    qint64 offset = 0;     // of the data, from the start of the file
    qint64 size = 0;
    std::uint32_t crc = 0;
};

// The resource bundle found at the end of a file (the launcher's own executable, or any file a
// tool or test names). Reading never leaves the file and never trusts a number it has not
// checked: a file without a bundle, or with a truncated or damaged one, reads as a bundle without
// resources. Copies share nothing mutable; loading reopens the file.
class ResourceBundle {
  public:
    enum class State { Absent, Present, Damaged };

    ResourceBundle() = default;
    static ResourceBundle fromFile(const QString& path);
    static ResourceBundle fromBytes(const QByteArray& fileContents);

    State state() const { return state_; }
    // Size of the file without its bundle: where a writer cuts before appending a new bundle.
    // The whole file when there is no bundle; meaningless when the bundle is damaged.
    qint64 baseSize() const { return baseSize_; }
    const std::vector<ResourceEntry>& entries() const { return entries_; }

    // Finding a resource (null when absent); names compare with case ignored.
    const ResourceEntry* find(std::uint16_t id) const;
    const ResourceEntry* find(const QString& name) const;
    const ResourceEntry* findStringTable() const;

    // Loading its bytes: empty when the file cannot be read any more or the data no longer
    // matches its checksum.
    std::optional<QByteArray> load(const ResourceEntry& entry) const;
    // find + load in one.
    std::optional<QByteArray> loadId(std::uint16_t id) const;
    std::optional<QByteArray> loadName(const QString& name) const;

  private:
    State state_ = State::Absent;
    qint64 baseSize_ = 0;
    std::vector<ResourceEntry> entries_;
    QString path_;      // read from a file ...
    QByteArray bytes_;  // ... or from memory
    bool inMemory_ = false;
};

}  // namespace quarnel
