#include "engine/job/UpdateJob.h"

namespace quarnel {

std::size_t onFileData(char* data, std::size_t size, std::size_t count, void* user) {
    auto& job = *static_cast<UpdateJob*>(user);
    const std::size_t n = size * count;
    const std::size_t taken = job.receiver.receive(data, n);
    if (taken == n && !job.receiver.notBzip2()) {
        job.fileProgress();
    }
    return taken;
}

}  // namespace quarnel
