#include "engine/transfer/CacheAnswer.h"

#include <initializer_list>

namespace quarnel {

bool answerPassedCache(CURL* handle) {
    for (const char* name :
         {"Age", "Via", "X-Cache", "X-Cache-Status", "X-Varnish", "CF-Cache-Status"}) {
        curl_header* field = nullptr;
        // -1: the last answer of the transfer (after any redirect or 100 Continue).
        if (curl_easy_header(handle, name, 0, CURLH_HEADER, -1, &field) == CURLHE_OK) {
            return true;
        }
    }
    return false;
}

}  // namespace quarnel
