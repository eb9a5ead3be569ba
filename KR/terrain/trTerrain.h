#pragma once
// The renderer's terrain aggregate, owned by the engine while a realm is shown. Stands in until
// terrain rendering is built: it keeps the two game-side arguments it was made from.
namespace plat {
class GfxDevice;
}

namespace KR {

class Terrain {
public:
    Terrain(void* first, void* terrain, plat::GfxDevice* device);
    ~Terrain();
    Terrain(const Terrain&) = delete;
    Terrain& operator=(const Terrain&) = delete;

    void* GetFirst() const { return m_first; }
    void* GetGameTerrain() const { return m_terrain; }

private:
    void* m_first;
    void* m_terrain;
};

} // namespace KR
