/*
 * Sorts the statuses of download.php into refusals and others, and remembers the first refusal for
 * good.
 */
#include "engine/job/BatchRoute.h"

namespace quarnel {

bool BatchRoute::refusal(long httpStatus) {
    return httpStatus == 404 || httpStatus == 405 || httpStatus == 501;
}

bool BatchRoute::refusedWith(long httpStatus) {
    if (!refusal(httpStatus)) {
        return false;
    }
    refused_ = true;
    return true;
}

}  // namespace quarnel
