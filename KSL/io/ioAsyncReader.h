#pragma once
#include <cstdint>
#include <memory>

namespace KSL {

// Runs on a reader thread after a successful read, or as the whole work of a request without a file
// name. Returning IAsyncReader::kForget drops the request: its id then reads kNone.
using AsyncReadCallback = int (*)(const char* path, uint32_t offset, uint32_t size, void* buffer, void* data);

// Reads files of the root file system without blocking the caller: a request is queued, its id
// comes back at once and the caller polls the id. Priority 0 is the most urgent.
class IAsyncReader {
public:
    enum Status : int {
        kNone = 0,    // never issued, already reported, cancelled or dropped by its callback
        kPending = 1, // queued, being read, or finished but not yet collected
        kDone = 2,
        kFailed = -1,
    };

    static constexpr int kForget = 1;
    // What a reader that reads no whole files answers to ReadToBuffer; never issued as a request id.
    static constexpr uint32_t kRefused = 0xFFFFFFFFu;

    // Filled by the reader for ReadToBuffer; the caller owns `data` afterwards (KSL::MemFree), also
    // when the read failed.
    struct ReadBuffer {
        void* data = nullptr;
        uint32_t size = 0;
    };

    // The status of the request; a final status is reported once, then the id reads kNone.
    virtual int Update(uint32_t id) = 0;
    // Withdraws the request; returns after the read in progress (and its callback) has finished.
    virtual void Cancel(uint32_t id) = 0;
    // Reads the whole file into memory the reader allocates.
    virtual uint32_t ReadToBuffer(const char* name, ReadBuffer* holder, uint32_t priority) = 0;
    virtual uint32_t RequestEx(const char* name, uint32_t offset, uint32_t size, void* buffer,
                               AsyncReadCallback callback, void* callbackData, uint32_t priority) = 0;
    virtual uint32_t Request(const char* name, uint32_t offset, uint32_t size, void* buffer, uint32_t priority) = 0;
    // Reads on the calling thread: kDone or kFailed.
    virtual int ReadNow(const char* name, uint32_t offset, uint32_t size, void* buffer) = 0;
    virtual ~IAsyncReader() = default;
    // Requests whose status is still pending, uncollected completions included.
    virtual int GetPendingCount() = 0;
};

// A reader with `threads` reader threads (1 to 64) named "AsyncReader"; every file name is glued
// to `rootPrefix`. Destroying it drops queued requests and waits for the reads in progress.
std::unique_ptr<IAsyncReader> CreateAsyncReader(const char* rootPrefix, int threads);

} // namespace KSL
