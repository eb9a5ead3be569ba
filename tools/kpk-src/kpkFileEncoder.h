#pragma once
// The files of a new pack are read and encoded on worker threads, ahead of the one thread that
// stores them in the pack in the tree's order, so that a pack's bytes do not depend on how many
// threads made it; files stored as they are, without a codec, are read by that thread itself.
// Workers run ahead by a bounded number of files and bytes; a file's size is learnt when a worker
// opens it.
#include "kpkCodec.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kpk {

class FileEncoder {
public:
    // Starts on `sources` (files on the disk, in the order they will be taken); a null codec stores
    // the files' bytes as they are.
    FileEncoder(std::vector<std::string> sources, CodecBlockCreator codec);
    ~FileEncoder();

    // Waits for the next file in order and hands out its stored form, or why it has none.
    bool TakeNext(KSL::RCPtr<KSL::IBlock>& stored, std::string& error);

private:
    struct Result {
        bool done = false;
        bool ok = false;
        uint64_t bytes = 0; // of the file on the disk
        KSL::RCPtr<KSL::IBlock> stored;
        std::string error;
    };

    void Work();
    // The first file no worker has claimed.
    size_t NextToStart() const;
    bool MayStart() const;
    // Claims the next batch of files [first, end), the files given back first.
    void Claim(size_t& first, size_t& end);
    void GiveBack(size_t first, size_t end);
    bool Encode(const std::string& source, Result& result) const;
    bool Encode(const std::string& source, int fd, Result& result) const;

    const std::vector<std::string> m_sources;
    const CodecBlockCreator m_codec;
    std::vector<Result> m_results;
    size_t m_nextToStart = 0; // the files from here on are not claimed
    // Files a worker claimed but left to others, as [first, end) ranges from the highest down.
    std::vector<std::pair<size_t, size_t>> m_givenBack;
    size_t m_nextToTake = 0;
    uint64_t m_bytesAhead = 0; // of the files read and not taken yet
    bool m_stopping = false;
    std::mutex m_lock;
    std::condition_variable m_mayStart; // for the workers
    std::condition_variable m_finished; // for the taker
    std::vector<std::thread> m_workers;
};

} // namespace kpk
