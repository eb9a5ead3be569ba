/*
 * Builds the set of callbacks through which the sound back ends of the platform layer reach the
 * engine: opening a sound file, routing the channels and logging. A file is handed over as an
 * object that reads from an engine file block. The routes are copied under the sound lock, so they
 * do not follow a later reload.
 */
#include "KSL/snd/crSoundHost.h"

#include "KSL/core/crDebug.h"
#include "KSL/core/crText.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/snd/crSoundSystem.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace KSL {

namespace {

class BlockBytes : public plat::SoundFileBytes {
public:
    explicit BlockBytes(RCPtr<IBlock> block) : m_block(std::move(block)) {}
    uint32_t GetSize() override { return m_block->GetSize(); }
    bool Read(uint32_t offset, void* buffer, uint32_t length) override
    {
        // The file system reports an error as text, so null means success.
        return m_block->Read(offset, buffer, length) == nullptr;
    }

private:
    RCPtr<IBlock> m_block;
};

std::string ResolveName(const char* name)
{
    if (FS::Exists(name))
        return name;
    // The base keeps the dot: a missing "boom.mp3" becomes "boom.ogg" if that exists, else
    // "boom.wav", which may itself be missing and then fails to open.
    const char* dot = std::strrchr(name, '.');
    const std::string base = dot ? std::string(name, dot + 1) : std::string(name);
    const std::string ogg = base + "ogg";
    return FS::Exists(ogg.c_str()) ? ogg : base + "wav";
}

std::unique_ptr<plat::SoundFileBytes> OpenSoundFile(const char* name)
{
    RCPtr<IBlock> block;
    if (FS::Open(block, ResolveName(name).c_str(), FS::kRead | FS::kShareRead))
        return nullptr;
    return std::make_unique<BlockBytes>(std::move(block));
}

std::vector<plat::SoundChannelRoute> RouteChannels()
{
    std::vector<plat::SoundChannelRoute> routes;
    ScopedLock lock(g_SoundLock);
    if (!g_pSoundSystem)
        return routes;
    for (const auto& [id, type] : g_pSoundSystem->GetTypes()) {
        // The list only grows, since types need not come in channel order: after a type on
        // channels 4 and 5, one on 0 to 3 must not cut it back.
        routes.resize(std::max(routes.size(), static_cast<size_t>(type.first + type.count)));
        const bool music = StrNICmp(id.c_str(), "Music", 6) == 0;
        for (int channel = type.first; channel < type.first + type.count; ++channel)
            routes[channel] = {type.reverb, type.compressor, music};
    }
    return routes;
}

void LogSound(const char* text)
{
    KSL_PRINTF(g_catSnd, "%s", text);
}

void LogSoundError(const char* text)
{
    KSL_ERROR(g_catSnd, "%s", text);
}

} // namespace

plat::SoundHost SoundBackEndHost()
{
    return {OpenSoundFile, RouteChannels, LogSound, LogSoundError};
}

} // namespace KSL
