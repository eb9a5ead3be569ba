#pragma once
#include "KSL/core/crStrID.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// The machine that moves the game between no game, a loaded realm list, a created realm and a
// running game, and that loads and saves games.
namespace KGE {

class Realm;
struct RealmRecord;
struct SaveGameInfo;

inline constexpr char kGameStateError[] = "GameState Error";

class GameState {
public:
    enum State : int { kCreated = 0, kInitialised = 1, kRealmsLoaded = 2, kRealmCreated = 3, kRunning = 4 };

    virtual ~GameState() = default;
    virtual const char* Init();
    virtual const char* Done();
    virtual const char* LoadRealms(const char* folder);
    // Makes a list already read (a world change reads it before it lets the running realm go) the
    // game's list, of the folder given.
    void InstallRealms(const std::string& folder, std::vector<RealmRecord> realms, uint32_t defaultIndex);
    virtual const char* ClearRealms();
    // Starts the realm of the list's record: `read`, when given, is that realm's files already read
    // (KGE::ReadRealm), which the state then owns; else they are read here.
    virtual const char* CreateRealm(KSL::StrID realm, Realm* read = nullptr);
    virtual const char* LoadSessionAndSelect(const char* file);
    virtual const char* SelectDefaultRealm();
    virtual const char* DoneRealm();
    virtual const char* Run();
    virtual const char* Stop();
    // Everything of a save that can be checked without touching the running game: its header and
    // version, its realm in its world, its camera and its session's stream. Nothing is changed.
    virtual const char* CheckSave(const char* file);
    virtual const char* LoadGame(const char* file);
    // Writes the save through a temporary file that replaces the old one only once it is complete.
    virtual const char* SaveGame(const char* file);
    virtual void FillSaveHeader(SaveGameInfo& header);
    virtual bool IsCompatibleSave(const SaveGameInfo& header);

    // Read by the render thread too, while the "Lua" thread changes the world.
    int GetState() const { return m_state.load(); }
    const RealmRecord* GetSelectedRealm() const { return m_selected; }
    const std::string& GetRealmsFolder() const { return m_realmsFolder; }

private:
    struct OpenedSave;
    // Mounts the save and checks it as CheckSave does; a save that fails is unmounted again.
    const char* OpenCheckedSave(const char* file, OpenedSave& save);
    const char* WriteSave(const char* file);
    void ReleaseFailedLoad();

    std::atomic<int> m_state{kCreated};
    std::string m_realmsFolder;
    const RealmRecord* m_selected = nullptr;
};

extern GameState* g_pGameState;

} // namespace KGE
