/*
 * Converts an Ed25519 public key between raw bytes and its one-line text, and verifies signatures
 * with it. The object holds plain bytes only; an OpenSSL key is built from them for each
 * verification and freed afterwards. Both text directions rely on the strict base64 functions, so
 * a key has one text form apart from surrounding white space.
 */
#include "signing/UpdateKey.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <memory>

#include "signing/Base64.h"

namespace quarnel {

namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

std::optional<UpdateKey> UpdateKey::fromText(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    // The size test comes first so that the index after the name is in range. "ed25519" has 7
    // characters, so the space is at index 7 and the 44 base64 characters start at index 8.
    if (text.size() <= algorithm.size() || text.substr(0, algorithm.size()) != algorithm ||
        text[algorithm.size()] != ' ') {
        return std::nullopt;
    }
    const auto decoded = base64Decode(text.substr(algorithm.size() + 1));
    if (!decoded || decoded->size() != size) {
        return std::nullopt;
    }
    UpdateKey key;
    std::copy(decoded->begin(), decoded->end(), key.bytes.begin());
    return key;
}

std::string UpdateKey::text() const {
    return std::string(algorithm) + ' ' + base64Encode(bytes);
}

bool UpdateKey::verify(std::string_view message, std::span<const std::uint8_t> signature) const {
    if (signature.size() != signatureSize) {
        return false;
    }
    const std::unique_ptr<EVP_PKEY, PkeyFree> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes.data(), bytes.size()));
    const std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    // Each step runs only if the one before succeeded. Comparing with 1 matters because OpenSSL
    // may report errors as negative numbers, which would count as true.
    const bool good = key && ctx &&
                      EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
                      EVP_DigestVerify(ctx.get(), signature.data(), signature.size(),
                                       reinterpret_cast<const unsigned char*>(message.data()),
                                       message.size()) == 1;
    // A refused signature leaves its reason in this thread's OpenSSL error queue, where the TLS
    // layer of the next transfer would find it.
    ERR_clear_error();
    return good;
}

}  // namespace quarnel
