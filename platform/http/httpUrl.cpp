/*
 * Splits an address with libcurl's URL parser: ParseHttpUrl parses the text once into a handle,
 * then Part copies each component out of it as a string.
 */
#include "platform/http/httpUrl.h"

#include "platform/http/httpCurlLibrary.h"

#include <memory>

namespace plat {

namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { LoadCurl().curl_url_cleanup(url); }
};

// The part's text, or empty when the address has no such part.
std::string Part(CURLU* url, CURLUPart part)
{
    const CurlLibrary& lib = LoadCurl();
    char* text = nullptr;
    if (lib.curl_url_get(url, part, &text, 0) != CURLUE_OK)
        return {};
    std::string result = text;
    // curl_url_get allocates the text for the caller, so it is freed once copied.
    lib.curl_free(text);
    return result;
}

} // namespace

std::optional<HttpUrlParts> ParseHttpUrl(const std::string& url)
{
    const CurlLibrary& lib = LoadCurl();
    if (!lib.error.empty())
        return std::nullopt;
    std::unique_ptr<CURLU, UrlDeleter> parsed(lib.curl_url());
    // With flags 0 no scheme is guessed, so "example.com/a" is refused.
    if (!parsed || lib.curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    HttpUrlParts parts;
    parts.scheme = Part(parsed.get(), CURLUPART_SCHEME);
    // Joined without a separator: user "a" and password "b" give "ab", enough to tell whether the
    // address carries credentials.
    parts.user = Part(parsed.get(), CURLUPART_USER) + Part(parsed.get(), CURLUPART_PASSWORD);
    parts.host = Part(parsed.get(), CURLUPART_HOST);
    parts.url = Part(parsed.get(), CURLUPART_URL);
    return parts;
}

} // namespace plat
