#include "api/cliente_site_curl.hpp"

#include <curl/curl.h>
#include <mutex>

namespace vantorell {

bool iniciar_curl() {
    static std::once_flag uma_vez;
    static bool ok = false;
    // Never cleaned up: handles may live until the process ends.
    std::call_once(uma_vez, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ok;
}

} // namespace vantorell
