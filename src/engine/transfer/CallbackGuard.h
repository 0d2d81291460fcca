#pragma once

#include <cstddef>
#include <exception>
#include <utility>

namespace quarnel {

// Keeps what a libcurl callback throws, since nothing may unwind through libcurl's C code: the
// callback runs its work through run(), which returns `refusal` instead (0 stops the transfer),
// and the step rethrows the exception once the transfer has returned, where the job turns it
// into its failure.
class CallbackGuard {
  public:
    template <class Work>
    std::size_t run(Work&& work, std::size_t refusal = 0) noexcept {
        try {
            return std::forward<Work>(work)();
        } catch (...) {
            caught_ = std::current_exception();
            return refusal;
        }
    }
    // Rethrows what a callback threw since the last call, if anything.
    void rethrow() {
        if (caught_) {
            std::rethrow_exception(std::exchange(caught_, nullptr));
        }
    }

  private:
    std::exception_ptr caught_;
};

}  // namespace quarnel
