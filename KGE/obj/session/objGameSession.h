#pragma once
// The engine's one game session: the clocks of the running game, the game speed and pause switches,
// the current realm and the session's own random generator. The session schedules nothing itself:
// each step hands it the system tick, and the scripts' "AdvanceRealTime" and "AdvanceGameTime"
// decide through setters how far the clocks really move. Render threads read single clock fields
// without a lock.
#include "KSL/math/crRandom.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace KSL {
class IPersistStream;
}

namespace KGE {

class IRealm;

class GameSession {
public:
    struct TimeState {
        std::atomic<uint32_t> lastTick{0};
        std::atomic<int32_t> gameTime{0};
        std::atomic<int32_t> realTime{0};
        std::atomic<int32_t> animTime{0};
        std::atomic<int32_t> localTime{0};
        int32_t speed = 1000;      // per mille of real time, 100..100000
        int32_t gameRemainder = 0; // speed-milliseconds carried into the next step
        int32_t animRate = 10000;  // per 10000 of real time, 1..1000000000
        int32_t animRemainder = 0;
        uint8_t gamePaused = 0, localPaused = 0, animPaused = 0;
    };

    GameSession();
    virtual ~GameSession();
    GameSession(const GameSession&) = delete;
    GameSession& operator=(const GameSession&) = delete;

    virtual bool Init() { return true; }
    // Releases the realm.
    virtual bool Done() { return ReleaseRealm(); }
    // Takes the realm and resets the clocks; the real time starts at the scripts' "RealTime".
    virtual bool StartRealm(IRealm* realm);
    // Deletes the current realm (its map deletes its objects).
    virtual bool ReleaseRealm();
    virtual void Advance(uint32_t tick);
    virtual void SetLastTick(uint32_t tick) { m_time.lastTick = tick; }
    virtual void SpeedUp();
    virtual void SlowDown();
    virtual void ToggleFastSpeed();
    virtual void ToggleDoubleSpeed();
    virtual void ResetGameTime() { m_time.gameTime = 0; }
    virtual void ResetLocalTime() { m_time.localTime = 0; }
    virtual void ResetAnimTime() { m_time.animTime = 0; }
    // The clocks, the random generator, the handle tables, the application's data and the realm.
    virtual const char* Persist(KSL::IPersistStream* stream);
    // The realm reference alone; reading a null reference fails (the session keeps no realm then).
    virtual const char* PersistRealm(KSL::IPersistStream* stream);

    // The save file: one zlib-paged persistence stream of Persist and the scripts' block. Written
    // whole in memory first and put in place of the old file only when complete.
    const char* SaveGame(const char* path);
    // Releases the current realm (so its objects give their handles back), resets the handle
    // tables and the clocks, then reads the file.
    const char* LoadGame(const char* path);
    // Reads a save file whole without touching the session: whether it decodes, every page's
    // checksum included.
    static const char* CheckSaveFile(const char* path);

    IRealm* GetRealm() const { return m_realm; }
    // The realm's folder, or "" without a realm.
    std::string GetRealmName() const;

    uint32_t GetLastTick() const { return m_time.lastTick; }
    int32_t GetGameTime() const { return m_time.gameTime; }
    int32_t GetRealTime() const { return m_time.realTime; }
    int32_t GetAnimTime() const { return m_time.animTime; }
    int32_t GetLocalTime() const { return m_time.localTime; }
    TimeState& Time() { return m_time; }
    void SetSpeed(int32_t perMille);
    void SetAnimRate(int32_t rate);
    KSL::IRandomGenerator& Random() { return *m_random; }

private:
    TimeState m_time;
    IRealm* m_realm = nullptr;
    std::unique_ptr<KSL::RandomGenMercenneTwister> m_random;
};

extern GameSession* g_pGameSession;

// The application's own data in a save game (between the handles and the realm); the application
// installs its hook at start. Without one nothing is stored.
using AppDataPersister = const char* (*)(KSL::IPersistStream* stream);
void SetAppDataPersister(AppDataPersister persister);

} // namespace KGE
