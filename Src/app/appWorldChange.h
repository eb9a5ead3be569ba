#pragma once
#include <cstdint>
#include <string>

// World changes, new realms, and the saves and loads that scripts ask for. World changes run inside
// the script call where the caller can wait for the render thread; saves and loads run at the end of
// the next frame's script work.
namespace KGE {

class IRealm;

namespace Game {

// Empty when the realm runs; else why not. A realm list that does not read or name the realm, or a
// realm whose files do not read, is refused before the running realm is touched; a realm that fails
// to start after that gives way to the running one, started again.
std::string ChangeWorld(const std::string& folder, const std::string& realmName);

// The script function EngineChangeWorld: the change runs at once on the "Lua" thread, and on the
// render thread while no worker thread runs and the game state is initialised (it then carries out
// its own part). Any other caller cannot wait for the render thread: the boot's scripts run before
// the game state and the render loop exist, and the render thread cannot wait for itself inside a
// frame. Their change is carried out at the end of the "Lua" thread's next frame's script work; a
// later request replaces an earlier one that has not run yet.
// Empty unless a change carried out at once failed: then why.
std::string RequestWorldChange(const std::string& folder, const std::string& realmName);
bool IsWorldChangePending();
void RunPendingWorldChange();
// A change still waiting when the game ends is not carried out: the realm read for it is let go
// while the program's parts it was read with still exist.
void DropPendingWorldChange();

struct NewRealmRequest {
    std::string folder, realm, textA, textB;
    int32_t x = 0, y = 0, z = 0;
    int32_t baseHeight = 0;
    int32_t fill = 0;
};
// Recorded for the render thread, which carries it out once.
void RequestNewRealm(const NewRealmRequest& request);
bool IsNewRealmRequested();
void CreateNewRealm(IRealm& realm);
// Terrain points per axis for a map size: the length in 200-unit cells rounded up to a multiple of
// 16, plus 1.
int32_t NewRealmTerrainPoints(int32_t size);

void SetPendingSave(const std::string& path);
void SetPendingLoad(const std::string& name);
bool IsSaving();
bool IsLoading();
// The error of the last pending save or load carried out, or null.
const char* GetLastSaveError();
void RunPendingSave();
void RunPendingLoad();

// A world change or load whose stop of the running realm failed leaves a fresh, empty session in
// place of the broken one, so that the threads that step the session keep a valid one.
void ReplaceGameSession();

} // namespace Game
} // namespace KGE
