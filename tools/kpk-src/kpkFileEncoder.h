#pragma once
// The files of a new pack are read and encoded on worker threads, ahead of the one thread that
// stores them in the pack in the tree's order, so that a pack's bytes do not depend on how many
// threads made it. Workers run ahead by a bounded number of files and bytes.
#include "kpkCodec.h"

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kpk {

class FileEncoder {
public:
    // Starts on `sources` (files on the disk, in the order they will be taken); a null codec stores
    // the files' bytes as they are.
    FileEncoder(std::vector<std::filesystem::path> sources, CodecBlockCreator codec);
    ~FileEncoder();

    // Waits for the next file in order and hands out its stored form, or why it has none.
    bool TakeNext(KSL::RCPtr<KSL::IBlock>& stored, std::string& error);

private:
    struct Result {
        bool done = false;
        bool ok = false;
        KSL::RCPtr<KSL::IBlock> stored;
        std::string error;
    };

    void Work();
    bool MayStart() const;
    bool Encode(const std::filesystem::path& source, KSL::RCPtr<KSL::IBlock>& stored, std::string& error) const;

    const std::vector<std::filesystem::path> m_sources;
    const CodecBlockCreator m_codec;
    std::vector<uint64_t> m_sizes;
    std::vector<Result> m_results;
    size_t m_nextToStart = 0;
    size_t m_nextToTake = 0;
    uint64_t m_bytesAhead = 0; // of the files started and not taken yet
    bool m_stopping = false;
    std::mutex m_lock;
    std::condition_variable m_mayStart; // for the workers
    std::condition_variable m_finished; // for the taker
    std::vector<std::thread> m_workers;
};

} // namespace kpk
