#pragma once
#include "KSL/core/crSync.h"
#include "KSL/fs/fsInterfaces.h"
#include "platform/http/httpRequest.h"
#include "platform/sys/sysThread.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace KSL {

struct WebFormField {
    std::string name;
    std::string value;
};

struct WebFormFile {
    std::string field;
    std::string fileName;
    std::string contentType;
    RCPtr<IBlock> data;
};

// A form posted in the background on a thread of its own. Idle, then running, then finished or
// failed; it can be started again, and Stop returns it to idle.
class WebPostRequest {
public:
    static constexpr uint32_t kMaxBodyBytes = 4000000;
    static constexpr const char* kUserAgent = "KSL";

    WebPostRequest(std::string url, std::vector<plat::HttpFormField> fields, std::vector<plat::HttpFormFile> files);
    ~WebPostRequest();
    WebPostRequest(const WebPostRequest&) = delete;
    WebPostRequest& operator=(const WebPostRequest&) = delete;

    // Stops a post still running, then sends the form again.
    void Start();
    bool IsRunning();
    bool HasFailed();
    // Cancels a running post and waits for its thread; both flags are cleared.
    void Stop();

private:
    void Run();

    std::string m_url;
    std::vector<plat::HttpFormField> m_fields;
    std::vector<plat::HttpFormFile> m_files;
    plat::Thread m_thread;
    std::atomic<bool> m_cancel{false};
    CriticalSection m_lock;
    bool m_running = false;
    bool m_failed = false;
};

// A request for the form: urlencoded without files, multipart with them. Null when the form holds
// kMaxBodyBytes or more, or a file cannot be read.
std::unique_ptr<WebPostRequest> BuildMultipartBody(const char* url, std::vector<WebFormField> fields,
                                                   std::vector<WebFormFile> files);

// Posts a bug report (fields "summary" and "description", the attachment as "file") and returns the
// started request, or null. Only files of the log and crash folders are attached: a report with any
// other attachment, or one that cannot be opened, is not sent, and the thread's error tells why.
std::unique_ptr<WebPostRequest> PostBugReport(const char* url, const char* summary, const char* description,
                                              const char* attachmentPath);

} // namespace KSL
