#pragma once
// Objects of billboarded classes drawn a second time as flat pictures from the billboard atlas, so
// that they stay visible beyond the distance at which their models fade out. The map is cut into
// cells of a few terrain patches; each cell holds one run of four vertices per object, rebuilt by
// the frame builder only when the map reports billboarded objects in it changed, handed to the
// render thread at the start of the next drawn frame, and drawn under the view's visible patches.
#include <cstdint>
#include <vector>

namespace KSL {
class IIni;
struct Point;
} // namespace KSL

namespace KGE {
struct ClassInfo;
class IMap;
class Terrain;
class GameObject;
} // namespace KGE

namespace KR {

struct FrameData;

namespace BillboardObjects {

// One corner of an object's picture (24 bytes).
struct Vertex {
    // x, y, z: the object's place from the cell's origin and base height plus its turned, scaled
    // box centre (world units); w: the fade value.
    int16_t position[4];
    // x, y, z: the corner's vertical offset turned with the object (world units); w: the signed
    // half width (world units).
    int16_t corner[4];
    // The atlas position in quarter pixels (256 to a 64-pixel view).
    int16_t atlas[2];
    // The colour modifier's red, green and blue (percent) and the heading byte.
    uint8_t colour[4];
};
static_assert(sizeof(Vertex) == 24);

// A run of vertices for a cell: its column and row, first vertex and object count, and the height
// its vertices are measured from, so that high ground keeps to their 16-bit heights.
struct CellRun {
    int32_t column, row, firstVertex, count;
    int32_t baseHeight = 0;
};

// Sets the renderer up for the map (null without a realm); without the atlas index nothing is set
// up and the next Init tries again. Render thread, while frames are held off.
void Init(KGE::IMap* map, const KGE::Terrain* terrain);
// Releases everything but the atlas index, which is read once per run.
void Done();
// The map goes with its realm: nothing is rebuilt from it until the next Init.
void ForgetMap();
bool IsInitialised();
// Reads "textures/billboards.ini" into the entities' billboard entries once per run; false while
// the file cannot be read.
bool LoadBillboardMap();
// A billboarded class with an entity and a key in the index takes that key's entry.
void ApplyBillboardIndex(KSL::IIni& index, const KGE::ClassInfo& info);

// Builder, once per built frame: rebuilds the cells the map's billboard dirty box touches.
void RebuildDirtyCells();
// Builder: rebuilds the run of one cell; `size` is the cell's side in world units.
void BuildCell(int32_t size, int32_t column, int32_t row);
// The four corners of one object drawn from the atlas entry `entry`, placed from the cell's origin
// (x, y and base height) at time `time`; false (nothing written) for an object without a fade
// distance, and for an entry naming no state of the object's entity.
bool MakeCorners(KGE::GameObject& object, int32_t entry, const KSL::Point& origin, int32_t time, Vertex out[4]);
// The heading byte of a world angle in whole degrees.
uint8_t HeadingByte(int32_t degrees);

// Render thread, at the start of drawing a frame: takes over the runs rebuilt since the last one.
void UpdateBuffers();
// Draws the cells under the view's visible patches.
void Render(FrameData* view);

// The grid and the runs (tests and statistics).
int32_t GetCellsAcross();
int32_t GetCellsDown();
CellRun GetCell(int32_t column, int32_t row);
const std::vector<Vertex>& GetVertexStore();

} // namespace BillboardObjects

} // namespace KR
