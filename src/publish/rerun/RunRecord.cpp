/*
 * Packs a run record into one string and reads it back. Numbers take 8 bytes, and texts and arrays
 * are preceded by their length or count. Writing and reading must go through the fields in the
 * same order, so a change to one side needs the same change to the other. Reading first tests the
 * opening line and the checksum, then holds lengths and counts against the bytes left before using
 * them.
 */
#include "publish/rerun/RunRecord.h"

#include <zlib.h>

#include <cstring>
#include <type_traits>

namespace quarnel {

namespace {

// Changing this line makes every record written before it unreadable, which is the way to retire
// an old layout.
constexpr std::string_view kMagic = "quarnel-publish run record 1\n";

// The exact size of 56 bytes also shows that there is no padding, whose undefined bytes would
// otherwise end up in the record and its checksum.
static_assert(std::is_trivially_copyable_v<FileStamp> && sizeof(FileStamp) == 7 * 8,
              "stamps are copied as they lie in memory");

class Writer {
  public:
    void number(uint64_t v) { raw(&v, sizeof v); }
    void text(std::string_view s) {
        number(s.size());
        out_.append(s);
    }
    template <typename T>
    void array(const std::vector<T>& items) {
        // The count is in items, not bytes; the reader multiplies by the same item size.
        number(items.size());
        raw(items.data(), items.size() * sizeof(T));
    }
    void raw(const void* data, size_t len) { out_.append(static_cast<const char*>(data), len); }
    std::string& bytes() { return out_; }

  private:
    std::string out_;
};

// Looks into bytes it does not own and drops them from the front as it reads. After a false the
// position is not restored, so the caller must give up.
class Reader {
  public:
    explicit Reader(std::string_view in) : in_(in) {}
    bool number(uint64_t& v) { return raw(&v, sizeof v); }
    bool text(std::string& s) {
        uint64_t len = 0;
        // Compared with what is left before anything is copied, so a wrong length neither reads
        // past the end nor asks for a huge string.
        if (!number(len) || len > in_.size()) {
            return false;
        }
        s.assign(in_.substr(0, len));
        in_.remove_prefix(len);
        return true;
    }
    template <typename T>
    bool array(std::vector<T>& items) {
        uint64_t count = 0;
        // Dividing avoids the overflow that multiplying an arbitrary count could cause. With 112
        // bytes left, at most 2 stamps of 56 bytes pass.
        if (!number(count) || count > in_.size() / sizeof(T)) {
            return false;
        }
        items.resize(count);
        return raw(items.data(), count * sizeof(T));
    }
    bool raw(void* data, size_t len) {
        if (len > in_.size()) {
            return false;
        }
        std::memcpy(data, in_.data(), len);
        in_.remove_prefix(len);
        return true;
    }
    bool count(uint64_t& n) { return number(n) && n <= in_.size(); }  // each item takes a byte
    bool atEnd() const { return in_.empty(); }

  private:
    std::string_view in_;
};

uint64_t checksum(std::string_view bytes) {
    // crc32_z takes a size_t length, so the whole record goes in at once. The 32-bit result is
    // widened to the 8 bytes of a number.
    return ::crc32_z(::crc32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.data()),
                     bytes.size());
}

}  // namespace

void RunRecord::addFile(std::string_view folder, std::string_view name, const FileStamp& stamp) {
    // Only the last folder is compared, so returning to an earlier one would open a second entry
    // with the same path.
    if (folders.empty() || folders.back().path != folder) {
        folders.push_back(RecordedFolder{std::string(folder), {}, {}});
    }
    // The offset is the length of `names` before this name is appended: "a.txt" and then "bc" give
    // (0, 5) and (5, 2).
    folders.back().names.emplace_back(static_cast<uint32_t>(names.size()),
                                      static_cast<uint32_t>(name.size()));
    folders.back().stamps.push_back(stamp);
    names.append(name);
}

std::string RunRecord::serialize() const {
    Writer w;
    w.raw(kMagic.data(), kMagic.size());
    w.text(settings);
    w.number(notes.size());
    for (const auto& note : notes) {
        w.text(note);
    }
    w.number(files);
    w.number(sourceBytes);
    w.number(compressedBytes);
    w.number(patches);
    w.number(patchBytes);
    w.number(emptyFolders.size());
    for (const auto& folder : emptyFolders) {
        w.text(folder);
    }
    w.text(names);
    w.number(folders.size());
    for (const auto& folder : folders) {
        w.text(folder.path);
        w.array(folder.names);
        w.array(folder.stamps);
    }
    w.number(outputs.size());
    for (const auto& output : outputs) {
        w.text(output.path);
        const uint64_t present = output.stamp ? 1 : 0;
        w.number(present);
        // An absent output still writes a stamp, all zero, so that outputs have one layout and the
        // flag alone tells the two cases apart.
        const FileStamp stamp = output.stamp.value_or(FileStamp{});
        w.raw(&stamp, sizeof stamp);
    }
    // Must come last: it covers everything written so far, the opening line included.
    w.number(checksum(w.bytes()));
    return std::move(w.bytes());
}

std::optional<RunRecord> RunRecord::parse(std::string_view bytes) {
    // The 8 bytes are the closing checksum. The size test also keeps the subtraction below from
    // wrapping.
    if (bytes.size() < kMagic.size() + 8 || !bytes.starts_with(kMagic)) {
        return std::nullopt;
    }
    const std::string_view body = bytes.substr(0, bytes.size() - 8);
    uint64_t stored = 0;
    std::memcpy(&stored, bytes.data() + body.size(), sizeof stored);
    if (stored != checksum(body)) {
        return std::nullopt;
    }
    Reader r(body.substr(kMagic.size()));
    RunRecord record;
    uint64_t count = 0;
    if (!r.text(record.settings) || !r.count(count)) {
        return std::nullopt;
    }
    // The count was held to the number of bytes left, which bounds this allocation.
    record.notes.resize(count);
    for (auto& note : record.notes) {
        if (!r.text(note)) {
            return std::nullopt;
        }
    }
    if (!r.number(record.files) || !r.number(record.sourceBytes) ||
        !r.number(record.compressedBytes) || !r.number(record.patches) ||
        !r.number(record.patchBytes) || !r.count(count)) {
        return std::nullopt;
    }
    record.emptyFolders.resize(count);
    for (auto& folder : record.emptyFolders) {
        if (!r.text(folder)) {
            return std::nullopt;
        }
    }
    if (!r.text(record.names) || !r.count(count)) {
        return std::nullopt;
    }
    record.folders.resize(count);
    for (auto& folder : record.folders) {
        // Names and stamps are later read with one common index, so their numbers must agree.
        if (!r.text(folder.path) || !r.array(folder.names) || !r.array(folder.stamps) ||
            folder.names.size() != folder.stamps.size()) {
            return std::nullopt;
        }
        for (const auto& [offset, len] : folder.names) {
            // The first test keeps the subtraction from wrapping, and subtracting avoids an
            // overflow in offset + len. With 10 bytes of names, offset 8 and length 3 fail, since
            // only 2 bytes remain.
            if (offset > record.names.size() || len > record.names.size() - offset) {
                return std::nullopt;
            }
        }
    }
    if (!r.count(count)) {
        return std::nullopt;
    }
    record.outputs.resize(count);
    for (auto& output : record.outputs) {
        uint64_t present = 0;
        FileStamp stamp;
        if (!r.text(output.path) || !r.number(present) || present > 1 ||
            !r.raw(&stamp, sizeof stamp)) {
            return std::nullopt;
        }
        if (present) {
            output.stamp = stamp;
        }
    }
    // Bytes left over mean that the fields were not laid out as expected, even though the checksum
    // fits.
    if (!r.atEnd()) {
        return std::nullopt;
    }
    return record;
}

}  // namespace quarnel
