#pragma once

#include <QString>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>

#include "common/Md5Digest.h"

namespace quarnel {

// One patch the server offers: how long it is and where it lies, relative to the server's
// address ('/' between folders).
struct PatchOffer {
    std::int64_t size = 0;
    std::string url;
};

// The server's patches.xml: which patches exist, by the entry's path (as files.xml spells it),
// the digest of the content a patch starts from and the digest it makes.
//
//   <patches>
//     <patch path="PATH" from="MD5" to="MD5" size="BYTES" url="patches/TO/FROM.zst"/>
//   </patches>
//
// A list that does not read is no list (every file is fetched whole); an element that does not
// read (a digest that is not 32 hexadecimal digits, a size that is not plain digits, an address
// that is absolute, has a scheme, a query, "." or ".." parts) is left out.
class PatchList {
  public:
    static PatchList read(std::string_view xml);

    // The patch of `path` from `from` to `to`, or null.
    const PatchOffer* find(const QString& path, const Md5Digest& from, const Md5Digest& to) const;
    bool empty() const { return offers_.empty(); }
    std::size_t size() const { return offers_.size(); }

  private:
    std::map<std::tuple<QString, Md5Digest, Md5Digest>, PatchOffer> offers_;
};

// Whether `url` is a plain relative address inside the server folder: letters, digits and
// "-._~/" only, no empty, "." or ".." part.
bool isSafePatchAddress(std::string_view url);

}  // namespace quarnel
