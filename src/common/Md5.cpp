/*
 * Wraps an OpenSSL digest context that the object owns from construction to destruction. A digest
 * runs init(), any number of update() calls, then final(); init() again makes the same object
 * ready for the next one.
 */
#include "common/Md5.h"

#include <algorithm>
#include <new>
#include <stdexcept>

namespace quarnel {

Md5::Md5() : ctx_(EVP_MD_CTX_new(), &EVP_MD_CTX_free) {
    if (!ctx_) {
        throw std::bad_alloc();
    }
}

bool Md5::init() {
    return EVP_DigestInit_ex(ctx_.get(), EVP_md5(), nullptr) == 1;
}

bool Md5::update(const void* data, std::size_t length) {
    return EVP_DigestUpdate(ctx_.get(), data, length) == 1;
}

bool Md5::final(Md5Digest& out) {
    unsigned int length = 0;
    // OpenSSL gets room for its largest digest, and the length is checked before 16 bytes are
    // copied, so a failure leaves `out` untouched.
    unsigned char buffer[EVP_MAX_MD_SIZE];
    if (EVP_DigestFinal_ex(ctx_.get(), buffer, &length) != 1 || length != out.size()) {
        return false;
    }
    std::copy(buffer, buffer + out.size(), out.begin());
    return true;
}

Md5Digest md5Of(std::string_view data) {
    Md5 md5;
    Md5Digest digest{};
    if (!md5.init() || !md5.update(data.data(), data.size()) || !md5.final(digest)) {
        throw std::runtime_error("MD5 digest failed in OpenSSL");
    }
    return digest;
}

}  // namespace quarnel
