#pragma once
// libcurl's functions, found at the first request rather than when the program starts: linked into
// the program, libcurl and the twenty-odd libraries it needs were loaded at every start, the game's
// two starts of each run included, though most runs make no request.
#include <curl/curl.h>

#include <string>

namespace plat {

// The functions the requests call.
// clang-format off
#define PLAT_CURL_FUNCTIONS(X) \
    X(curl_global_init)        \
    X(curl_easy_init)          \
    X(curl_easy_cleanup)       \
    X(curl_easy_setopt)        \
    X(curl_easy_perform)       \
    X(curl_easy_getinfo)       \
    X(curl_easy_escape)        \
    X(curl_free)               \
    X(curl_slist_append)       \
    X(curl_mime_init)          \
    X(curl_mime_free)          \
    X(curl_mime_addpart)       \
    X(curl_mime_name)          \
    X(curl_mime_data)          \
    X(curl_mime_filename)      \
    X(curl_mime_type)          \
    X(curl_url)                \
    X(curl_url_cleanup)        \
    X(curl_url_get)            \
    X(curl_url_set)
// clang-format on

struct CurlLibrary {
#define PLAT_CURL_MEMBER(name) decltype(&::name) name = nullptr;
    PLAT_CURL_FUNCTIONS(PLAT_CURL_MEMBER)
#undef PLAT_CURL_MEMBER
    // Empty when the library loaded, with every function; else what failed.
    std::string error;
};

// libcurl, loaded and set up (its global initialisation) by the first call from any thread; it
// stays loaded for the program's life. Every call but the first answers at once.
const CurlLibrary& LoadCurl();

} // namespace plat
