#pragma once

#include <stdexcept>

namespace quarnel {

// An error raised by the resource readers ("No resource!", "No such image!", a damaged record or
// table, a picture that does not decode). Its message is the text shown to whoever catches it.
class ResourceError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace quarnel
