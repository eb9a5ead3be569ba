#pragma once
#include "KGE/map/geMap.h"

#include <atomic>
#include <cstdint>
#include <string>

// The game session and its realm belong to the game-objects and map subsystems. Until those exist
// the frame runs over these stand-ins, which keep the clocks, the realm name and the save record
// that the frame's flows rely on.
namespace KGE {

class Realm {
public:
    explicit Realm(std::string folderName) : m_folderName(std::move(folderName)) {}
    virtual ~Realm() = default;
    const std::string& GetFolderName() const { return m_folderName; }
    // The realm's map and the renderer's terrain; none in the stand-in.
    virtual IMap* GetMap() { return nullptr; }
    virtual void* GetTerrain() { return nullptr; }
    // Set while the realm is torn down or its map rebuilt.
    std::atomic<bool> tearingDown{false};

private:
    std::string m_folderName;
};

class GameSession {
public:
    // The clocks' pause bytes and rates.
    struct TimeState {
        int32_t speed = 1000;      // per mille
        int32_t animRate = 10000;  // per 10000
        uint8_t gamePaused = 0, localPaused = 0, animPaused = 0;
    };

    virtual ~GameSession();

    virtual const char* Init() { return nullptr; }
    virtual const char* Done() { return nullptr; }
    // Takes the realm over; an error leaves it to the caller.
    virtual const char* StartRealm(Realm* realm);
    virtual const char* DoneRealm();
    // The persisted session: the stand-in keeps the realm's folder name; the scripts' block
    // follows it, as it follows the session's records.
    virtual const char* SaveGame(const char* path);
    virtual const char* LoadGame(const char* path);

    Realm* GetRealm() const { return m_realm; }
    // The realm name a loaded save named.
    const std::string& GetRealmName() const { return m_realmName; }

    uint32_t GetLastTick() const { return m_lastTick.load(); }
    void SetLastTick(uint32_t tick) { m_lastTick = tick; }
    // Plays game time up to the tick (wrapping arithmetic); the speed scales the game clock.
    virtual void Advance(uint32_t tick);
    uint32_t GetGameTime() const { return m_gameTime.load(); }

    TimeState& Time() { return m_time; }
    void SpeedUp();
    void SlowDown();
    void ToggleFastSpeed();
    void ToggleDoubleSpeed();
    void SetSpeed(int32_t perMille);

private:
    Realm* m_realm = nullptr;
    std::string m_realmName;
    std::atomic<uint32_t> m_lastTick{0};
    std::atomic<uint32_t> m_gameTime{0};
    uint64_t m_gameTimeFraction = 0;  // thousandths of a millisecond carried between advances
    TimeState m_time;
};

extern GameSession* g_pGameSession;

} // namespace KGE
