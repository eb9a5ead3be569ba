#include "kpkFileEncoder.h"

#include "kpkGrowingBlock.h"
#include "kpkPackFile.h"

#include <algorithm>
#include <fstream>

namespace kpk {

namespace fs = std::filesystem;

namespace {
// How far the workers may run ahead of the files taken: bytes read or encoded, and files. Enough
// for every worker to hold a batch; more only grows the memory the files pass through, each page of
// which costs a fault when first touched.
constexpr uint64_t kBytesAhead = uint64_t(16) << 20;
constexpr size_t kFilesAhead = 4096;
// A worker claims consecutive files up to these bounds at once, so that small files do not cost a
// hand-over each.
constexpr size_t kBatchFiles = 64;
constexpr uint64_t kBatchBytes = uint64_t(1) << 20;
// A file's stored form is held in storage of whole pages.
constexpr uint32_t kStoredGranularity = 4096;
} // namespace

FileEncoder::FileEncoder(std::vector<fs::path> sources, CodecBlockCreator codec)
    : m_sources(std::move(sources)), m_codec(codec), m_results(m_sources.size())
{
    for (const fs::path& source : m_sources) {
        std::error_code failure;
        const uintmax_t size = fs::file_size(source, failure);
        m_sizes.push_back(failure ? 0 : size);
    }
    const size_t workers = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 16);
    for (size_t i = 0; i < workers; ++i)
        m_workers.emplace_back([this] { Work(); });
}

FileEncoder::~FileEncoder()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stopping = true;
    }
    m_mayStart.notify_all();
    for (std::thread& worker : m_workers)
        worker.join();
}

bool FileEncoder::MayStart() const
{
    if (m_nextToStart >= m_sources.size())
        return false;
    // The next file to be taken always starts, however large it is; others wait for room for a whole
    // batch, so that a worker is not woken for every file taken.
    return m_nextToStart == m_nextToTake ||
           (m_nextToStart + kBatchFiles <= m_nextToTake + kFilesAhead && m_bytesAhead + kBatchBytes <= kBytesAhead);
}

void FileEncoder::Work()
{
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_mayStart.wait(lock, [&] { return m_stopping || m_nextToStart >= m_sources.size() || MayStart(); });
        if (m_stopping || m_nextToStart >= m_sources.size())
            return;
        const size_t first = m_nextToStart;
        uint64_t batchBytes = 0;
        do {
            batchBytes += m_sizes[m_nextToStart];
            m_bytesAhead += m_sizes[m_nextToStart++];
        } while (m_nextToStart < m_sources.size() && m_nextToStart - first < kBatchFiles && batchBytes < kBatchBytes);
        const size_t end = m_nextToStart;
        // Wakes one more worker when there is room for more.
        if (MayStart())
            m_mayStart.notify_one();
        lock.unlock();
        std::vector<Result> results(end - first);
        for (size_t i = first; i < end; ++i) {
            Result& result = results[i - first];
            result.ok = Encode(m_sources[i], result.stored, result.error);
            result.done = true;
        }
        lock.lock();
        for (size_t i = first; i < end; ++i)
            m_results[i] = std::move(results[i - first]);
        if (first <= m_nextToTake && m_nextToTake < end)
            m_finished.notify_one();
    }
}

bool FileEncoder::TakeNext(KSL::RCPtr<KSL::IBlock>& stored, std::string& error)
{
    std::unique_lock<std::mutex> lock(m_lock);
    const size_t index = m_nextToTake;
    m_finished.wait(lock, [&] { return m_results[index].done; });
    Result result = std::move(m_results[index]);
    ++m_nextToTake;
    m_bytesAhead -= m_sizes[index];
    const bool mayStart = MayStart();
    lock.unlock();
    if (mayStart)
        m_mayStart.notify_one();
    stored = std::move(result.stored);
    error = std::move(result.error);
    return result.ok;
}

bool FileEncoder::Encode(const fs::path& source, KSL::RCPtr<KSL::IBlock>& stored, std::string& error) const
{
    std::error_code failure;
    const uintmax_t size = fs::file_size(source, failure);
    if (failure) {
        error = source.string() + ": " + failure.message();
        return false;
    }
    if (size > 0xFFFFFFFFu) {
        error = source.string() + ": too large for a pack";
        return false;
    }
    stored = new GrowingMemBlock(kStoredGranularity);
    KSL::RCPtr<KSL::IBlock> file = stored;
    // The file's bytes go through the codec's pages into the stored form.
    if ((m_codec && m_codec(file, stored)) || file->SetSize(uint32_t(size))) {
        error = source.string() + ": " + EngineError();
        return false;
    }
    std::ifstream input(source, std::ios::binary);
    // Stored as they are: the bytes go straight into the stored form.
    if (!m_codec) {
        if (size > 0 && !input.read(static_cast<char*>(file->GetMemory()), std::streamsize(size))) {
            error = source.string() + ": cannot read the file";
            return false;
        }
        return true;
    }
    std::vector<char> buffer(std::min<uintmax_t>(size, kCopyChunk));
    for (uint32_t offset = 0; offset < size;) {
        const uint32_t length = uint32_t(std::min<uintmax_t>(kCopyChunk, size - offset));
        if (!input.read(buffer.data(), length)) {
            error = source.string() + ": cannot read the file";
            return false;
        }
        if (file->Write(offset, buffer.data(), length)) {
            error = source.string() + ": " + EngineError();
            return false;
        }
        offset += length;
    }
    if (file->Flush()) {
        error = source.string() + ": " + EngineError();
        return false;
    }
    return true;
}

} // namespace kpk
