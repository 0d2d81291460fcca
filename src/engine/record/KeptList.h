#pragma once

#include <QString>
#include <optional>
#include <string>

namespace quarnel {

// The validators a server sent with the update list (either may be empty).
struct ListValidators {
    std::string etag;          // the ETag header's value, as sent (quotes and W/ included)
    std::string lastModified;  // the Last-Modified header's value, as sent

    bool empty() const { return etag.empty() && lastModified.empty(); }
    bool operator==(const ListValidators&) const = default;
};

// The last update list the launcher accepted, kept beside data.dat with the validators the server
// sent and, for a signed list, its signature: the next start asks the server whether the list
// changed (If-None-Match / If-Modified-Since) and, on 304, reads this copy instead.
//
// On disk ("quarnel-list.kept"): lines "quarnel-kept-list 1", "address\tURL", "etag\tVALUE",
// "modified\tVALUE", "signature\tLENGTH" (or "-" for none), "list\tLENGTH\tKEY", then the
// signature's bytes and the list's bytes back to back. KEY is InstallRecord::keyOf the list, so a
// cut or altered copy does not read.
struct KeptList {
    std::string address;  // the list's full address (…/files.xml) it was fetched from
    ListValidators validators;
    std::optional<std::string> signature;  // files.xml.sig as accepted, when the list was signed
    std::string bytes;                     // the list's exact bytes
    std::string key;  // InstallRecord::keyOf the list: as read; write works it out when empty
    // readHead only: the list's first bytes, as far as the header's read reaches (its root's
    // start tag, for what the root carries), unchecked.
    std::string listHead;

    // The copy in `file`; nothing when there is none or it is damaged in any way (a header that
    // does not read, lengths or key that do not match the bytes).
    static std::optional<KeptList> read(const QString& file);
    // Only the header of the copy in `file` (its first few KiB): the fields above but `bytes`,
    // and `signature` present but empty when there is one. Nothing when the header does not read
    // or its lengths do not add up to the file's length; the list's bytes are neither read nor
    // checked against `key` (a start that has them in a compact form needs only the key).
    static std::optional<KeptList> readHead(const QString& file);
    // Writes the copy through "<file>.part" and a rename; false when that fails (the old copy, if
    // any, then stays). A value holding a line break is not written.
    [[nodiscard]] bool write(const QString& file) const;
    // Removes the copy (and a temporary file left beside it); nothing to remove is no error.
    static void remove(const QString& file);
    // Removes only the temporary file a run killed while writing the copy left beside it.
    static void removeTemporary(const QString& file);

    // The kept list's path for the data.dat folder of `gameExe` in `gameFolder`.
    static QString pathFor(const QString& gameFolder, const QString& gameExe);
};

}  // namespace quarnel
