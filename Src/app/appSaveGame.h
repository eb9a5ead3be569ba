#pragma once
#include "KGE/obj/session/objSaveVersion.h"
#include "KSL/core/crStrID.h"

#include "KR/world/cameras/krCamera.h"
#include "KR/world/cameras/krFrameController.h"
#include "KSL/data/crPersist.h"

#include <cstdint>
#include <memory>
#include <string>

// A save game is one pack file, mounted at "AppData/Save" while it is written or read: the session
// ("savegame.rlm"), the index "savegame.ini", four info texts under "info/" and "camera.bin".
namespace KGE {

// The save layout this program writes; saves of a higher number are refused.
constexpr int32_t kSaveGameVersion = kCurrentSaveVersion;

struct SaveGameInfo {
    KSL::StrID game;
    std::string version;
    int32_t sgVersion = 0;
    KSL::StrID type;
    KSL::StrID realm;
    bool autosave = false;
    std::string world;
    int32_t gtime = 0;
    std::string user;
    std::string realmText, missionText, descriptionText, commentText;
};

// The save folder: scripts save below it only (SaveGame's default folder).
constexpr char kSaveFolder[] = "AppData/";
constexpr char kSaveMount[] = "AppData/Save";
constexpr char kSaveSession[] = "AppData/Save/savegame.rlm";
constexpr char kSaveCamera[] = "AppData/Save/camera.bin";

// Mounts the save file at "AppData/Save": a fresh pack when creating, else the existing one, which
// must be larger than 1024 bytes ("Invalid Format" / "Corrupted savegame").
const char* OpenAndMountSaveFile(const char* file, bool create);
// Writes back what the mounted save holds and unmounts it; the first write error, or null.
const char* UnmountSaveFile();
// A save path named by a script, normalised in place; "Access Denied" unless it lies below the
// save folder.
const char* CheckSavePath(std::string& path);
// folder + "save%04d.sav", numbered one above the greatest "*.sav" name of the folder.
const char* GetNextSaveFileName(std::string& out, const char* folder);
// The number a save name carries at its fifth character ("save0012.sav" gives 12; C rules, so a
// name without digits there gives 0).
int SaveNumberOfName(const std::string& name);
const char* WriteSaveInfo(const SaveGameInfo& info);
const char* ReadSaveInfo(SaveGameInfo& info);
const char* SaveCamera(const char* path);
// A save's camera record, read whole before anything of the running game changes and applied once
// the rest of the save has loaded.
struct SavedCamera {
    KR::CameraFrame frame;
    std::unique_ptr<KR::FrameController> controller;
};
const char* ReadSavedCamera(const char* path, SavedCamera& out);
void ApplySavedCamera(SavedCamera& camera);

} // namespace KGE
