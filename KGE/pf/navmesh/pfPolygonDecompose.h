#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "KGE/pf/navmesh/pfNavPolygon.h"

// Convex decomposition of a simple ring in x/y: ear clipping records every cut diagonal with
// whether its ends were convex at the cut; diagonals with two convex ends are dropped and the ring
// is split along the rest. When a piece still comes out non-convex, the ear triangles are used.
namespace KGE::pfPolygon {

// Appends the convex pieces of the ring, each with poly's id. False when no decomposition tiled the
// ring and the ear triangles, which may not, were appended instead.
bool DecomposeConvex(const NavPolygon& poly, NavPolygonList& out);

class ConvexDecomposer {
public:
    struct Diagonal {
        bool inUse = false;
        int32_t a = 0;
        bool aWasConvex = false;
        int32_t b = 0;
        bool bWasConvex = false;
    };

    // Loads the ring's corners and the working ring; no diagonals yet.
    void BuildRingList(const NavPolygon& poly);
    void ClipEars();
    // Splits the loaded ring along the diagonals that are kept.
    void MergeTriangles(const NavPolygon& poly, NavPolygonList& out);
    // The ear triangles of the last ClipEars, and whatever it left uncut, as pieces.
    void EmitTriangles(const NavPolygon& poly, NavPolygonList& out);

    std::vector<Diagonal>& Diagonals() { return m_diagonals; }

private:
    struct Corner {
        float x, y;
        int32_t point;
    };
    struct Node {
        int32_t position;
        float x, y;
        bool ear;
        int32_t prev, next;
    };

    int32_t RingListNext(int32_t node) const { return m_nodes[static_cast<size_t>(node)].next; }
    int32_t RingListPrev(int32_t node) const { return m_nodes[static_cast<size_t>(node)].prev; }
    void MarkEars();
    bool IsDiagonal(int32_t a, int32_t b) const;
    bool IsDiagonalInCone(int32_t a, int32_t b) const;
    bool IsDiagonalClear(int32_t a, int32_t b) const;
    void AppendPiece(const NavPolygon& poly, std::span<const int32_t> positions, NavPolygonList& out) const;

    std::vector<Corner> m_corners;
    std::vector<Node> m_nodes;
    int32_t m_first = -1;
    int32_t m_remaining = 0;
    std::vector<Diagonal> m_diagonals;
    // Ring positions of every clipped ear.
    std::vector<std::array<int32_t, 3>> m_ears;
    // MergeTriangles' working tables, kept so that a decomposer used again allocates nothing.
    std::vector<std::pair<int32_t, int32_t>> m_kept;
    std::vector<int32_t> m_firstUpper;
    std::vector<bool> m_isUpper;
    std::vector<int32_t> m_piece;
};

} // namespace KGE::pfPolygon
