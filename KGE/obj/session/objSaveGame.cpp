// The save file of a session: one zlib-paged persistence stream holding the clocks, the random
// generator, the handle tables, the application's data, the realm with everything in it, and the
// scripts' block.
#include "KGE/lua/persist/luaSaveGame.h"
#include "KGE/obj/session/objGameSession.h"
#include "KGE/obj/handles/objHandleManager.h"
#include "KGE/obj/session/objPersistFields.h"
#include "KGE/obj/realm/objRealm.h"
#include "KGE/obj/realm/objRoadSystem.h"
#include "KSL/codec/fsZlibBlock.h"
#include "KSL/core/crDebug.h"
#include "KSL/core/crErrorKinds.h"
#include "KSL/core/crThreadError.h"
#include "KSL/data/crPersistStream.h"
#include "KSL/data/crReplaceFile.h"
#include "KSL/fs/fsBlockStream.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/fs/fsMemBlock.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace KGE {

namespace {

AppDataPersister s_appData = nullptr;

const char* SessionError(const char* detail)
{
    return KSL::Debug::SetThreadError(KSL::Error::PersistError, detail);
}

// The session's stream of a save file, the file read whole into memory first.
const char* OpenSessionStream(const char* path, KSL::RCPtr<KSL::IBlock>& compressed)
{
    KSL::RCPtr<KSL::IBlock> file;
    if (const char* error =
            KSL::FS::Open(file, path, KSL::FS::kRead | KSL::FS::kWrite | KSL::FS::kShareRead | KSL::FS::kShareWrite))
        return error;
    KSL::RCPtr<KSL::IBlock> memory;
    KSL::CreateMemBlock(memory, 65536);
    if (!memory)
        return KSL::Error::AllocationError;
    if (const char* error = KSL::CopyBlock(file, memory))
        return error;
    return KSL::OpenZlibBlock(compressed, memory);
}

} // namespace

const char* GameSession::CheckSaveFile(const char* path)
{
    KSL::RCPtr<KSL::IBlock> compressed;
    if (const char* error = OpenSessionStream(path, compressed))
        return error;
    // Every page is decoded, so that each page's own checksum is checked.
    std::vector<uint8_t> page(65536);
    const uint32_t size = compressed->GetSize();
    for (uint32_t offset = 0; offset < size;) {
        const uint32_t length = std::min<uint32_t>(uint32_t(page.size()), size - offset);
        if (const char* error = compressed->Read(offset, page.data(), length))
            return error;
        offset += length;
    }
    return nullptr;
}

void SetAppDataPersister(AppDataPersister persister)
{
    s_appData = persister;
}

const char* GameSession::Persist(KSL::IPersistStream* stream)
{
    PersistFields f(stream);
    int32_t gameTime = m_time.gameTime, localTime = m_time.localTime, animTime = m_time.animTime;
    bool paused = m_time.gamePaused != 0;
    f.Int(gameTime).Int(m_time.speed).Bool(paused).Int(localTime).Int(animTime).Int(m_time.animRate);
    if (!f.IsWriting() && !f.Failed()) {
        m_time.gameTime = gameTime;
        m_time.localTime = localTime;
        m_time.animTime = animTime;
        m_time.gamePaused = paused ? 1 : 0;
        m_time.speed = std::clamp(m_time.speed, 100, 100000);
        m_time.animRate = std::clamp(m_time.animRate, 1, 1000000000);
    }
    f.Step([&] { return m_random->Persist(stream); });
    f.Step([&] { return g_pHandleManager ? g_pHandleManager->Persist(stream) : SessionError("no handle manager"); });
    f.Step([&] { return s_appData ? s_appData(stream) : nullptr; });
    f.Step([&] { return PersistRealm(stream); });
    return f.Error();
}

const char* GameSession::PersistRealm(KSL::IPersistStream* stream)
{
    KSL::IPersistent* object = m_realm;
    const char* error = stream->PersistPtr(&object);
    if (stream->IsWriting() || error)
        return error; // a realm that failed to read stays the stream's, which deletes it
    std::unique_ptr<KSL::IPersistent> owned(object && stream->ClaimObject(object) ? object : nullptr);
    auto* realm = dynamic_cast<IRealm*>(owned.get());
    // A save without a realm would leave the session with objects of no realm.
    if (!realm)
        return SessionError("the save game holds no realm");
    owned.release();
    m_realm = realm;
    return nullptr;
}

const char* GameSession::SaveGame(const char* path)
{
    KSL::RCPtr<KSL::IBlock> memory, compressed;
    KSL::CreateMemBlock(memory, 65536);
    if (!memory)
        return KSL::Error::AllocationError;
    if (const char* error = KSL::CreateZlibBlock(compressed, memory))
        return error;
    KSL::RCPtr<KSL::IWriteStream> writer;
    KSL::CreateWriteBlockStream(writer, compressed);
    if (!writer)
        return KSL::Error::AllocationError;
    KSL::RCPtr<KSL::CStreamPSWrite> stream(new KSL::CStreamPSWrite(writer));
    if (const char* error = Persist(stream.Get()))
        return error;
    if (const char* error = LuaSaveGameData(stream.Get())) {
        KSL_PRINTF(KSL::g_catDebug, "Save game failed, error is %s, stream size is %u\n", error, compressed->GetSize());
        return error;
    }
    if (const char* error = stream->Close())
        return error;
    const uint32_t streamSize = compressed->GetSize();
    stream = nullptr;
    writer = nullptr;
    if (const char* error = compressed->Flush())
        return error;
    compressed = nullptr;
    const auto* bytes = static_cast<const char*>(memory->GetMemory());
    if (const char* error = KSL::ReplaceFile(path, std::string_view(bytes ? bytes : "", memory->GetSize())))
        return error;
    // Said only once the file holds the save.
    KSL_PRINTF(KSL::g_catDebug, "Save game succeeded, stream size is %u, compressed size is %u\n", streamSize,
               memory->GetSize());
    return nullptr;
}

const char* GameSession::LoadGame(const char* path)
{
    // The old realm goes first: its objects give their handles back before the tables are reset,
    // so no slot is freed twice later.
    ReleaseRealm();
    if (g_pHandleManager) {
        g_pHandleManager->ReportUsage();
        g_pHandleManager->Reset();
    }
    ResetAnimTime();
    ResetLocalTime();
    ResetGameTime();
    KSL::RCPtr<KSL::IBlock> compressed;
    if (const char* error = OpenSessionStream(path, compressed))
        return error;
    KSL::RCPtr<KSL::IPersistStream> stream;
    KSL::CreatePersistStream(&stream, compressed, KSL::kPersistRead);
    if (!stream)
        return KSL::Error::AllocationError;
    if (const char* error = Persist(stream.Get()))
        return error;
    if (const char* error = LuaLoadGameData(stream.Get()))
        return error;
    // The roads are shaped again from their splines, which the scripts' data brought back.
    if (IRoadSystem* roads = m_realm ? m_realm->GetRoadSystem() : nullptr)
        roads->Update();
    return nullptr;
}

} // namespace KGE
