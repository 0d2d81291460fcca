#pragma once

#include <stdexcept>

namespace quarnel {

// A key or signature operation that failed; the message says what failed and with which file.
class SigningError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace quarnel
