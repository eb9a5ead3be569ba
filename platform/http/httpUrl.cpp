#include "platform/http/httpUrl.h"

#include <curl/curl.h>

#include <memory>

namespace plat {

namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// The part's text, or empty when the address has no such part.
std::string Part(CURLU* url, CURLUPart part)
{
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK)
        return {};
    std::string result = text;
    curl_free(text);
    return result;
}

} // namespace

std::optional<HttpUrlParts> ParseHttpUrl(const std::string& url)
{
    std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    HttpUrlParts parts;
    parts.scheme = Part(parsed.get(), CURLUPART_SCHEME);
    parts.user = Part(parsed.get(), CURLUPART_USER) + Part(parsed.get(), CURLUPART_PASSWORD);
    parts.host = Part(parsed.get(), CURLUPART_HOST);
    parts.url = Part(parsed.get(), CURLUPART_URL);
    return parts;
}

} // namespace plat
