#pragma once

#include <filesystem>
#include <string_view>

#include "signing/UpdateKey.h"

namespace quarnel {

// Reads the public key an operator hands to skelder or quarnel-update: the one-line text form
// that quarnel-publish --keygen printed ("ed25519 BASE64"), or an Ed25519 public key in PEM
// ("-----BEGIN PUBLIC KEY-----", as `openssl pkey -pubout` writes it). Throws SigningError naming
// the file when it cannot be read or holds anything else; a private key is refused with a
// sentence of its own, so that it never ends up inside a launcher.
UpdateKey readUpdateKeyFile(const std::filesystem::path& file);

// The same for the bytes of such a file; `name` is used in the messages.
UpdateKey parseUpdateKeyFile(std::string_view bytes, const std::string& name);

}  // namespace quarnel
