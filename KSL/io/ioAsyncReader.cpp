#include "KSL/io/ioAsyncReader.h"

#include "KSL/core/crAllocator.h"
#include "KSL/core/crDebug.h"
#include "KSL/core/crSync.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/io/ioAsyncReadQueue.h"
#include "platform/sys/sysSync.h"
#include "platform/sys/sysThread.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <new>
#include <unordered_map>
#include <vector>

namespace KSL {

namespace {

// Reader threads run boot work (XML loading, pack mounting) through callbacks, so they get more
// stack than plain reads would need.
constexpr size_t kReaderStackBytes = 256 * 1024;
constexpr int kMaxThreads = 64;
// How long an idle reader thread waits before it looks whether the reader is going away.
constexpr uint32_t kQuitLookMs = 50;

// Shared by every reader, for the log only.
std::atomic<int> s_totalReads{0};
std::atomic<int> s_currentReads{0};
std::atomic<int> s_peakReads{0};

struct Completion {
    uint32_t id;
    int result;
};

// The request a reader thread is handing to its callback, so that a callback cancelling its own
// request is recognised instead of waiting for itself.
struct Processing {
    const void* reader = nullptr;
    uint32_t id = 0;
    bool cancelled = false;
};
thread_local Processing t_processing;

class CKslAsyncReader : public IAsyncReader {
public:
    CKslAsyncReader(const char* rootPrefix, int threads) : m_rootPrefix(rootPrefix ? rootPrefix : "")
    {
        const int count = std::clamp(threads, 1, kMaxThreads);
        for (int i = 0; i < count; ++i) {
            m_threads.push_back(std::make_unique<plat::Thread>());
            if (!m_threads.back()->Start([this] { ThreadLoop(); }, "AsyncReader", kReaderStackBytes))
                KSL_ERROR(g_catSystem, "AsyncReader: the system refused a reader thread\n");
        }
    }

    ~CKslAsyncReader() override
    {
        KSL_PRINTF(g_catDebug, "[AsyncReader destructor]\n");
        {
            ScopedLock lock(m_queueLock);
            s_currentReads.fetch_sub(int(m_queue.Clear()));
            m_quit.fetch_add(1);
        }
        KSL_PRINTF(g_catDebug, "[AsyncReader destructor] - waiting for the reader thread to finish\n");
        m_work.Set();
        for (auto& thread : m_threads)
            thread->Join();
        KSL_PRINTF(g_catDebug, "Total/current/peak reads: %d / %d / %d\n", s_totalReads.load(), s_currentReads.load(),
                   s_peakReads.load());
    }

    int Update(uint32_t id) override
    {
        ScopedLock lock(m_statusLock);
        CollectCompletions();
        auto found = m_status.find(id);
        if (found == m_status.end())
            return kNone;
        const int status = found->second;
        if (status != kPending)
            m_status.erase(found);
        return status;
    }

    void Cancel(uint32_t id) override
    {
        {
            ScopedLock lock(m_statusLock);
            auto found = m_status.find(id);
            if (found == m_status.end())
                return;
            if (found->second != kPending) {
                m_status.erase(found);
                return;
            }
        }
        if (t_processing.reader == this && t_processing.id == id) {
            t_processing.cancelled = true; // the read ends as its callback returns
            return;
        }
        bool removed = false;
        {
            ScopedLock lock(m_queueLock);
            removed = m_queue.Remove(id);
        }
        if (removed)
            s_currentReads.fetch_sub(1);
        // A reader thread has it: wait until its read and callback have finished.
        while (!removed && !TakeCompletion(id))
            plat::SleepMs(1);
        ScopedLock lock(m_statusLock);
        m_status.erase(id);
    }

    uint32_t ReadToBuffer(const char* name, ReadBuffer* holder, uint32_t priority) override
    {
        AsyncReadRequest request;
        request.holder = holder;
        return Queue(name, std::move(request), priority);
    }

    uint32_t RequestEx(const char* name, uint32_t offset, uint32_t size, void* buffer, AsyncReadCallback callback,
                       void* callbackData, uint32_t priority) override
    {
        AsyncReadRequest request;
        request.offset = offset;
        request.size = size;
        request.buffer = buffer;
        request.callback = callback;
        request.callbackData = callbackData;
        return Queue(name, std::move(request), priority);
    }

    uint32_t Request(const char* name, uint32_t offset, uint32_t size, void* buffer, uint32_t priority) override
    {
        return RequestEx(name, offset, size, buffer, nullptr, nullptr, priority);
    }

    int ReadNow(const char* name, uint32_t offset, uint32_t size, void* buffer) override
    {
        const std::string path = m_rootPrefix + (name ? name : "");
        RCPtr<IBlock> block;
        if (FS::Open(block, path.c_str(), FS::kRead | FS::kShareRead))
            return kFailed;
        return block->Read(offset, buffer, size) ? kFailed : kDone;
    }

    int GetPendingCount() override
    {
        ScopedLock lock(m_statusLock);
        return int(std::count_if(m_status.begin(), m_status.end(), [](const auto& s) { return s.second == kPending; }));
    }

private:
    // The status exists before any reader thread can see the request, so a fast completion (or a
    // callback that drops the request) always finds it.
    uint32_t Queue(const char* name, AsyncReadRequest request, uint32_t priority)
    {
        request.path = m_rootPrefix + (name ? name : "");
        {
            ScopedLock lock(m_statusLock);
            request.id = NextRequestId(m_nextId);
            m_status[request.id] = kPending;
        }
        const uint32_t id = request.id;
        {
            ScopedLock lock(m_queueLock);
            m_queue.Push(std::move(request), priority);
            s_totalReads.fetch_add(1);
            const int current = s_currentReads.fetch_add(1) + 1;
            int peak = s_peakReads.load();
            while (current > peak && !s_peakReads.compare_exchange_weak(peak, current)) {}
        }
        m_work.Set();
        return id;
    }

    bool Take(AsyncReadRequest& request)
    {
        ScopedLock lock(m_queueLock);
        return m_queue.Take(request);
    }

    bool HasQueued()
    {
        ScopedLock lock(m_queueLock);
        return !m_queue.IsEmpty();
    }

    void ThreadLoop()
    {
        AsyncReadRequest request;
        for (;;) {
            if (Take(request)) {
                Process(request);
                continue;
            }
            if (m_quit.load())
                return;
            // Reset before the second look, so a request queued after it sets the event again. The
            // threads share one event: another thread's reset can clear the wake-up of a quit, so the
            // wait is bounded and the quit looked at again after it.
            m_work.Reset();
            if (HasQueued() || m_quit.load())
                continue;
            m_work.Wait(kQuitLookMs);
            if (m_quit.load())
                return;
        }
    }

    void Process(AsyncReadRequest& request)
    {
        int result = kDone;
        RCPtr<IBlock> block;
        if (!request.path.empty()) {
            if (FS::Open(block, request.path.c_str(), FS::kRead | FS::kShareRead)) {
                result = kFailed;
            } else {
                if (request.holder) {
                    request.size = block->GetSize();
                    request.holder->size = request.size;
                    request.buffer = MemAlloc(request.size ? request.size : 1);
                    request.holder->data = request.buffer;
                }
                if (!request.buffer || block->Read(request.offset, request.buffer, request.size))
                    result = kFailed;
            }
        }
        int answer = 0;
        if (result == kDone && request.callback) {
            t_processing = {this, request.id, false};
            answer = request.callback(request.path.c_str(), request.offset, request.size, request.buffer,
                                      request.callbackData);
            if (t_processing.cancelled)
                answer = kForget;
            t_processing = {};
        }
        {
            ScopedLock lock(m_statusLock);
            if (answer == kForget) {
                m_status.erase(request.id);
                s_currentReads.fetch_sub(1);
            } else {
                m_completions.push_back({request.id, result});
            }
        }
        block.Reset();
    }

    // Under the status lock.
    void CollectCompletions()
    {
        for (const Completion& completion : m_completions) {
            m_status[completion.id] = completion.result;
            s_currentReads.fetch_sub(1);
        }
        m_completions.clear();
    }

    // True once the request has finished: its completion is taken away, another thread's Update has
    // already collected it into a final status, or its callback dropped it.
    bool TakeCompletion(uint32_t id)
    {
        ScopedLock lock(m_statusLock);
        auto found =
            std::find_if(m_completions.begin(), m_completions.end(), [id](const Completion& c) { return c.id == id; });
        if (found != m_completions.end()) {
            m_completions.erase(found);
            s_currentReads.fetch_sub(1);
            return true;
        }
        auto status = m_status.find(id);
        return status == m_status.end() || status->second != kPending;
    }

    const std::string m_rootPrefix;
    CriticalSection m_queueLock;
    AsyncReadQueue m_queue;
    CriticalSection m_statusLock;
    std::unordered_map<uint32_t, int> m_status;
    std::deque<Completion> m_completions;
    uint32_t m_nextId = 1; // under the status lock
    plat::Event m_work{true, false};
    std::atomic<uint32_t> m_quit{0};
    std::vector<std::unique_ptr<plat::Thread>> m_threads;
};

} // namespace

std::unique_ptr<IAsyncReader> CreateAsyncReader(const char* rootPrefix, int threads)
{
    return std::unique_ptr<IAsyncReader>(new (std::nothrow) CKslAsyncReader(rootPrefix, threads));
}

} // namespace KSL
