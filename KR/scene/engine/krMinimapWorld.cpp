/*
 * Answers the interface minimap's questions about the world from the engine's realm map, its
 * terrain and the frame being drawn. Register hands the minimap one EngineWorld object; the map,
 * terrain and camera queries look the engine up afresh on each call and report failure or do
 * nothing while what they need is absent. Ground positions and heights are in map units, a hundred
 * to one unit of the camera's space, and GetView converts between the two.
 */
#include "KR/scene/engine/krMinimapWorld.h"

#include "KGE/map/terrain/geTerrain.h"
#include "KGE/obj/objects/objClassInfo.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/realm/objMap.h"
#include "KR/dev/shaders/krShaderParams.h"
#include "KR/scene/engine/krEngine.h"
#include "KR/terrain/trTerrain.h"
#include "KR/terrain/trTerrainInfluence.h"
#include "KR/ui/krMinimap.h"
#include "KR/world/picking/krPrefabFrame.h"
#include "KSL/core/crGameLock.h"
#include "KSL/math/crTruncToInt.h"

#include <cmath>

namespace KR::MinimapWorld {

namespace {

constexpr uint32_t kShownOnMinimap = KGE::efVisibleOnMinimap;
constexpr uint32_t kGroundWaitMs = 10;

Terrain* EngineTerrain()
{
    return g_pEngine ? g_pEngine->m_pTerrain : nullptr;
}

// static_cast checks nothing at run time: what the terrain returns must really be a KGE::IMap, and
// GameTerrain relies on the same for its own type.
KGE::IMap* RealmMap()
{
    Terrain* terrain = EngineTerrain();
    return terrain ? static_cast<KGE::IMap*>(terrain->GetFirst()) : nullptr;
}

KGE::Terrain* GameTerrain()
{
    Terrain* terrain = EngineTerrain();
    return terrain ? static_cast<KGE::Terrain*>(terrain->GetGameTerrain()) : nullptr;
}

class EngineWorld final : public IMinimapWorld {
public:
    bool GetRealmBox(KSL::Box& box) override
    {
        KGE::IMap* map = RealmMap();
        if (!map)
            return false;
        const KSL::Point size = map->GetSize();
        box = KSL::Box(KSL::Point(0, 0), KSL::Point(size.x, size.y));
        return true;
    }

    // On false the counter is left as it was, so the caller must not compare it.
    bool GetTerrainChangeCounter(uint32_t& counter) override
    {
        Terrain* terrain = EngineTerrain();
        if (!terrain || !terrain->GetGameTerrain())
            return false;
        counter = terrain->GetChangeCounter();
        return true;
    }

    bool NextChangedArea(KSL::Box& area) override
    {
        KGE::IMap* map = RealmMap();
        return map && map->TakeMinimapDirtyBox(area);
    }

    void DrainChangedAreas() override
    {
        KSL::Box area;
        // Ends on the first false, so at once without a map; it relies on TakeMinimapDirtyBox
        // removing the box it hands out.
        while (NextChangedArea(area)) {}
    }

    void CollectObjects(const KSL::Box& area, std::vector<MinimapObject>& out) override
    {
        KGE::IMap* map = RealmMap();
        if (!map)
            return;
        // The list is a member reused from call to call, so the old finds have to go first. The
        // caller's out is only appended to and keeps what it already held.
        m_found.clear();
        map->CollectBox(area, m_found, kShownOnMinimap, 0);
        for (KGE::GameObject* object : m_found) {
            const KGE::ClassInfo* info = object->classInfo;
            if (!info)
                continue;
            out.push_back(
                {info->minimapPriority, object->pos.x, object->pos.y, info->minimapSize / 2, info->minimapColor});
        }
    }

    bool GetTerrainTextures(plat::GfxTexture*& colour, plat::GfxTexture*& normals) override
    {
        Terrain* terrain = EngineTerrain();
        if (!terrain || !terrain->GetGameTerrain())
            return false;
        colour = Terrain::GetMinimapTexture();
        normals = terrain->GetNormalTexture();
        // Only the colour texture is tested: true says nothing about normals, just as true from
        // GetInfluence says nothing about its palette.
        return colour != nullptr;
    }

    bool GetInfluence(plat::GfxTexture*& map, plat::GfxTexture*& palette, float& scale) override
    {
        uint8_t flag = 0;
        map = TerrainInfluence::GetTexture(scale);
        palette = TerrainInfluence::GetOverlay(flag);
        return map != nullptr;
    }

    // The camera of the frame being drawn (render thread), which the builder no longer writes.
    bool GetView(MinimapView& view) override
    {
        FrameSlot* slot = g_pEngine ? g_pEngine->m_pRenderSlot.load() : nullptr;
        if (!slot || !slot->MainView()->m_Camera.HasPosition())
            return false;
        const FrameData& frame = *slot->MainView();
        const Vec3F& eye = frame.m_Camera.frame.position;
        view.cameraPosition[0] = eye.x, view.cameraPosition[1] = eye.y, view.cameraPosition[2] = eye.z;
        // Planes 1 to 4 of the scene camera: left, right, bottom, top.
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 4; ++k)
                view.planes[i][k] = frame.m_ViewFrustum.planes[i + 1][k];
        // The eye is not a number until a camera places the frame.
        const float ground =
            float(GetTerrainHeight(KSL::SaturateToInt32(eye.x * 100.0f), KSL::SaturateToInt32(eye.y * 100.0f))) * 0.01f;
        // This is the eye's height over the ground below it, not a distance along the view. With
        // eye.z at 12 and a stored height of 450, ground is 4.5 and the result 7.5; an eye under
        // the ground still gives a positive value.
        view.cameraDistance = std::fabs(eye.z - ground);
        frame.m_pParams->GetSunDirWorld(view.sunDirection);
        return true;
    }

    // Scripts reshape the ground, and load a new realm's grids, under the game lock. When the lock is
    // not free soon the last height read stands: a script that waits for this frame while it holds
    // the lock must not stop it.
    int32_t GetTerrainHeight(int32_t x, int32_t y) override
    {
        if (KGE::g_GameLock.TryEnterFor(kGroundWaitMs)) {
            KGE::Terrain* terrain = GameTerrain();
            // A terrain without points has no height to read and counts as 0. After a timeout the
            // value returned may belong to another x and y, and it is 0 until a first read
            // succeeds.
            m_lastHeight = terrain && terrain->PointsAcross() ? terrain->GetHeight(KSL::Point(x, y)) : 0;
            KGE::g_GameLock.Leave();
        }
        return m_lastHeight;
    }

    bool GetEditorFootprint(KSL::Point corners[4]) override { return GetPrefabFrame(corners); }

private:
    KGE::ObjectVector m_found;
    int32_t m_lastHeight = 0;
};

// Lives as long as the program, so the pointer given to SetWorld stays valid until Unregister
// takes it back.
EngineWorld s_world;

} // namespace

void Register()
{
    Minimap::SetWorld(&s_world);
}

void Unregister()
{
    Minimap::SetWorld(nullptr);
}

} // namespace KR::MinimapWorld
