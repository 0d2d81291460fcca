#pragma once

#include <stdexcept>
#include <string>

namespace quarnel {

// A failure that ends the publish run; its message names what failed and with which file.
class PublishError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// "<what> <path>: <strerror(err)>"
std::string systemFailure(const std::string& what, const std::string& path, int err);

}  // namespace quarnel
