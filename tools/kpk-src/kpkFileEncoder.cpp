#include "kpkFileEncoder.h"

#include "kpkGrowingBlock.h"
#include "kpkPackFile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace kpk {

namespace {
// How far the workers may run ahead of the files taken: bytes read or encoded, and files. Enough
// for every worker to hold a batch; more only grows the memory the files pass through, each page of
// which costs a fault when first touched.
constexpr uint64_t kBytesAhead = uint64_t(16) << 20;
constexpr size_t kFilesAhead = 1024;
// A worker claims consecutive files up to these bounds at once, so that small files do not cost a
// hand-over each.
constexpr size_t kBatchFiles = 64;
constexpr uint64_t kBatchBytes = uint64_t(1) << 20;
// A file's stored form is held in storage of whole pages.
constexpr uint32_t kStoredGranularity = 256;

// Reads `length` bytes of an open file; a file that ends before them has changed since it was
// measured.
bool ReadWhole(const std::string& source, int fd, char* bytes, uint32_t length, std::string& error)
{
    for (uint32_t done = 0; done < length;) {
        const ssize_t got = read(fd, bytes + done, length - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            error = source + ": cannot read the file" +
                    (got < 0 ? ": " + std::generic_category().message(errno) : std::string(" (it shrank)"));
            return false;
        }
        done += uint32_t(got);
    }
    return true;
}
} // namespace

FileEncoder::FileEncoder(std::vector<std::string> sources, CodecBlockCreator codec)
    : m_sources(std::move(sources)), m_codec(codec)
{
    // Storing a file is one read into memory: the taking thread alone does it about as fast as
    // workers on a warm disk cache, for much less CPU than they spend handing files over (the
    // wake-ups, and memory freed on another thread than the one that took it). Workers earn their
    // hand-overs where a codec works on the bytes.
    const size_t workers = m_codec ? std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 16) : 0;
    if (workers)
        m_results.resize(m_sources.size());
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

size_t FileEncoder::NextToStart() const
{
    return m_givenBack.empty() ? m_nextToStart : m_givenBack.back().first;
}

bool FileEncoder::MayStart() const
{
    const size_t next = NextToStart();
    if (next >= m_sources.size())
        return false;
    // The next file to be taken always starts, however large it is; others wait for room for a whole
    // batch, so that a worker is not woken for every file taken.
    return next == m_nextToTake ||
           (next + kBatchFiles <= m_nextToTake + kFilesAhead && m_bytesAhead + kBatchBytes <= kBytesAhead);
}

void FileEncoder::Claim(size_t& first, size_t& end)
{
    if (!m_givenBack.empty()) {
        first = m_givenBack.back().first;
        end = std::min(m_givenBack.back().second, first + kBatchFiles);
        if (end == m_givenBack.back().second)
            m_givenBack.pop_back();
        else
            m_givenBack.back().first = end;
        return;
    }
    first = m_nextToStart;
    end = m_nextToStart = std::min(m_sources.size(), first + kBatchFiles);
}

void FileEncoder::GiveBack(size_t first, size_t end)
{
    // Kept from the highest to the lowest, so that the lowest is claimed first.
    const auto place = std::find_if(m_givenBack.begin(), m_givenBack.end(),
                                    [&](const std::pair<size_t, size_t>& range) { return range.first < first; });
    m_givenBack.insert(place, {first, end});
}

void FileEncoder::Work()
{
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_mayStart.wait(lock, [&] { return m_stopping || NextToStart() >= m_sources.size() || MayStart(); });
        if (m_stopping || NextToStart() >= m_sources.size())
            return;
        size_t first, end;
        Claim(first, end);
        // Wakes one more worker when there is room for more.
        if (MayStart())
            m_mayStart.notify_one();
        lock.unlock();
        // The sizes are learnt as the files are read: a batch that reaches its bytes gives the rest
        // of its files back.
        std::vector<Result> results(end - first);
        uint64_t batchBytes = 0;
        size_t done = first;
        while (done < end && batchBytes < kBatchBytes) {
            Result& result = results[done - first];
            result.ok = Encode(m_sources[done++], result);
            result.done = true;
            batchBytes += result.bytes;
        }
        lock.lock();
        for (size_t i = first; i < done; ++i)
            m_results[i] = std::move(results[i - first]);
        m_bytesAhead += batchBytes;
        if (done < end)
            GiveBack(done, end);
        if (first <= m_nextToTake && m_nextToTake < done)
            m_finished.notify_one();
    }
}

bool FileEncoder::TakeNext(KSL::RCPtr<KSL::IBlock>& stored, std::string& error)
{
    if (m_workers.empty()) {
        Result result;
        const bool ok = Encode(m_sources[m_nextToTake++], result);
        stored = std::move(result.stored);
        error = std::move(result.error);
        return ok;
    }
    std::unique_lock<std::mutex> lock(m_lock);
    const size_t index = m_nextToTake;
    m_finished.wait(lock, [&] { return m_results[index].done; });
    Result result = std::move(m_results[index]);
    const bool couldStart = MayStart();
    ++m_nextToTake;
    m_bytesAhead -= result.bytes;
    // A worker is woken when room appears; until one claims it, later takes need not wake another.
    const bool mayStart = !couldStart && MayStart();
    lock.unlock();
    if (mayStart)
        m_mayStart.notify_one();
    stored = std::move(result.stored);
    error = std::move(result.error);
    return result.ok;
}

bool FileEncoder::Encode(const std::string& source, Result& result) const
{
    const int fd = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        result.error = source + ": " + std::generic_category().message(errno);
        return false;
    }
    const bool ok = Encode(source, fd, result);
    close(fd);
    return ok;
}

bool FileEncoder::Encode(const std::string& source, int fd, Result& result) const
{
    struct stat info;
    if (fstat(fd, &info) != 0) {
        result.error = source + ": " + std::generic_category().message(errno);
        return false;
    }
    if (uint64_t(info.st_size) > 0xFFFFFFFFu) {
        result.error = source + ": too large for a pack";
        return false;
    }
    const auto size = uint32_t(info.st_size);
    result.bytes = size;
    result.stored = new GrowingMemBlock(kStoredGranularity);
    KSL::RCPtr<KSL::IBlock> file = result.stored;
    // The file's bytes go through the codec's pages into the stored form.
    if ((m_codec && m_codec(file, result.stored)) || file->SetSize(size)) {
        result.error = source + ": " + EngineError();
        return false;
    }
    // Stored as they are: the bytes go straight into the stored form.
    if (!m_codec)
        return ReadWhole(source, fd, static_cast<char*>(file->GetMemory()), size, result.error);
    std::vector<char> buffer(std::min<uint32_t>(size, kCopyChunk));
    for (uint32_t offset = 0; offset < size;) {
        const uint32_t length = std::min<uint32_t>(kCopyChunk, size - offset);
        if (!ReadWhole(source, fd, buffer.data(), length, result.error))
            return false;
        if (file->Write(offset, buffer.data(), length)) {
            result.error = source + ": " + EngineError();
            return false;
        }
        offset += length;
    }
    if (file->Flush()) {
        result.error = source + ": " + EngineError();
        return false;
    }
    return true;
}

} // namespace kpk
