#include "platform/http/httpRequest.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace plat {

namespace {

void InitCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct MimeDeleter {
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Mime = std::unique_ptr<curl_mime, MimeDeleter>;

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<const std::atomic<bool>*>(user)->load() ? 1 : 0;
}

size_t Discard(char*, size_t size, size_t count, void*)
{
    return size * count;
}

struct Receiver {
    CURL* curl;
    const HttpSink* sink;
};

size_t Receive(char* data, size_t size, size_t count, void* user)
{
    auto* receiver = static_cast<Receiver*>(user);
    long status = 0;
    curl_easy_getinfo(receiver->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200)
        return size * count;
    return (*receiver->sink)(reinterpret_cast<const uint8_t*>(data), size * count) ? size * count : 0;
}

// The settings every request shares.
Easy OpenRequest(const std::string& url, const std::string& userAgent, const std::atomic<bool>& cancel)
{
    InitCurlOnce();
    Easy curl(curl_easy_init());
    if (!curl)
        return curl;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, userAgent.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, &cancel);
    // No proxy or server cache may answer in the server's place.
    static curl_slist* const noCache = curl_slist_append(nullptr, "Pragma: no-cache");
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, noCache);
    return curl;
}

HttpResult Perform(CURL* curl, const std::atomic<bool>& cancel)
{
    HttpResult result;
    const CURLcode code = curl_easy_perform(curl);
    result.cancelled = cancel.load();
    if (code == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    result.complete = code == CURLE_OK;
    return result;
}

} // namespace

std::string HttpUrlEncodeForm(const std::vector<HttpFormField>& fields)
{
    InitCurlOnce();
    std::string body;
    auto append = [&body](const std::string& text) {
        char* escaped = curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size()));
        if (escaped) {
            body += escaped;
            curl_free(escaped);
        }
    };
    for (const HttpFormField& field : fields) {
        if (!body.empty())
            body += '&';
        append(field.name);
        body += '=';
        append(field.value);
    }
    return body;
}

HttpResult HttpPostForm(const std::string& url, const std::string& userAgent, const std::vector<HttpFormField>& fields,
                        const std::vector<HttpFormFile>& files, const std::atomic<bool>& cancel)
{
    Easy curl = OpenRequest(url, userAgent, cancel);
    if (!curl)
        return {};
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, Discard);
    std::string body;
    Mime mime;
    if (!files.empty()) {
        mime.reset(curl_mime_init(curl.get()));
        for (const HttpFormField& field : fields) {
            curl_mimepart* part = curl_mime_addpart(mime.get());
            curl_mime_name(part, field.name.c_str());
            curl_mime_data(part, field.value.data(), field.value.size());
        }
        for (const HttpFormFile& file : files) {
            curl_mimepart* part = curl_mime_addpart(mime.get());
            curl_mime_name(part, file.field.c_str());
            curl_mime_filename(part, file.fileName.c_str());
            curl_mime_type(part, file.contentType.c_str());
            curl_mime_data(part, reinterpret_cast<const char*>(file.data.data()), file.data.size());
        }
        curl_easy_setopt(curl.get(), CURLOPT_MIMEPOST, mime.get());
    } else if (!fields.empty()) {
        body = HttpUrlEncodeForm(fields);
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.c_str());
    }
    return Perform(curl.get(), cancel);
}

HttpResult HttpGet(const std::string& url, const std::string& userAgent, const HttpSink& sink,
                   const std::atomic<bool>& cancel)
{
    Easy curl = OpenRequest(url, userAgent, cancel);
    if (!curl)
        return {};
    Receiver receiver{curl.get(), &sink};
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, Receive);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &receiver);
    HttpResult result = Perform(curl.get(), cancel);
    if (!result.complete)
        curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &result.status);
    return result;
}

} // namespace plat
