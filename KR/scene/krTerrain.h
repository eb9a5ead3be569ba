#pragma once
// The renderer's handle of the realm being shown: the engine draws frames only while it has one.
namespace KR {

class Terrain {
public:
    Terrain(void* first, void* terrain) : m_first(first), m_terrain(terrain) {}
    void* GetFirst() const { return m_first; }
    void* GetGameTerrain() const { return m_terrain; }

private:
    void* m_first;
    void* m_terrain;
};

} // namespace KR
