/*
 * Fetches one URL into a block on a worker thread. Start first stops any earlier run; the worker
 * then gathers the answer's bytes in m_chunk, appends each full chunk to the block and, once the
 * answer is accepted, writes the rest and hashes what the block holds. The lock covers the byte
 * count and the two flags that other threads ask for, while m_chunk belongs to the worker alone as
 * long as it runs.
 */
#include "KSL/web/crDownloader.h"

#include "KSL/core/crText.h"
#include "platform/http/httpRequest.h"

#include <nettle/sha2.h>

#include <cstdio>
#include <new>

namespace KSL {

RCPtr<IDownloader> g_pCurrentDownload;

void SetCurrentDownloader(IDownloader* downloader)
{
    g_pCurrentDownload = downloader;
}

RCPtr<CDownloader> CreateDownloader(const char* url, uint32_t expectedSize, const char* userAgent, RCPtr<IBlock> block)
{
    return new (std::nothrow) CDownloader(url, expectedSize, userAgent, std::move(block));
}

CDownloader::CDownloader(const char* url, uint32_t expectedSize, const char* userAgent, RCPtr<IBlock> block)
    : m_url(url ? url : ""),
      m_userAgent(userAgent ? userAgent : ""),
      m_expectedSize(expectedSize),
      m_block(std::move(block))
{
    m_chunk.reserve(kChunkBytes);
}

CDownloader::~CDownloader()
{
    Stop();
}

void CDownloader::SetExpectedHash(const char* sha256Hex)
{
    // HashMatches builds lower-case digits and compares them exactly, so capitals must be folded
    // here.
    m_expectedHash = sha256Hex ? ToLower(sha256Hex) : "";
}

void CDownloader::Start()
{
    Stop();
    {
        ScopedLock lock(m_lock);
        m_downloaded = 0;
        m_running = true;
        m_failed = false;
    }
    if (!m_thread.Start([this] { Run(); }, "Download")) {
        ScopedLock lock(m_lock);
        m_running = false;
        m_failed = true;
    }
}

void CDownloader::Stop()
{
    m_cancel = true;
    if (m_thread.IsStarted())
        m_thread.Join();
    // Cleared only after the join, so the worker cannot miss the request. The lock is taken after
    // the join too, because Run needs it to finish.
    m_cancel = false;
    ScopedLock lock(m_lock);
    m_running = false;
    m_failed = false;
}

uint32_t CDownloader::GetDownloaded()
{
    ScopedLock lock(m_lock);
    return m_downloaded;
}

bool CDownloader::IsRunning()
{
    ScopedLock lock(m_lock);
    return m_running;
}

bool CDownloader::IsFailed()
{
    ScopedLock lock(m_lock);
    return m_failed;
}

bool CDownloader::WriteChunk()
{
    if (m_chunk.empty())
        return true;
    ScopedLock lock(m_lock);
    const uint32_t length = static_cast<uint32_t>(m_chunk.size());
    // The block's calls return null on success. The count moves on only after the write, so
    // GetDownloaded never includes bytes that are not stored.
    if (!m_block || m_block->SetSize(m_downloaded + length) || m_block->Write(m_downloaded, m_chunk.data(), length))
        return false;
    m_downloaded += length;
    m_chunk.clear();
    return true;
}

bool CDownloader::HashMatches()
{
    if (m_expectedHash.empty())
        return true;
    sha256_ctx context;
    sha256_init(&context);
    std::vector<uint8_t> buffer(kChunkBytes);
    for (uint32_t at = 0; at < m_downloaded;) {
        const uint32_t length = std::min<uint32_t>(kChunkBytes, m_downloaded - at);
        if (m_block->Read(at, buffer.data(), length))
            return false;
        sha256_update(&context, length, buffer.data());
        at += length;
    }
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&context, sizeof(digest), digest);
    char hex[2 * SHA256_DIGEST_SIZE + 1];
    for (size_t i = 0; i < sizeof(digest); ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return m_expectedHash == hex;
}

void CDownloader::Run()
{
    bool tooLarge = false, writeFailed = false;
    uint64_t received = 0;
    auto sink = [&](const uint8_t* data, size_t length) {
        received += length;
        // The total is checked before anything is kept: with 100 bytes expected, pieces of 60 and
        // 60 end the download at the second.
        if (received > m_expectedSize) {
            tooLarge = true;
            return false;
        }
        while (length > 0) {
            // With 60000 bytes held and 10000 arriving, 5536 fill the chunk, it is written, and
            // 4464 begin the next one.
            const size_t take = std::min<size_t>(length, kChunkBytes - m_chunk.size());
            m_chunk.insert(m_chunk.end(), data, data + take);
            data += take;
            length -= take;
            if (m_chunk.size() == kChunkBytes && !WriteChunk()) {
                writeFailed = true;
                return false;
            }
        }
        return true;
    };
    m_chunk.clear();
    const plat::HttpResult result =
        m_expectedSize > 0 ? plat::HttpGet(m_url, m_userAgent, sink, m_cancel)
                           : plat::HttpGet(
                                 m_url, m_userAgent, [](const uint8_t*, size_t) { return false; }, m_cancel);
    // With nothing expected, a 200 answer is the whole success.
    const bool answered =
        m_expectedSize == 0 ? result.status == 200 : result.complete && result.status == 200 && !tooLarge;
    // The order matters: the last partial chunk is written only for an accepted answer, and the
    // hash is read back from the block, so it needs that write first.
    const bool succeeded = answered && !result.cancelled && !writeFailed && WriteChunk() && HashMatches();

    ScopedLock lock(m_lock);
    if (succeeded) {
        m_failed = m_block && m_block->Flush() != nullptr;
    } else {
        // Nothing of a cut, refused or cancelled download may be taken for the file.
        if (m_block)
            m_block->SetSize(0);
        m_downloaded = 0;
        m_failed = !result.cancelled;
    }
    m_chunk.clear();
    // Changed under the same lock as m_failed, so whoever sees the download ended also sees its
    // outcome.
    m_running = false;
}

} // namespace KSL
