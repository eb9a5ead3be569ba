/*
 * Sends web forms from a worker thread and prepares the bug report as one such form. PostBugReport
 * checks where the attachment lies, BuildMultipartBody copies fields and file contents into a
 * WebPostRequest while adding up the body's size, and the request's thread then posts it. Because
 * the request owns its data, the worker reads it without a lock; m_lock guards only the running
 * and failed flags. Destroying a request stops its post, so the caller has to keep it until
 * IsRunning turns false.
 */
#include "KSL/web/crWebPost.h"

#include "KSL/core/crDebug.h"
#include "KSL/core/crErrorKinds.h"
#include "KSL/core/crText.h"
#include "KSL/core/crThreadError.h"
#include "KSL/fs/fsGlobal.h"

#include <filesystem>
#include <string>

namespace KSL {

namespace {

// True when the OS path lies inside the folder (after resolving links and "..").
bool IsInsideFolder(const std::filesystem::path& file, const char* folder)
{
    if (!folder || !*folder)
        return false;
    std::error_code error;
    const std::filesystem::path base = std::filesystem::weakly_canonical(folder, error);
    if (error || base.empty())
        return false;
    const std::filesystem::path relative = file.lexically_relative(base);
    return !relative.empty() && *relative.begin() != ".." && relative.is_relative();
}

// Opens a bug report's attachment when it is one of the program's own logs or crash reports.
const char* OpenAttachment(const char* path, RCPtr<IBlock>& block)
{
    std::string osPath;
    // The engine's path is turned into the system's path first, since the folder test has to see
    // where the file really lies.
    if (const char* error = FS::GetPropertyString(path, FS::g_PropOSPath, osPath))
        return error;
    std::error_code failure;
    const std::filesystem::path file = std::filesystem::weakly_canonical(osPath, failure);
    if (failure || !(IsInsideFolder(file, Debug::GetLogFolder()) || IsInsideFolder(file, Debug::GetCrashFolder())))
        return Debug::SetThreadErrorF(Error::AccessDenied, "%s is no file of the log or crash folders", path);
    FSLockScope lock;
    return FS::Open(block, path, FS::kRead | FS::kShareRead);
}

} // namespace

WebPostRequest::WebPostRequest(std::string url, std::vector<plat::HttpFormField> fields,
                               std::vector<plat::HttpFormFile> files)
    : m_url(std::move(url)), m_fields(std::move(fields)), m_files(std::move(files))
{}

WebPostRequest::~WebPostRequest()
{
    Stop();
}

void WebPostRequest::Start()
{
    Stop();
    {
        ScopedLock lock(m_lock);
        // Set before the thread starts: set afterwards, it could overwrite the false that a quick
        // Run has already stored.
        m_running = true;
        m_failed = false;
    }
    if (!m_thread.Start([this] { Run(); }, "WebPost")) {
        ScopedLock lock(m_lock);
        m_running = false;
        m_failed = true;
    }
}

void WebPostRequest::Run()
{
    const plat::HttpResult result = plat::HttpPostForm(m_url, kUserAgent, m_fields, m_files, m_cancel);
    ScopedLock lock(m_lock);
    // A form handler may answer a post with a redirect, so 302 counts as success beside 200.
    m_failed = !(result.complete && (result.status == 200 || result.status == 302));
    m_running = false;
}

bool WebPostRequest::IsRunning()
{
    ScopedLock lock(m_lock);
    return m_running;
}

bool WebPostRequest::HasFailed()
{
    ScopedLock lock(m_lock);
    return m_failed;
}

void WebPostRequest::Stop()
{
    // The thread is asked to end and waited for, never killed: it may hold the allocator.
    m_cancel = true;
    if (m_thread.IsStarted())
        m_thread.Join();
    // Reset only after the join; left set, it would cancel the next Start's post at once.
    m_cancel = false;
    ScopedLock lock(m_lock);
    m_running = false;
    m_failed = false;
}

namespace {

// The bytes of the multipart body as the form is laid out: a part's boundary line and headers
// count as much as its data, and the closing line ends the body.
constexpr uint64_t Length(const char* text)
{
    return std::char_traits<char>::length(text);
}
constexpr uint64_t kBoundary = Length("-=-=-=-834hvn4j438-=-=-=-=-");
constexpr uint64_t kBoundaryLine = 2 + kBoundary + 1; // "--", the boundary, a line feed
constexpr uint64_t kDisposition = Length("Content-disposition: form-data; name=\"\"");
constexpr uint64_t kFieldHeaders = kBoundaryLine + kDisposition + 2;
constexpr uint64_t kFileHeaders = kBoundaryLine + kDisposition + Length("; filename=\"\"\n") +
                                  Length("Content-type: \n") + Length("Content-Transfer-Encoding: binary\n\n");
constexpr uint64_t kClosingLine = 2 + kBoundary + 2 + 1;

uint64_t FieldBytes(const WebFormField& field)
{
    // The 1 is the line feed after the value. The name "summary" with the value "Crash" takes 71 +
    // 7 + 5 + 1 = 84 bytes.
    return kFieldHeaders + field.name.size() + field.value.size() + 1;
}

uint64_t FileBytes(const WebFormFile& file, uint32_t size)
{
    return kFileHeaders + file.field.size() + file.fileName.size() + file.contentType.size() + size + 1;
}

} // namespace

std::unique_ptr<WebPostRequest> BuildMultipartBody(const char* url, std::vector<WebFormField> fields,
                                                   std::vector<WebFormFile> files)
{
    uint64_t total = kClosingLine;
    std::vector<plat::HttpFormField> formFields;
    for (WebFormField& field : fields) {
        // Counted before the moves below, after which the field's strings can no longer be relied
        // on.
        total += FieldBytes(field);
        formFields.push_back({std::move(field.name), std::move(field.value)});
    }
    std::vector<plat::HttpFormFile> formFiles;
    for (WebFormFile& file : files) {
        const uint32_t size = file.data ? file.data->GetSize() : 0;
        total += FileBytes(file, size);
        // Tested before the file's bytes are allocated and read. A body of 3999999 bytes passes,
        // one of 4000000 does not.
        if (total >= WebPostRequest::kMaxBodyBytes)
            return nullptr;
        plat::HttpFormFile part{std::move(file.field), std::move(file.fileName), std::move(file.contentType), {}};
        part.data.resize(size);
        if (size && file.data->Read(0, part.data.data(), size))
            return nullptr;
        formFiles.push_back(std::move(part));
    }
    // Needed for a form without files, which never meets the test in the loop.
    if (total >= WebPostRequest::kMaxBodyBytes)
        return nullptr;
    return std::make_unique<WebPostRequest>(url ? url : "", std::move(formFields), std::move(formFiles));
}

std::unique_ptr<WebPostRequest> PostBugReport(const char* url, const char* summary, const char* description,
                                              const char* attachmentPath)
{
    std::vector<WebFormField> fields = {{"summary", summary ? summary : ""},
                                        {"description", description ? description : ""}};
    std::vector<WebFormFile> files;
    RCPtr<IBlock> block;
    if (attachmentPath && *attachmentPath) {
        if (OpenAttachment(attachmentPath, block)) {
            KSL_TRACE_ERROR();
            return nullptr;
        }
        // The server learns the file's name, not where the player keeps it.
        files.push_back({"file", GetFileName(attachmentPath), "binary", block});
    }
    std::unique_ptr<WebPostRequest> request = BuildMultipartBody(url, std::move(fields), std::move(files));
    if (!request) {
        // BuildMultipartBody tells its failures apart by nothing but null, so both causes are
        // named here.
        Debug::SetThreadError(Error::FileSystemError, "the report's form is too large, or its file cannot be read");
        return nullptr;
    }
    request->Start();
    return request;
}

} // namespace KSL
