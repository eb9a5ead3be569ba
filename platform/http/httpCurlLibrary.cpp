#include "platform/http/httpCurlLibrary.h"

#include "platform/sys/sysLibrary.h"

namespace plat {

namespace {

CurlLibrary Load()
{
    CurlLibrary curl;
    // The major version of the library's file name has stayed 4 through every version of its
    // interface.
    void* library = LoadSystemLibrary("libcurl.so.4", curl.error);
#define PLAT_CURL_FIND(name) FindLibraryFunction(library, #name, curl.name, curl.error);
    PLAT_CURL_FUNCTIONS(PLAT_CURL_FIND)
#undef PLAT_CURL_FIND
    if (curl.error.empty() && curl.curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        curl.error = "libcurl could not be set up";
    return curl;
}

} // namespace

const CurlLibrary& LoadCurl()
{
    static const CurlLibrary s_curl = Load();
    return s_curl;
}

} // namespace plat
