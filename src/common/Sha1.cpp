/*
 * Computes a SHA-1 digest in one call through OpenSSL, throwing std::runtime_error when a step
 * fails. The context is freed on both ways out.
 */
#include "common/Sha1.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace quarnel {

QByteArray sha1(const QByteArray& data) {
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                          &EVP_MD_CTX_free);
    // Sized for OpenSSL's largest digest, because the real length is known only after the final
    // call; truncate() then cuts it to SHA-1's 20 bytes.
    QByteArray digest(EVP_MAX_MD_SIZE, '\0');
    unsigned int length = 0;
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha1(), nullptr) != 1 ||
        EVP_DigestUpdate(context.get(), data.constData(), static_cast<size_t>(data.size())) != 1 ||
        EVP_DigestFinal_ex(context.get(), reinterpret_cast<unsigned char*>(digest.data()),
                           &length) != 1) {
        throw std::runtime_error("SHA-1 digest failed in OpenSSL");
    }
    digest.truncate(static_cast<qsizetype>(length));
    return digest;
}

}  // namespace quarnel
