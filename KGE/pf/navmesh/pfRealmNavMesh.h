#pragma once
#include <cstdint>
#include <map>
#include <vector>

#include "KGE/pf/navmesh/pfNavPolygon.h"

namespace KGE {

class INavGround;
class RealmNavMesh;

// Where a polygon of the global index lives: tiles[tx * 16 + ty][position].
struct NavPolyRef {
    int32_t position = 0;
    int32_t tx = 0;
    int32_t ty = 0;
};

// The links of the last rebuild laid out flat for the corridor search: per polygon number its
// centroid and its neighbours in ascending order, each with the midpoint of the edge toward it.
struct NavSearchGraph {
    struct Link {
        int32_t neighbour;
        KSL::VecF midpoint;
    };
    std::vector<uint32_t> firstLink;
    std::vector<Link> links;
    std::vector<KSL::VecF> centroids;

    void Build(RealmNavMesh& store);
    const Link* Begin(int32_t polygon) const { return links.data() + firstLink[static_cast<size_t>(polygon)]; }
    const Link* End(int32_t polygon) const { return links.data() + firstLink[static_cast<size_t>(polygon) + 1]; }
};

// A polygon's state in the corridor search.
struct NavSearchNode {
    static constexpr uint32_t kClosed = 0xFFFFFFFFu;
    int32_t index = -1;
    int32_t tileX = 0, tileY = 0;
    int32_t position = 0;
    // Truncated 2D distance from the centroid to the destination; kClosed once expanded.
    uint32_t heuristic = 0;
    uint32_t cost = 0xFFFFFFFFu;
    NavSearchNode* parent = nullptr;
};

// An entry of the open list: a node's polygon index with its order key (heuristic + cost) as it was
// placed, so that ordering the list reads no node; 16 bytes, so that moving one is a single copy.
struct NavOpenEntry {
    uint64_t key;
    int32_t index;
};

// The search nodes by global polygon index. A node the running search has not touched reads as a
// new one, so starting a search costs nothing however many nodes the last one touched.
class NavSearchNodes {
public:
    // Room for every polygon of the index; node references stay valid until the next Reserve.
    void Reserve(size_t count);
    void clear() { ++m_search; }
    NavSearchNode& operator[](int32_t polygonIndex);
    // A node the running search has already touched.
    NavSearchNode& Touched(int32_t polygonIndex) { return m_entries[static_cast<size_t>(polygonIndex)].node; }
    // Where the node sits in the open list, so that a cheaper way in finds it at once; -1 outside.
    int32_t& OpenSlot(int32_t polygonIndex) { return m_entries[static_cast<size_t>(polygonIndex)].openSlot; }

private:
    // A node with its bookkeeping beside it, so that reaching a polygon reads one place in memory.
    struct Entry {
        NavSearchNode node;
        int32_t openSlot = -1;
        // The search that last touched the node.
        uint32_t touchedBy = 0;
    };
    std::vector<Entry> m_entries;
    uint32_t m_search = 1;
};

// The navigation mesh of the current realm: the map rectangle cut into 16 x 16 tiles, each holding
// its working polygons (edited by volumes and surfaces) and its base polygons (as generated from
// the terrain). Tile t is column t / 16 and row t % 16. Every change of the working tiles marks the
// neighbourhood dirty; the next rebuild renumbers and relinks the whole mesh.
class RealmNavMesh {
public:
    static constexpr int32_t kTilesPerSide = 16;
    static constexpr int32_t kTileCount = kTilesPerSide * kTilesPerSide;

    NavPolygonList tiles[kTileCount];
    NavPolygonList baseTiles[kTileCount];
    NavSearchNodes nodes;
    // The open list's room, kept from one search to the next.
    std::vector<NavOpenEntry> openEntries;
    NavSearchGraph searchGraph;
    // Entry i names the polygon numbered i.
    std::vector<NavPolyRef> index;
    // Everything cut out of the tiles: slope outlines, object footprints and wing quads.
    NavPolygonList footprints;
    std::vector<NavVolume> volumes;
    // Agent radius: grows cut-outs and sizes wings.
    float radius = 0;

    // The first tile whose rectangle holds (x, y), borders inclusive.
    bool FindTileOfPoint(float x, float y, int32_t& tile) const;
    // The polygon of the list holding (x, y) whose surface lies nearest to z (raised polygons by
    // their plane, ground by the current ground's height); the first of equal distances wins.
    NavPolygon* FindPolygonInTile(float x, float y, float z, NavPolygonList& list);
    NavPolygon* GetContainingPolygon(float x, float y, float z);
    // Indices come from the last rebuild; nothing is range-checked.
    NavPolygon* GetPolygonByIndex(int32_t polygonIndex);
    // Drops the pool points that no polygon of this store or the module lists names. Without force
    // it waits until the pool has grown by 2000 points and by half since the last compaction.
    void CompactPoints(bool force);
    void RestoreBaseMeshes();

    // Conforms the edges of neighbouring tiles, numbers and links every polygon, drops links that
    // do not meet in height and the corners inside shared boundaries. Does nothing unless dirty.
    void RebuildNeighbourhood();
    // Inserts into the tile's polygons every corner of either list that lies on one of their edges.
    void InsertEdgeVertices(NavPolygonList& tile, NavPolygonList& border);
    // The working polygons of the four tiles beside tile (a, b) that lie near its rectangle.
    void CollectBorderPolygons(int32_t a, int32_t b, NavPolygonList& out);

    // Generation from a realm's ground: tile rectangles minus water, optionally minus the steep
    // terrain grown by the agent radius; base and working meshes equal, links rebuilt.
    void GenerateMeshes(const INavGround& ground, bool subtractSlope);
    void BuildBaseMeshes(const INavGround& ground, bool subtractSlope);
    // Subtracts every polygon of the list from the base tiles it overlaps. The precise form cuts
    // along the list's box first and subtracts by clipping.
    void SubtractFromBase(NavPolygonList& list, bool precise);
    void SubtractTerrainSlope(const INavGround& ground);

    // Edits of the working tiles after generation. Whatever they cut out goes to the footprints.
    // Inserts the surface volumes' polygons, then cuts the store's volumes out.
    void ApplyAllObjects();
    // Cuts each volume's ground outline (its section with the terrain over its area box) and its
    // cross-sections out of the tiles it overlaps.
    void ApplyVolumes(std::vector<NavVolume>& volumeList, const NavBox& area, bool useGivenArea);
    void ApplyVolumeToTile(NavVolume& volume, const NavBox* areaBox, bool hasSection, NavPolygon& section,
                           int32_t tile);
    // Adds raised walkable polygons to the tiles (all, or those of the filter): split where they cross
    // raised tile polygons and where they meet the ground, joined by 100-unit wing quads.
    void InsertSurfaces(const NavPolygonList& surfaces, const std::vector<int32_t>& filter, bool restrictToFilter,
                        bool cutVolumes);
    // Wings along the open edges of every tile, inserted as surfaces into the tile and its four
    // neighbours; then the rebuild.
    void TryWings();

    // Corridor search: the chain of polygons from the start's polygon to the destination's (or to
    // the one whose centroid came nearest), as copies, after a rebuild when the mesh changed. True
    // when the destination was reached.
    bool FindCorridor(const KSL::VecF& start, const KSL::VecF& destination, NavPolygonList& out);
    // A* over the linked polygons through the midpoints of shared edges, at most 10000 expansions;
    // the destination's node when reached, else the node whose centroid came nearest.
    NavSearchNode* SearchCorridor(std::vector<NavOpenEntry>& open, bool& found, int32_t startIndex, int32_t tileX,
                                  int32_t tileY, int32_t position);
};

constexpr int32_t kNavMeshStoreCount = 7;
// Every operation uses the first store; only the debug selection points at the others.
extern RealmNavMesh g_RealmNavMeshes[kNavMeshStoreCount];
extern RealmNavMesh& g_RealmNavMesh;

// Module lists beside the stores.
// Id 0; the four map corners at height 0.
extern NavPolygon g_NavGroundPolygon;
// The 256 tile rectangles at height 0, id = tile number, in tile order.
extern NavPolygonList g_NavTileRects;
// Area box of a volume's area key.
extern std::map<int32_t, NavBox> g_NavAreaBoxes;
extern std::vector<NavVolume> g_NavSurfaceVolumes;
extern std::vector<KSL::VecF> g_NavSurfacePoints;
extern NavPolygonList g_NavSurfacePolygons;
// Steep terrain of one tile merged, and the same grown by the agent radius.
extern NavPolygonList g_NavSlopeOutlines;
extern NavPolygonList g_NavGrownOutlines;
// Pool size after the last compaction.
extern uint32_t g_NavCompactedCount;
extern bool g_NavNeighbourhoodDirty;

} // namespace KGE
