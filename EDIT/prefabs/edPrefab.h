#pragma once
// A piece of terrain (heights, visible heights and types in 200-unit cells) captured from a
// rectangle of a realm, carried to and from scripts as Base64 texts, placed (moved, turned, scaled)
// and stamped onto the terrain of the current realm as one undoable edit. Type cells of the type
// named "RandomMap" (when the type table has one) hold no data: stamps leave the terrain under them
// alone.
#include "EDIT/undo/edEditOp.h"
#include "KSL/math/crBox.h"

#include <cstdint>
#include <string>
#include <vector>

namespace KGE {
class Terrain;
}

namespace EDIT {

struct GroundCanvas;

class Prefab {
public:
    // Grids larger than this many cells a side are refused.
    static constexpr int32_t kMaxSide = 2048;

    Prefab();

    // The cells of the box on the terrain, as an unplaced prefab centred on the box.
    static Prefab Capture(KGE::Terrain& terrain, const KSL::Box& box);

    struct Grids {
        std::string heights, visible, types; // Base64, a backslash and line feed every 76 characters
        KSL::Point size, typeSize, worldSize, position;
    };
    // False, and nothing written, for an empty prefab.
    bool GetGrids(Grids& out) const;
    // Sizes (x, y) of the height grids and of the type grid, each 0..kMaxSide (else the prefab
    // stays empty); a short text leaves the rest of its grid 0.
    void LoadGrids(const char* heights, const KSL::Point& size, const char* visible, const char* types,
                   const KSL::Point& typeSize);
    void Clear();

    // Moves the prefab; a vertical move lifts it (offset) and the working grids are rebuilt with
    // their feathered border.
    void SetPos(const KSL::Point& position);
    KSL::Point GetPos() const { return m_position; }
    void SetAngle(float degrees) { m_angle = degrees; }
    float GetAngle() const { return m_angle; }
    void SetScale(float scale) { m_scale = scale; }
    float GetScale() const { return m_scale; }
    bool IsEmpty() const { return m_empty; }

    KSL::Point WorldToLocal(const KSL::Point& p) const;
    // With solidOnly, only the unturned, unscaled footprint's cells that hold data count.
    bool ContainsPoint(const KSL::Point& p, bool solidOnly) const;
    // The corners of the placed footprint (the scale's whole part, whole degrees).
    void ComputeCorners(KSL::Point corners[4]) const;
    // The placement of an object captured with the prefab at `origin`, carried to where the prefab
    // now is: angle in degrees, axis scaled by 4096, scale in percent, all updated.
    void TransformObject(const KGE::Terrain& terrain, const KSL::Point& origin, int32_t& angle, KSL::Point& axis,
                         int32_t& scale, KSL::Point& pos) const;

    // Stamps the prefab at p onto the current realm's terrain: exact copies the loaded heights and
    // types cell for cell at p, otherwise the working grids are turned and scaled and their heights
    // added. The change goes on the editor's undo queue. Returns the changed box (empty for an empty
    // prefab).
    KSL::Box Apply(const KSL::Point& p, bool exact);
    // Copies the prefab's types around localPos (relative to its centre), turned by `angle`
    // degrees, into a disc of the terrain around centre, undoably.
    void CopyTypeInCircle(const KSL::Point& centre, const KSL::Point& localPos, int32_t radius, int32_t angle);

    void DrawPreview(const GroundCanvas& g) const;

private:
    bool IsTransparent(uint8_t type) const;
    void RebuildWorkingGrid(std::vector<uint16_t>& dst, const std::vector<uint16_t>& src) const;
    EditOpPtr ApplyHeights(KGE::Terrain& terrain, bool exact, KSL::Box& box) const;
    EditOpPtr ApplyTypes(KGE::Terrain& terrain, bool exact, const KSL::Box& box) const;

    int32_t m_width = 0, m_height = 0, m_typeWidth = 0, m_typeHeight = 0;
    int32_t m_minHeight = 0, m_offset = 0;
    std::vector<uint16_t> m_heights, m_pristineHeights, m_visible, m_pristineVisible;
    std::vector<uint8_t> m_types;
    uint8_t m_transparent = 0;
    bool m_hasTransparent = false;
    bool m_empty = true;
    KSL::Point m_position{0, 0, KSL::Point::NoHeight};
    float m_angle = 0.0f, m_scale = 1.0f;
};

// The integer box that holds a w x h rectangle scaled and turned by `angle` degrees about its
// corner: minX, maxX, minY, maxY.
struct Extent {
    int32_t minX = 0, maxX = 0, minY = 0, maxY = 0;
};
Extent GetRotatedExtent(int32_t w, int32_t h, float scale, float angle);

} // namespace EDIT
