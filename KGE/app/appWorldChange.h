#pragma once
#include <cstdint>
#include <string>

// World changes, new realms, and the saves and loads that scripts ask for. World changes run inside
// the script call; saves and loads run at the end of the next frame's script work.
namespace KGE {

class IRealm;

namespace Game {

void ChangeWorld(const std::string& folder, const std::string& realmName);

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

// A failed world change or load leaves a fresh, empty session in place of the broken one, so that
// the threads that step the session keep a valid one.
void ReplaceGameSession();

} // namespace Game
} // namespace KGE
