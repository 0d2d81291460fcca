#include "engine/job/JobTransfer.h"

namespace quarnel {

std::size_t onFileData(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<JobTransfer*>(user);
    const std::size_t n = size * count;
    const std::size_t taken = transfer.receiver.receive(data, n);
    if (taken == n && !transfer.receiver.notBzip2()) {
        try {
            transfer.fileProgress();
        } catch (...) {
            // Nothing thrown may unwind through libcurl: the transfer stops as a failure.
            transfer.receiver.stopFor(std::current_exception());
            return 0;
        }
    }
    return taken;
}

}  // namespace quarnel
