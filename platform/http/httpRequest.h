#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// HTTP requests of the engine's services: form posts and downloads. Each call blocks its thread
// until the server answered, the transfer failed or the caller cancelled it. HTTPS peers are always
// verified; redirects are not followed; no cookies are kept and nothing is cached.
namespace plat {

struct HttpFormField {
    std::string name;
    std::string value;
};

struct HttpFormFile {
    std::string field;
    std::string fileName;
    std::string contentType;
    std::vector<uint8_t> data;
};

// Status 0 means the transfer itself failed or was cancelled.
struct HttpResult {
    long status = 0;
    bool cancelled = false;
    bool complete = false; // every byte the server announced arrived
};

// Posts a form: urlencoded when there is no file, multipart otherwise. With neither fields nor
// files the request is a GET.
HttpResult HttpPostForm(const std::string& url, const std::string& userAgent, const std::vector<HttpFormField>& fields,
                        const std::vector<HttpFormFile>& files, const std::atomic<bool>& cancel);

// The urlencoded body of fields: every name and value percent-encoded (empty without libcurl).
std::string HttpUrlEncodeForm(const std::vector<HttpFormField>& fields);

// Receives the body of a download as it arrives; false stops the transfer.
using HttpSink = std::function<bool(const uint8_t* data, size_t length)>;

// GETs the address, handing the body of a 200 answer to the sink (other answers' bodies are not
// passed on).
HttpResult HttpGet(const std::string& url, const std::string& userAgent, const HttpSink& sink,
                   const std::atomic<bool>& cancel);

} // namespace plat
