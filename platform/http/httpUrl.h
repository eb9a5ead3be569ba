#pragma once
#include <optional>
#include <string>

// An address read the way the HTTP requests read it (libcurl's URL parser), so that a check of its
// parts checks where a request would go.
namespace plat {

struct HttpUrlParts {
    std::string scheme; // lower case
    std::string user;   // user and password, empty when the address has none
    std::string host;
    std::string url; // the whole address as the library writes it back
};

// Nothing for a text the library does not read as an address.
std::optional<HttpUrlParts> ParseHttpUrl(const std::string& url);

} // namespace plat
