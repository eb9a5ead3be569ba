#pragma once
#include "KSL/io/ioAsyncReader.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace KSL {

// One queued read.
struct AsyncReadRequest {
    std::string path; // root prefix + name; empty: only the callback runs
    uint32_t offset = 0;
    uint32_t size = 0;
    void* buffer = nullptr;
    IAsyncReader::ReadBuffer* holder = nullptr;
    AsyncReadCallback callback = nullptr;
    void* callbackData = nullptr;
    uint32_t id = 0;
};

// Requests by priority: a lower index always goes first, first queued first taken within one.
// Priorities above kLowestPriority share its list, so a stray priority cannot grow the queue without
// bound. Not locked: its owner guards it.
class AsyncReadQueue {
public:
    static constexpr uint32_t kLowestPriority = 255;

    void Push(AsyncReadRequest request, uint32_t priority);
    bool Take(AsyncReadRequest& request);
    bool Remove(uint32_t id);
    bool IsEmpty() const;
    // Drops every request; returns how many there were.
    size_t Clear();

private:
    std::vector<std::deque<AsyncReadRequest>> m_lists;
};

// Request ids: 0 means "no request" and is never issued, so the counter steps over it when it wraps.
uint32_t NextRequestId(uint32_t& counter);

} // namespace KSL
