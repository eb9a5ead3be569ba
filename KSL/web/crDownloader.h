#pragma once
#include "KSL/core/crRefCounted.h"
#include "KSL/core/crSync.h"
#include "KSL/fs/fsInterfaces.h"
#include "platform/sys/sysThread.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace KSL {

// One file fetched over HTTP into a block on a thread of its own.
class IDownloader : public virtual IRefCounted {
public:
    virtual void Start() = 0;
    virtual void Stop() = 0;
    // Bytes written into the block so far.
    virtual uint32_t GetDownloaded() = 0;
    virtual bool IsRunning() = 0;
    virtual bool IsFailed() = 0;
    virtual RCPtr<IBlock> GetBlock() = 0;
};

// Reads at most the expected size. The download succeeds only when the server's whole answer (a
// 200) arrived, it is no larger than the expected size and, when a hash was given, the bytes have
// that hash; otherwise, and when it is stopped, the block is emptied so that no partial file is
// ever installed.
class CDownloader : public IDownloader, public CRefCounted {
public:
    static constexpr uint32_t kChunkBytes = 65536;

    CDownloader(const char* url, uint32_t expectedSize, const char* userAgent, RCPtr<IBlock> block);
    ~CDownloader() override;

    // The SHA-256 the file must have, as 64 hexadecimal digits; empty for none. Before Start.
    void SetExpectedHash(const char* sha256Hex);

    void Start() override;
    // Cancels a running download and waits for its thread; running and failed are cleared.
    void Stop() override;
    uint32_t GetDownloaded() override;
    bool IsRunning() override;
    bool IsFailed() override;
    RCPtr<IBlock> GetBlock() override { return m_block; }

private:
    void Run();
    // Writes the gathered chunk at the end of the block; false when the block refuses it.
    bool WriteChunk();
    bool HashMatches();

    std::string m_url;
    std::string m_userAgent;
    std::string m_expectedHash;
    uint32_t m_expectedSize;
    RCPtr<IBlock> m_block;
    plat::Thread m_thread;
    std::atomic<bool> m_cancel{false};
    CriticalSection m_lock;
    std::vector<uint8_t> m_chunk;
    uint32_t m_downloaded = 0;
    bool m_running = false;
    bool m_failed = false;
};

// Null only when allocation fails; null texts count as "".
RCPtr<CDownloader> CreateDownloader(const char* url, uint32_t expectedSize, const char* userAgent, RCPtr<IBlock> block);

// The one download the scripts follow.
extern RCPtr<IDownloader> g_pCurrentDownload;
void SetCurrentDownloader(IDownloader* downloader);

} // namespace KSL
