/*
 * Moves the game through its stages, from a realm list to a created realm to a running one, and
 * saves and loads games across them. The stage operations return null on success and an error text
 * on failure, and set m_state as their last step. LoadGame checks the whole save into an
 * OpenedSave before it replaces the list and the session, then joins the normal path through Run.
 * SaveGame writes a temporary file and moves it into place. m_selected points into the browser's
 * list, so code that replaces or clears that list must reset it as well.
 */
#include "Src/app/appGameState.h"

#include "Src/app/appBoot.h"
#include "Src/app/appGame.h"
#include "Src/app/appGameApp.h"
#include "Src/app/appRenderEngine.h"
#include "KGE/map/realms/geRealm.h"
#include "KGE/obj/session/objGameSession.h"
#include "KGE/map/realms/geRealmsBrowser.h"
#include "Src/app/appSaveGame.h"
#include "Src/app/appSaveTemporaries.h"
#include "EDIT/core/edEditor.h"
#include "KGE/obj/handles/objHandleManager.h"
#include "KGE/obj/session/objSaveVersion.h"
#include "KGE/sound/geWorldSound.h"
#include "KSL/core/crDebug.h"
#include "KSL/core/crThreadError.h"
#include "KSL/data/crRegistry.h"
#include "KSL/data/crReplaceFile.h"
#include "KSL/fs/fsGlobal.h"
#include "platform/sys/sysClock.h"

#include <algorithm>
#include <vector>

namespace KGE {

GameState* g_pGameState = nullptr;

namespace {

// Records the detail as the thread's error under kGameStateError and passes the resulting text on,
// so a failing step can report and return in one statement.
const char* Fail(const char* detail)
{
    return KSL::Debug::SetThreadError(kGameStateError, detail);
}

const char* const kInvalidSave = "IsValidSavegame";

} // namespace

const char* GameState::Init()
{
    // The session must exist before the state is initialised; on either failure m_state keeps its
    // old value.
    if (!g_pGameSession)
        return Fail("g_pGameSession is a nil");
    if (!g_pGameSession->Init())
        return Fail("g_pGameSession->Init <>");
    m_state = kInitialised;
    return nullptr;
}

const char* GameState::Done()
{
    if (g_pGameSession && !g_pGameSession->Done())
        return Fail("g_pGameSession->Done <>");
    return nullptr;
}

const char* GameState::LoadRealms(const char* folder)
{
    // A list that does not read leaves the current one, and the realm selected in it, as they are.
    std::vector<RealmRecord> realms;
    uint32_t defaultIndex = 0;
    // The file name is appended directly, so the folder must end in a separator: "Worlds/A/" gives
    // "Worlds/A/realms.xml".
    if (!RealmsBrowser::Load((std::string(folder) + "realms.xml").c_str(), realms, defaultIndex))
        return Fail("RealmsBrowser::LoadFile <>");
    InstallRealms(folder, std::move(realms), defaultIndex);
    return nullptr;
}

void GameState::InstallRealms(const std::string& folder, std::vector<RealmRecord> realms, uint32_t defaultIndex)
{
    // The selection pointed into the list being replaced; the caller selects in the new one.
    m_selected = nullptr;
    RealmsBrowser::Replace(std::move(realms), defaultIndex);
    m_realmsFolder = folder;
    m_state = kRealmsLoaded;
}

const char* GameState::ClearRealms()
{
    RealmsBrowser::Clear();
    m_realmsFolder.clear();
    m_selected = nullptr;
    m_state = kInitialised;
    return nullptr;
}

const char* GameState::CreateRealm(KSL::StrID realm, Realm* read)
{
    const RealmRecord* record = RealmsBrowser::FindRealm(realm);
    // The caller has already given `read` up, so an unknown realm name must free it here or it
    // would leak.
    if (!record) {
        delete read;
        return Fail("RealmsBrowser::FindRealm <>");
    }
    m_selected = record;
    // A realm whose folder does not load is not created: the game state stays without one.
    const char* error = nullptr;
    Realm* created = read;
    // A realm read beforehand still needs preparing. The application's CreateRealm reads and
    // prepares in one go, and is virtual so that a game can supply its own realm.
    if (created)
        PrepareRealm(*created);
    else
        created = g_pApp ? g_pApp->CreateRealm(record->dir.c_str()) : KGE::CreateRealm(record->dir, error);
    // Deleting null does nothing, so one branch serves both a failed load and a missing session.
    // Once StartRealm has been called, this method no longer deletes the realm.
    if (!created || !g_pGameSession) {
        delete created;
        return Fail("g_pApp->CreateRealm <>");
    }
    g_pGameSession->StartRealm(created);
    m_state = kRealmCreated;
    return nullptr;
}

const char* GameState::LoadSessionAndSelect(const char* file)
{
    if (const char* error = g_pGameSession->LoadGame(file))
        return error;
    // The session names its realm by folder; the records are matched on their folder, not their name.
    m_selected = nullptr;
    for (const RealmRecord& record : RealmsBrowser::Get())
        if (record.dir == g_pGameSession->GetRealmName()) {
            m_selected = &record;
            break;
        }
    // A session whose folder matches none of the records leaves the selection null and the state
    // unchanged.
    if (!m_selected)
        return Fail("<>");
    m_state = kRealmCreated;
    return nullptr;
}

const char* GameState::SelectDefaultRealm()
{
    const RealmRecord* record = RealmsBrowser::GetDefault();
    if (!record)
        return Fail("Default realm not found");
    return CreateRealm(record->name);
}

const char* GameState::DoneRealm()
{
    // The realm's own sounds end with it; the game state's end of a realm also ends its music.
    if (g_pWorldSound) {
        g_pWorldSound->StopAllButMusic();
        g_pWorldSound->StopMusic();
    }
    // Run gave the cursor this realm, so the cursor lets go of it before the session releases it.
    Game::ClearCursorRealm();
    if (g_pGameSession && !g_pGameSession->ReleaseRealm())
        return Fail("g_pGameSession->DoneRealm()");
    m_selected = nullptr;
    m_state = kRealmsLoaded;
    return nullptr;
}

const char* GameState::Run()
{
    if (g_pGameSession) {
        // The editor, the renderer and the cursor receive the realm here and not in CreateRealm,
        // so a loaded game, which bypasses CreateRealm, is wired up in the same way. The editor
        // and the cursor state are optional.
        if (auto* realm = static_cast<Realm*>(g_pGameSession->GetRealm())) {
            Game::GameFrame* frame = Game::g_pGameFrame;
            if (frame && frame->editor)
                frame->editor->SetRealm(realm);
            Game::RequestRealmInstall(realm->GetMap(), realm->GetTerrain());
            if (frame && frame->cursorState)
                Renderer().SetCursorRealm(*frame->cursorState, realm, realm->GetTerrain());
        }
        // Time spent loading must not be played. LuaClockPass measures its lag from this tick, so
        // after a load of 700 ms it would otherwise catch up in steps of 50 ms.
        g_pGameSession->SetLastTick(plat::TickCount());
    }
    m_state = kRunning;
    return nullptr;
}

const char* GameState::Stop()
{
    // The realm stays created, so Run can start it again; DoneRealm is what releases it.
    Renderer().ResetParticleInstances();
    m_state = kRealmCreated;
    return nullptr;
}

void GameState::FillSaveHeader(SaveGameInfo& header)
{
    header = SaveGameInfo();
    header.game = KSL::StrID(KSL::GetAppName().c_str());
    header.version = Boot::GetVersionText();
    header.sgVersion = kSaveGameVersion;
    // Loading or checking a save sets this global to that file's layout, so it has to be put back
    // to the current one before a session is written.
    g_SaveVersion = kSaveGameVersion;
    header.type = KSL::g_EmptyStrID;
    header.realm = m_selected ? m_selected->name : KSL::g_EmptyStrID;
    header.world = m_realmsFolder;
    header.realmText = m_selected ? m_selected->desc : std::string();
}

bool GameState::IsCompatibleSave(const SaveGameInfo& header)
{
    if (header.game != KSL::StrID(KSL::GetAppName().c_str()) || header.realm == KSL::g_EmptyStrID ||
        header.world.empty())
        return false;
    // A save of a newer layout cannot be read by this program.
    if (header.sgVersion > kSaveGameVersion)
        return false;
    // A different version text is only logged; the layout number tested above decides whether the
    // save is accepted.
    const std::string version = Boot::GetVersionText();
    if (header.version != version)
        KSL_PRINTF(KSL::g_catDebug, "Checking game from different game version: %s\n", header.version.c_str());
    return true;
}

void GameState::ReleaseFailedLoad()
{
    ClearRealms();
    DoneRealm();
    // What the broken save bound is released with its realm; the tables start afresh.
    if (g_pHandleManager)
        g_pHandleManager->Reset();
}

// A save read as far as it can be without touching the running game, still mounted.
struct GameState::OpenedSave {
    SaveGameInfo header;
    // LoadGame moves this list into the browser, so it must not be used after that.
    std::vector<RealmRecord> realms;
    uint32_t defaultIndex = 0;
    SavedCamera camera;
};

const char* GameState::OpenCheckedSave(const char* file, OpenedSave& save)
{
    if (const char* error = OpenAndMountSaveFile(file, false))
        return error;
    // From here on the save is mounted, so each failure goes through this helper, which unmounts
    // it before handing the error back.
    const auto failed = [](const char* error) {
        UnmountSaveFile();
        return error;
    };
    if (const char* error = ReadSaveInfo(save.header))
        return failed(error);
    // Set before the session's stream is checked, so code that consults the global sees the file's
    // layout and not the program's.
    g_SaveVersion = save.header.sgVersion;
    if (!IsCompatibleSave(save.header))
        return failed(Fail(kInvalidSave));
    // The save's world has the save's realm, the camera record reads whole and the session's
    // stream decodes to its end.
    if (!RealmsBrowser::Load((save.header.world + "realms.xml").c_str(), save.realms, save.defaultIndex))
        return failed(Fail("LoadWorldFailed"));
    if (std::none_of(save.realms.begin(), save.realms.end(),
                     [&](const RealmRecord& r) { return r.name == save.header.realm; }))
        return failed(Fail("InvalidRealmSavegame"));
    // A result that is not null means failure here, as with the other operations that return an
    // error text.
    if (ReadSavedCamera(kSaveCamera, save.camera))
        return failed(Fail("LoadCamera"));
    if (const char* error = GameSession::CheckSaveFile(kSaveSession))
        return failed(error);
    return nullptr;
}

const char* GameState::CheckSave(const char* file)
{
    OpenedSave save;
    if (const char* error = OpenCheckedSave(file, save))
        return error;
    // A successful check leaves the save mounted for LoadGame; here nothing more is read from it.
    UnmountSaveFile();
    return nullptr;
}

const char* GameState::LoadGame(const char* file)
{
    OpenedSave save;
    if (const char* error = OpenCheckedSave(file, save))
        return error;
    // The list already read becomes the game's: read again, it could fail after the game's own
    // list was let go.
    InstallRealms(save.header.world, std::move(save.realms), save.defaultIndex);
    // The old realm list is gone by now, so a failure cannot return to the previous game and
    // releases what was loaded instead.
    if (LoadSessionAndSelect(kSaveSession)) {
        ReleaseFailedLoad();
        UnmountSaveFile();
        return Fail("InvalidRealmSavegame");
    }
    ApplySavedCamera(save.camera);
    UnmountSaveFile();
    if (const char* error = Run())
        return error;
    // Cleared after the session is loaded, so the game starts unpaused whatever value the session
    // held.
    g_pGameSession->Time().gamePaused = 0;
    return nullptr;
}

const char* GameState::WriteSave(const char* file)
{
    SaveGameInfo header;
    // Filled before anything is written, because this also sets g_SaveVersion for the session's
    // stream.
    FillSaveHeader(header);
    if (const char* error = OpenAndMountSaveFile(file, true))
        return error;
    if (const char* error = g_pGameSession->SaveGame(kSaveSession))
        return error;
    if (const char* error = SaveCamera(kSaveCamera))
        return error;
    if (const char* error = WriteSaveInfo(header))
        return error;
    // Moves the clock to now, so the time spent writing is not played afterwards.
    g_pGameSession->SetLastTick(plat::TickCount());
    // An error while the file is being closed also counts as a failed save, so it is returned to
    // SaveGame.
    return UnmountSaveFile();
}

const char* GameState::SaveGame(const char* file)
{
    if (!m_selected || !g_pGameSession)
        return Fail("no realm to save");
    const std::string temporary = SaveTemporaryOf(file);
    KSL::FS::Delete(temporary.c_str());
    const char* error = WriteSave(temporary.c_str());
    // WriteSave returns early on an error with the file still mounted; it has to be unmounted
    // before the temporary is deleted or moved.
    UnmountSaveFile();
    if (error) {
        KSL::FS::Delete(temporary.c_str());
        return error;
    }
    // Only a completely written save gets here; until this call the old file has not been touched.
    return KSL::MoveIntoPlace(temporary.c_str(), file);
}

} // namespace KGE
