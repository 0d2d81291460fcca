/*
 * Withdraws the request before its handle and buffers are destroyed.
 */
#include "engine/job/SmallFileAhead.h"

#include "engine/transfer/RequestPipe.h"

namespace quarnel {

SmallFileAhead::~SmallFileAhead() {
    if (handle) {
        pipe.withdraw(handle.get());
    }
}

}  // namespace quarnel
