/*
 * Holds the running session: it owns the current realm, saves and loads the realm name with the
 * scripts' data, and turns real ticks into game time. Errors come back as text, with null meaning
 * success.
 */
#include "KGE/app/appGameSession.h"

#include "KGE/app/appPersistFile.h"
#include "KGE/lua/persist/luaSaveGame.h"
#include "KSL/core/crThreadError.h"
#include "KSL/data/crPersistStream.h"
#include "KSL/data/crPersistText.h"

#include <algorithm>

namespace KGE {

namespace {
constexpr char kSessionError[] = "Session Error";
}

GameSession* g_pGameSession = nullptr;

GameSession::~GameSession()
{
    delete m_realm;
}

const char* GameSession::StartRealm(Realm* realm)
{
    // Tested before the old realm is deleted, so a refused call leaves the current one running.
    if (!realm)
        return KSL::Debug::SetThreadError(kSessionError, "no realm to start");
    delete m_realm;
    m_realm = realm;
    m_realmName = realm->GetFolderName();
    return nullptr;
}

const char* GameSession::DoneRealm()
{
    // Set before the delete so that code checking the flag sees the teardown coming. The realm
    // name is kept.
    if (m_realm)
        m_realm->tearingDown = true;
    delete m_realm;
    m_realm = nullptr;
    return nullptr;
}

const char* GameSession::SaveGame(const char* path)
{
    KSL::RCPtr<KSL::CStreamPSWrite> stream;
    if (const char* error = OpenPersistWriter(path, stream))
        return error;
    std::string realmName = m_realmName;
    if (const char* error = KSL::PersistStdString(stream.Get(), &realmName))
        return error;
    // The name goes first and the script data second; LoadGame reads them in the same order.
    if (const char* error = LuaSaveGameData(stream.Get()))
        return error;
    return stream->Close();
}

const char* GameSession::LoadGame(const char* path)
{
    KSL::RCPtr<KSL::CStreamPSRead> stream;
    if (const char* error = OpenPersistReader(path, stream))
        return error;
    std::string realmName;
    if (const char* error = KSL::PersistStdString(stream.Get(), &realmName))
        return error;
    if (const char* error = LuaLoadGameData(stream.Get()))
        return error;
    // Taken over only after both reads succeed, so a failed load keeps the previous name.
    m_realmName = realmName;
    return nullptr;
}

void GameSession::Advance(uint32_t tick)
{
    // The signed difference survives the tick's wrap: from 0xFFFFFFFB to 5 gives 10. The last tick
    // moves even while paused, so the paused span is not played later.
    const int32_t step = static_cast<int32_t>(tick - m_lastTick.load());
    m_lastTick = tick;
    if (step <= 0 || m_time.gamePaused)
        return;
    // At speed 1200 a step of 7 ms adds 8400: 8 ms are played and 400 is carried to the next call.
    m_gameTimeFraction += static_cast<uint64_t>(step) * static_cast<uint64_t>(m_time.speed);
    m_gameTime += static_cast<uint32_t>(m_gameTimeFraction / 1000);
    m_gameTimeFraction %= 1000;
}

void GameSession::SetSpeed(int32_t perMille)
{
    m_time.speed = std::clamp(perMille, 100, 100000);
}

void GameSession::SpeedUp() { SetSpeed(static_cast<int32_t>(m_time.speed * 1.2)); }
void GameSession::SlowDown() { SetSpeed(static_cast<int32_t>(m_time.speed * 0.8)); }
// Any speed other than 10000 jumps to 10000, so going from 3000 and toggling twice ends at 1000.
void GameSession::ToggleFastSpeed() { m_time.speed = m_time.speed == 10000 ? 1000 : 10000; }
void GameSession::ToggleDoubleSpeed() { m_time.speed = m_time.speed == 3000 ? 1000 : 3000; }

} // namespace KGE
