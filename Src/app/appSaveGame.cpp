/*
 * Mounts saved games as packs in the root mount table, names new ones, and reads and writes the
 * descriptive data and the camera of a save. OpenAndMountSaveFile and UnmountSaveFile share one
 * file and one pack, so at most one save is mounted at a time, and unmounting a written save
 * flushes it and tells whether that worked. Loading a camera takes two steps: ReadSavedCamera
 * fills a separate object without touching the game's camera, and ApplySavedCamera then installs
 * it under the frame lock.
 */
#include "Src/app/appSaveGame.h"

#include "Src/app/appBoot.h"
#include "Src/app/appGame.h"
#include "Src/app/appPersistFile.h"
#include "KGE/lua/luaScriptPaths.h"
#include "KR/world/cameras/krFrameController.h"
#include "KSL/core/crErrorKinds.h"
#include "KSL/core/crText.h"
#include "KSL/core/crThreadError.h"
#include "KSL/data/crIni.h"
#include "KSL/data/crPersistStream.h"
#include "KSL/fs/fsDispatchFS.h"
#include "KSL/fs/fsGlobal.h"
#include "KSL/pack/fsPack.h"

#include <algorithm>
#include <cstdlib>

namespace KGE {

namespace {

constexpr uint32_t kSmallestSave = 1024;
constexpr char kSaveIndex[] = "AppData/Save/savegame.ini";
constexpr char kSaveInfoFolder[] = "AppData/Save/info";

KSL::RCPtr<KSL::IBlock> s_saveFile;
KSL::RCPtr<KSL::IFileSystem> s_savePack;

// Paired by index with kInfoTexts: entry 1 is mission.txt here and missionText there. A further
// text needs an entry in both arrays and a higher loop limit in WriteSaveInfo and ReadSaveInfo.
const char* const kInfoFiles[] = {"AppData/Save/info/realm.txt", "AppData/Save/info/mission.txt",
                                  "AppData/Save/info/description.txt", "AppData/Save/info/comment.txt"};

std::string SaveGameInfo::*const kInfoTexts[] = {&SaveGameInfo::realmText, &SaveGameInfo::missionText,
                                                 &SaveGameInfo::descriptionText, &SaveGameInfo::commentText};

} // namespace

const char* OpenAndMountSaveFile(const char* file, bool create)
{
    UnmountSaveFile();
    const uint32_t share = KSL::FS::kShareRead | KSL::FS::kShareWrite;
    // An existing save is only read: it is mounted without write access, so reading it cannot
    // change it.
    const uint32_t mode = create ? KSL::FS::kRead | KSL::FS::kWrite | KSL::FS::kCreate | KSL::FS::kTruncate | share
                                 : KSL::FS::kRead | share;
    KSL::RCPtr<KSL::IBlock> block;
    if (const char* error = KSL::FS::Open(block, file, mode))
        return error;
    // A new file is still empty, so only an existing one is measured: 1024 bytes is refused, 1025
    // goes on to the pool.
    if (!create && block->GetSize() <= kSmallestSave)
        return KSL::Debug::SetThreadError(KSL::Error::InvalidFormat, "Corrupted savegame");
    KSL::RCPtr<KSL::IPool> pool;
    if (const char* error = create ? KSL::CreateBlockPool(pool, block) : KSL::OpenBlockPool(pool, block))
        return error;
    KSL::RCPtr<KSL::IFileSystem> pack;
    if (const char* error = KSL::CreatePackFS(pack, pool))
        return error;
    KSL::RCPtr<KSL::IDispatchFS> table = Boot::RootMountTable();
    if (!table)
        return KSL::Debug::SetThreadError(KSL::Error::PathNotFound, "no mount table for the save");
    if (const char* error = table->Mount(pack, kSaveMount))
        return error;
    // Recorded only after the mount worked. UnmountSaveFile takes a set s_saveFile to mean that
    // s_savePack is set and mounted too, so the two must change together.
    s_saveFile = block;
    s_savePack = pack;
    return nullptr;
}

const char* UnmountSaveFile()
{
    if (!s_saveFile)
        return nullptr;
    // A save is complete only when its pack and its file took every byte: the first failure is the
    // save's error.
    const char* error = s_savePack->Flush();
    if (KSL::RCPtr<KSL::IDispatchFS> table = Boot::RootMountTable())
        table->Unmount(kSaveMount);
    s_savePack = nullptr;
    // The file is flushed even when the pack's flush failed, so both references are let go in
    // either case and the next open finds no save recorded.
    const char* flushed = s_saveFile->Flush();
    s_saveFile = nullptr;
    return error ? error : flushed;
}

// "save0012.sav" gives the four characters "0012", read in base 10 as 12. A name of four
// characters or fewer, or one without digits at that place, gives 0.
int SaveNumberOfName(const std::string& name)
{
    const std::string digits = name.size() > 4 ? name.substr(4, 4) : std::string();
    return static_cast<int>(strtol(digits.c_str(), nullptr, 10));
}

const char* CheckSavePath(std::string& path)
{
    std::string normalized;
    if (const char* error = LuaCheckScriptPath(path.c_str(), normalized))
        return error;
    const size_t length = sizeof(kSaveFolder) - 1;
    // The test is made on the normalized path, and the caller's path is replaced by it only on
    // success. The folder itself, with nothing after it, is refused too.
    if (normalized.size() <= length || KSL::StrNICmp(normalized.c_str(), kSaveFolder, length) != 0)
        return KSL::Debug::SetThreadErrorF(KSL::Error::AccessDenied, "saves are written below %s only: %s", kSaveFolder,
                                           normalized.c_str());
    path = std::move(normalized);
    return nullptr;
}

const char* GetNextSaveFileName(std::string& out, const char* folder)
{
    std::vector<std::string> paths;
    if (const char* error = KSL::FS::ListFiles(folder, paths, "*.sav"))
        return error;
    if (paths.empty()) {
        // The folder is joined without a separator, so it must end in one.
        out = std::string(folder) + "save0000.sav";
        return nullptr;
    }
    // Names are compared as text, which agrees with their numbers while they are padded to four
    // digits: of save0003.sav and save0010.sav the latter wins and the result is save0011.sav.
    // Gaps are not filled.
    std::string greatest;
    for (const std::string& path : paths) {
        const std::string name = KSL::GetFileName(path.c_str());
        if (name > greatest)
            greatest = name;
    }
    out = std::string(folder) + KSL::FormatString("save%04d.sav", SaveNumberOfName(greatest) + 1);
    return nullptr;
}

const char* WriteSaveInfo(const SaveGameInfo& info)
{
    KSL::RCPtr<KSL::IIni> ini = KSL::CreateIni();
    ini->SetValue("Control", "game", info.game.c_str());
    ini->SetValue("Control", "version", info.version.c_str());
    ini->SetInt("Control", "sg_version", info.sgVersion);
    ini->SetValue("Game", "type", info.type.c_str());
    ini->SetValue("Game", "realm", info.realm.c_str());
    ini->SetInt("Game", "autosave", info.autosave ? 1 : 0);
    ini->SetValue("Game", "world", info.world.c_str());
    ini->SetInt("Info", "gtime", info.gtime);
    ini->SetValue("Info", "user", info.user.c_str());
    if (!ini->SaveToFile(kSaveIndex))
        return KSL::Debug::SetThreadError(KSL::Error::FileSystemError,
                                          "In-memory INI file creation failed - impending doom");
    if (const char* error = KSL::FS::CreatePath(kSaveInfoFolder))
        return error;
    for (int i = 0; i < 4; ++i)
        if (const char* error = KSL::FS::WriteTextFile(kInfoFiles[i], info.*kInfoTexts[i]))
            return error;
    return nullptr;
}

const char* ReadSaveInfo(SaveGameInfo& info)
{
    info = SaveGameInfo();
    KSL::RCPtr<KSL::IIni> ini = KSL::LoadIni(kSaveIndex);
    // An index that cannot be loaded is no error here: the caller gets null and the info as it was
    // just cleared.
    if (!ini)
        return nullptr;
    auto text = [&](const char* section, const char* key) {
        const char* value = ini->GetValue(section, key);
        return std::string(value ? value : "");
    };
    info.game = KSL::StrID(text("Control", "game").c_str());
    info.version = text("Control", "version");
    info.sgVersion = ini->GetInt("Control", "sg_version");
    info.type = KSL::StrID(text("Game", "type").c_str());
    info.realm = KSL::StrID(text("Game", "realm").c_str());
    info.world = text("Game", "world");
    info.gtime = ini->GetInt("Info", "gtime");
    info.user = text("Info", "user");
    for (int i = 0; i < 4; ++i)
        if (const char* error = KSL::FS::ReadTextFile(kInfoFiles[i], info.*kInfoTexts[i]))
            return error;
    return nullptr;
}

const char* SaveCamera(const char* path)
{
    Game::GameFrame* frame = Game::g_pGameFrame;
    if (!frame)
        return KSL::Debug::SetThreadError(KSL::Error::FileSystemError, "no game frame");
    KSL::RCPtr<KSL::CStreamPSWrite> stream;
    if (const char* error = OpenPersistWriter(path, stream))
        return error;
    // The frame builder moves the camera and its controller under the frame lock.
    Game::FrameLockInOrder frameLock;
    // The camera frame goes first and the controller second, the order in which ReadSavedCamera
    // takes them back.
    if (const char* error = frame->cameraFrame.Persist(*stream))
        return error;
    KR::FrameController* controller = frame->controller;
    if (const char* error = KSL::PersistFrameControllerPtr(*stream, controller))
        return error;
    return stream->Close();
}

const char* ReadSavedCamera(const char* path, SavedCamera& out)
{
    if (!Game::g_pGameFrame)
        return KSL::Debug::SetThreadError(KSL::Error::FileSystemError, "no game frame");
    KSL::RCPtr<KSL::CStreamPSRead> stream;
    if (const char* error = OpenPersistReader(path, stream))
        return error;
    if (const char* error = out.frame.Persist(*stream))
        return error;
    KR::FrameController* controller = nullptr;
    const char* error = KSL::PersistFrameControllerPtr(*stream, controller);
    // Handed over before the error is returned, so a controller made by a read that failed still
    // has an owner.
    out.controller.reset(controller);
    return error;
}

// Uses the object up: its controller passes to the game frame, so applying it again would restore
// only the camera frame.
void ApplySavedCamera(SavedCamera& camera)
{
    Game::GameFrame* frame = Game::g_pGameFrame;
    if (!frame)
        return;
    camera.frame.ClearPosition();
    // Held over both changes, so that no frame is built with the new camera and the old
    // controller. SetFrameController takes this lock again, so it must stay re-entrant.
    Game::FrameLockInOrder frameLock;
    frame->cameraFrame = camera.frame;
    // A file without a controller keeps the current one.
    if (camera.controller)
        Game::SetFrameController(camera.controller.release());
}

} // namespace KGE
