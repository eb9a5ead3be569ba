#pragma once
// The renderer's terrain aggregate (patch grid, terrain renderer, grass, decals, statistics), owned
// by the engine while a realm is shown. Stands in until terrain rendering is built: it draws
// nothing; its object pass visits every shown object of the realm's map (the first argument) in
// every view; it keeps the water level its views see (0, no water, unless set) and the mark that
// its layers changed.
#include <atomic>

namespace plat {
class GfxDevice;
}

namespace KGE {
class FloatGrid;
}

namespace KR {

struct FrameData;

class Terrain {
public:
    Terrain(void* first, void* terrain, plat::GfxDevice* device);
    ~Terrain();
    Terrain(const Terrain&) = delete;
    Terrain& operator=(const Terrain&) = delete;

    void* GetFirst() const { return m_first; }
    void* GetGameTerrain() const { return m_terrain; }

    // The terrain minimap target "terrain_minimap".
    static void CreateMinimap();
    static void ReleaseMinimap();

    // Builder: the camera position of the frame being built.
    void UpdateCamera(const float position[3]);
    // The water level visible in a view (0: no water in view).
    int GetVisibleWaterLevel(FrameData* /*view*/) const { return m_waterLevel; }
    void SetVisibleWaterLevel(int level) { m_waterLevel = level; }
    void ProcessVisibleBlocks(FrameData* view);
    // The object pass of a view: hands the objects near the view's visible terrain to the engine's
    // object visitor.
    void UpdateBoundObjects(FrameData* view);

    // Script thread: the influence layer `name` is to be refilled from `grid`; taken up by the next
    // ProcessInfluenceUpdate.
    void RequestInfluenceUpdate(const char* name, KGE::FloatGrid* grid, int first, int second, bool flag);
    // Render thread, once per drawn frame.
    void ProcessInfluenceUpdate();
    bool HaveLayersChanged() const { return m_layersChanged; }
    void MarkLayersChanged() { m_layersChanged = true; }
    void ClearLayersChanged() { m_layersChanged = false; }
    void ApplyTerrainChanges();

    // Statistics of the drawn views.
    struct Stats {
        static void AddView(FrameData* view);
    };

private:
    void* m_first;
    void* m_terrain;
    std::atomic<int> m_waterLevel{0};
    std::atomic<bool> m_layersChanged{false};
};

} // namespace KR
