#pragma once
// A realm of the test's own, current in a game session while the fixture lives: its scene
// parameters, a map terrain of a chosen size (none until sized), the map the engine's object pass
// walks and ground heights from a function of the test.
#include "KGE/map/realms/geSceneParams.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/obj/session/objGameSession.h"
#include "KGE/obj/realm/objRealm.h"

#include <functional>
#include <string>

namespace krtest {

class SceneRealm final : public KGE::IRealm {
public:
    const char* Persist(KSL::IPersistStream*) override { return nullptr; }
    uint32_t GetClassTag() override { return 0; }
    KGE::IMap* GetMap() override { return map; }
    KGE::Terrain* GetTerrain() override { return sized ? &terrain : nullptr; }
    KGE::IDiplomacy* GetDiplomacy() override { return nullptr; }
    KGE::SceneParams* GetSceneParams() override { return &params; }
    const std::string& GetName() const override { return m_name; }
    bool IsTearingDown() const override { return false; }
    bool IsPassEditSuspended() const override { return false; }
    bool SuspendPassEdits() override { return false; }
    void ResumePassEdits(bool) override {}
    void InvalidateRect(const KSL::Box&, int32_t) override {}
    KSL::Box GetBox() override { return {}; }
    int32_t GetTerrainHeight(const KSL::Point& point) override { return height ? height(point) : 0; }
    int32_t GetSurfaceHeight(const KSL::Point& point) override { return GetTerrainHeight(point); }

    // A terrain of points x points (a valid size); its world size is (points - 1) x 200 units.
    void SizeTerrain(int32_t points)
    {
        terrain.SetSize(points, points);
        sized = true;
    }

    KGE::SceneParams params;
    KGE::Terrain terrain;
    bool sized = false;
    KGE::IMap* map = nullptr;
    std::function<int32_t(const KSL::Point&)> height;

private:
    std::string m_name = "Test/";
};

// Makes a session with a fresh realm the current one, and takes both away again.
class CurrentRealm {
public:
    CurrentRealm()
    {
        KGE::g_pGameSession = &m_session;
        m_session.StartRealm(m_realm = new SceneRealm);
    }
    ~CurrentRealm()
    {
        m_session.ReleaseRealm();
        KGE::g_pGameSession = nullptr;
    }
    CurrentRealm(const CurrentRealm&) = delete;
    CurrentRealm& operator=(const CurrentRealm&) = delete;

    SceneRealm& operator*() const { return *m_realm; }
    SceneRealm* operator->() const { return m_realm; }

private:
    KGE::GameSession m_session;
    SceneRealm* m_realm = nullptr;
};

} // namespace krtest
