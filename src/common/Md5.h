#pragma once

#include <openssl/evp.h>
#include <cstddef>
#include <memory>
#include <string_view>

#include "common/Md5Digest.h"

namespace quarnel {

// An MD5 digest in progress (OpenSSL EVP).
class Md5 {
  public:
    Md5();
    // Starts over; false when the digest could not be started.
    bool init();
    bool update(const void* data, std::size_t length);
    // Finishes into `out`; false on failure.
    bool final(Md5Digest& out);

  private:
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx_;
};

// The MD5 digest of `data` in one call. Throws std::runtime_error when OpenSSL fails.
Md5Digest md5Of(std::string_view data);

}  // namespace quarnel
