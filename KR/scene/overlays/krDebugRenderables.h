#pragma once
// Debug shapes that any thread may add and that are drawn with immediate-mode drawing: the delayed
// shape renderer, which keeps the shapes engine code queues for one frame, and the arrows, splines
// and terrain rectangles scripts add until they clear them. Each is created at its first use and
// lives until the program ends.
#include "KR/dev/shaders/krShaderParams.h"
#include "KSL/core/crSync.h"
#include "KSL/math/crBox.h"
#include "KSL/math/crPoint.h"

#include <cstdint>
#include <vector>

namespace KR {

class IDebugRenderable {
public:
    virtual ~IDebugRenderable() = default;
    virtual void Render() = 0;
};

// Render coordinates. The render thread's shapes live until the end of its frame; other threads'
// shapes become current at the end of the frame they were added in and live through the next one.
class DelayedRenderer final : public IDebugRenderable {
public:
    enum Kind : int32_t { kBox = 0, kSphere = 1, kTransformedBox = 2, kAxes = 4 };
    struct ShapeEntry {
        int32_t kind = kBox;
        float data[6] = {};
        Matrix4 matrix{};
        uint32_t colour = 0;
        uint8_t depthWrite = 0;
        uint8_t depthTest = 0;
    };

    static DelayedRenderer& Get();

    // Minimum x, y, z, then maximum x, y, z.
    void AddBox(const float box[6], uint32_t colour);
    // Centre and radius.
    void AddSphere(const float sphere[4]);
    void AddTransformedBox(const float a[3], const float b[3], const Matrix4& matrix);
    void AddAxes(const Matrix4& matrix, float length, bool depthTest);
    // Render thread, at the end of each scene: drops the current list and makes the other current.
    void EndFrame();
    // Consecutive shapes of one kind and depth states share one line list.
    void Render() override;

    int GetFrameParity();
    std::vector<ShapeEntry> GetCurrentShapes();

private:
    void Queue(const ShapeEntry& entry);

    KSL::CriticalSection m_lock;
    std::vector<ShapeEntry> m_lists[2];
    int m_current = 0;
};

// Arrows from a start point by a vector, in world units.
class DbgVectorsRenderable final : public IDebugRenderable {
public:
    struct Arrow {
        KSL::Point start, vector;
        uint32_t colour;
    };
    static DbgVectorsRenderable& Get();
    // A start without height takes the terrain height there.
    void AddVector(const KSL::Point& start, const KSL::Point& vector, uint32_t colour);
    void Render() override;
    void Clear();
    size_t GetCount();

private:
    KSL::CriticalSection m_lock;
    std::vector<Arrow> m_arrows;
};

// Cubic splines of four control points, drawn as line strips ending in an arrow.
class DbgSplineVectorsRenderable final : public IDebugRenderable {
public:
    struct Spline {
        KSL::Point points[4];
        uint32_t colour;
    };
    static DbgSplineVectorsRenderable& Get();
    // Control points without height take the terrain height there.
    void AddSpline(const KSL::Point points[4], uint32_t colour);
    void Render() override;
    void Clear();
    std::vector<Spline> GetSplines();

private:
    KSL::CriticalSection m_lock;
    std::vector<Spline> m_splines;
};

// Rectangles at the greatest terrain height of their corners.
class DbgTerrainRectRenderable final : public IDebugRenderable {
public:
    struct Rect {
        KSL::Point min, max;
        uint32_t colour;
    };
    static DbgTerrainRectRenderable& Get();
    void AddRect(const KSL::Box& box, uint32_t colour);
    void Render() override;
    void Clear();
    std::vector<Rect> GetRects();

private:
    KSL::CriticalSection m_lock;
    std::vector<Rect> m_rects;
};

void DbgAddVector(const KSL::Point& start, const KSL::Point& vector, uint32_t colour);
void DbgAddSplineVector(const KSL::Point points[4], uint32_t colour);
void DbgAddTerrainRect(const KSL::Box& box, uint32_t colour);
// Empties the vectors, the splines and the rectangles, in that order.
void DbgClearVectors();

// Draws the delayed shapes, the vectors, the splines and the rectangles with the view being drawn
// (render thread, at the end of the frame beside the code renderables).
void RenderDebugRenderables();
// Engine shutdown: the value graphs are emptied and deleted.
void ReleaseDebugRenderables();
// The terrain's debug boxes (kr.TerrainAABB) go to the delayed shapes while `on`.
void RegisterTerrainDebugBoxes(bool on);

} // namespace KR
