/*
 * Hands arriving file bytes to the receiver and reports progress when it took them all; a smaller
 * count makes libcurl end the transfer.
 */
#include "engine/job/JobTransfer.h"

namespace quarnel {

std::size_t onFileData(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<JobTransfer*>(user);
    const std::size_t n = size * count;
    const std::size_t taken = transfer.receiver.receive(data, n);
    if (taken == n && !transfer.receiver.notBzip2()) {
        transfer.fileProgress();
    }
    return taken;
}

}  // namespace quarnel
