#pragma once

#include <stdexcept>

namespace quarnel {

// An unexpected failure inside the job (a malformed hash or timestamp, a state file that cannot be
// written). The job shows its message in the standard error box and ends.
class EngineError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace quarnel
