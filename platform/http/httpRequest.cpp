/*
 * Runs blocking HTTP transfers through libcurl, with a fresh handle for each call. HttpPostForm
 * and HttpGet take a prepared handle from OpenRequest, add their own body and write callback, and
 * pass it to Perform, which turns the outcome into an HttpResult. During the transfer libcurl
 * calls back on the same thread: OnProgress polls the caller's cancel flag, and Receive or Discard
 * takes the body. The handle holds plain pointers to the flag, the sink and the form body, so all
 * of them must live until Perform returns.
 */
#include "platform/http/httpRequest.h"

#include "platform/http/httpCurlLibrary.h"

#include <memory>

namespace plat {

namespace {

// A unique_ptr calls its deleter only for a non-null handle, and a handle exists only once the
// library has loaded, so the function pointer is set here.
struct EasyDeleter {
    void operator()(CURL* curl) const { LoadCurl().curl_easy_cleanup(curl); }
};
struct MimeDeleter {
    void operator()(curl_mime* mime) const { LoadCurl().curl_mime_free(mime); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Mime = std::unique_ptr<curl_mime, MimeDeleter>;

// A non-zero return makes libcurl abort the transfer, so a cancel takes effect at the next
// progress call rather than at once.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<const std::atomic<bool>*>(user)->load() ? 1 : 0;
}

// Reports the whole chunk as taken. Without a write callback libcurl would print the body to
// standard output, and a smaller count would fail the transfer.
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
    LoadCurl().curl_easy_getinfo(receiver->curl, CURLINFO_RESPONSE_CODE, &status);
    // The body of any other answer is swallowed rather than refused, so the transfer still
    // completes and its status reaches the caller.
    if (status != 200)
        return size * count;
    // Returning 0 for a non-empty chunk is how a sink's false becomes a failed transfer.
    return (*receiver->sink)(reinterpret_cast<const uint8_t*>(data), size * count) ? size * count : 0;
}

// The settings every request shares.
Easy OpenRequest(const std::string& url, const std::string& userAgent, const std::atomic<bool>& cancel)
{
    const CurlLibrary& lib = LoadCurl();
    // The function pointers are null when loading failed, so this test must precede the first call
    // through them.
    if (!lib.error.empty())
        return nullptr;
    Easy curl(lib.curl_easy_init());
    if (!curl)
        return curl;
    lib.curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    lib.curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, userAgent.c_str());
    // Keeps libcurl from using signals for its timeouts, which would disturb a program with
    // several threads.
    lib.curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    // A 302 answer comes back to the caller as status 302.
    lib.curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 0L);
    lib.curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    lib.curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYPEER, 1L);
    lib.curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYHOST, 2L);
    // Limits only the connecting phase, in seconds. No limit is set for the transfer as a whole;
    // the cancel flag is the way to end a slow one.
    lib.curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 30L);
    // Progress calls are off by default; without this line OnProgress would never run and the flag
    // would go unread.
    lib.curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
    lib.curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, OnProgress);
    lib.curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, &cancel);
    // No proxy or server cache may answer in the server's place.
    static curl_slist* const noCache = lib.curl_slist_append(nullptr, "Pragma: no-cache");
    // libcurl keeps the pointer and does not copy the list, so one list made on first use serves
    // all requests and must not be freed with a handle.
    lib.curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, noCache);
    return curl;
}

HttpResult Perform(CURL* curl, const std::atomic<bool>& cancel)
{
    const CurlLibrary& lib = LoadCurl();
    HttpResult result;
    const CURLcode code = lib.curl_easy_perform(curl);
    // Read separately from the result code, so a flag raised just as the last byte arrived gives
    // both cancelled and complete.
    result.cancelled = cancel.load();
    if (code == CURLE_OK)
        lib.curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    result.complete = code == CURLE_OK;
    return result;
}

} // namespace

// Joins the pairs in order: a = "x y" and b = "1&2" give a=x%20y&b=1%262. The separator test works
// because the body holds at least a '=' after the first field.
std::string HttpUrlEncodeForm(const std::vector<HttpFormField>& fields)
{
    const CurlLibrary& lib = LoadCurl();
    std::string body;
    if (!lib.error.empty())
        return body;
    auto append = [&body, &lib](const std::string& text) {
        char* escaped = lib.curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size()));
        if (escaped) {
            body += escaped;
            lib.curl_free(escaped);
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
    const CurlLibrary& lib = LoadCurl();
    lib.curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, Discard);
    // CURLOPT_POSTFIELDS stores only the pointer, so the text is declared at this level to outlive
    // the branch that fills it.
    std::string body;
    Mime mime;
    if (!files.empty()) {
        mime.reset(lib.curl_mime_init(curl.get()));
        for (const HttpFormField& field : fields) {
            curl_mimepart* part = lib.curl_mime_addpart(mime.get());
            lib.curl_mime_name(part, field.name.c_str());
            // The explicit size lets a value contain zero bytes.
            lib.curl_mime_data(part, field.value.data(), field.value.size());
        }
        for (const HttpFormFile& file : files) {
            curl_mimepart* part = lib.curl_mime_addpart(mime.get());
            lib.curl_mime_name(part, file.field.c_str());
            lib.curl_mime_filename(part, file.fileName.c_str());
            lib.curl_mime_type(part, file.contentType.c_str());
            lib.curl_mime_data(part, reinterpret_cast<const char*>(file.data.data()), file.data.size());
        }
        lib.curl_easy_setopt(curl.get(), CURLOPT_MIMEPOST, mime.get());
    } else if (!fields.empty()) {
        body = HttpUrlEncodeForm(fields);
        lib.curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
        lib.curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.c_str());
    }
    return Perform(curl.get(), cancel);
}

HttpResult HttpGet(const std::string& url, const std::string& userAgent, const HttpSink& sink,
                   const std::atomic<bool>& cancel)
{
    Easy curl = OpenRequest(url, userAgent, cancel);
    if (!curl)
        return {};
    const CurlLibrary& lib = LoadCurl();
    Receiver receiver{curl.get(), &sink};
    lib.curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, Receive);
    lib.curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &receiver);
    HttpResult result = Perform(curl.get(), cancel);
    // Perform leaves the status at 0 on failure. Here it is fetched anyway, so a download broken
    // off after a 200 returns status 200 with complete false.
    if (!result.complete)
        lib.curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &result.status);
    return result;
}

} // namespace plat
