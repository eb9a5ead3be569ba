/*
 * Stores debug shapes added by any thread and draws them in immediate mode on the render thread.
 * Delayed shapes go into one of two lists that swap roles in EndFrame, so RenderDebugRenderables
 * has to run before EndFrame for the current list to be seen. Arrows, splines and terrain
 * rectangles stay in their own lists and are drawn again each frame until cleared. Each of these
 * stores has a lock that its adders and its Render both take. Delayed shapes arrive in render
 * units, while the others keep world points that are scaled at drawing time.
 */
#include "KR/scene/overlays/krDebugRenderables.h"

#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/realm/objRealm.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KR/dev/device/krRenderDevice.h"
#include "KR/dev/device/krRenderTrace.h"
#include "KR/scene/overlays/krImmediate.h"
#include "KR/scene/overlays/krOcclusionDebugRenderable.h"
#include "KR/scene/overlays/krValueGraphs.h"
#include "KR/terrain/trDebugBoxes.h"
#include "KSL/math/crSpline.h"

#include <algorithm>
#include <initializer_list>

namespace KR {

namespace {

// Runs of one kind and depth states share a line list up to this many vertices.
constexpr int kMaxRunVertices = 2048;
constexpr uint32_t kRed = 0xFFFF0000u;

// Without a terrain (a debug point added while no realm is shown) the ground is at 0.
int32_t TerrainHeight(int32_t x, int32_t y)
{
    KGE::IRealm* realm = KGE::GameObject::GetRealm();
    return realm ? realm->GetTerrainHeight(KSL::Point(x, y)) : 0;
}

// Fills in the height once, when the shape is added, so a stored point keeps that height even if
// the realm or its terrain changes later.
void GroundPoint(KSL::Point& point)
{
    if (!point.HasHeight())
        point.z = TerrainHeight(point.x, point.y);
}

// A world point in render units; a point without height is drawn at 0.
void RenderScale(const KSL::Point& p, float out[3])
{
    // One render unit is 100 world units: x = 250 becomes 2.5.
    out[0] = float(p.x) * 0.01f;
    out[1] = float(p.y) * 0.01f;
    out[2] = p.HasHeight() ? float(p.z) * 0.01f : 0.0f;
}

} // namespace

DelayedRenderer& DelayedRenderer::Get()
{
    static DelayedRenderer renderer;
    return renderer;
}

void DelayedRenderer::Queue(const ShapeEntry& entry)
{
    // The lock covers reading m_current as well as the push; otherwise EndFrame could swap the
    // lists in between and the shape would land in the wrong one. With m_current at 0 the render
    // thread appends to list 0 and other threads to list 1.
    KSL::ScopedLock lock(m_lock);
    // The render thread's shapes go to the list drawn this frame, the others' to the next one.
    const int list = RenderDevice::IsRenderThread() ? m_current : 1 - m_current;
    m_lists[list].push_back(entry);
}

void DelayedRenderer::AddBox(const float box[6], uint32_t colour)
{
    ShapeEntry entry;
    entry.kind = kBox;
    std::copy(box, box + 6, entry.data);
    entry.colour = colour;
    entry.depthWrite = 0;
    entry.depthTest = 1;
    Queue(entry);
}

void DelayedRenderer::AddSphere(const float sphere[4])
{
    ShapeEntry entry;
    entry.kind = kSphere;
    std::copy(sphere, sphere + 4, entry.data);
    entry.colour = kRed;
    // Render runs later under other states, so the depth states current at this call are stored
    // with the shape.
    entry.depthWrite = GrGetDepthWrite();
    entry.depthTest = GrGetDepthTest();
    Queue(entry);
}

void DelayedRenderer::AddTransformedBox(const float a[3], const float b[3], const Matrix4& matrix)
{
    ShapeEntry entry;
    entry.kind = kTransformedBox;
    std::copy(a, a + 3, entry.data);
    std::copy(b, b + 3, entry.data + 3);
    entry.matrix = matrix;
    entry.colour = kRed;
    entry.depthWrite = GrGetDepthWrite();
    entry.depthTest = GrGetDepthTest();
    Queue(entry);
}

void DelayedRenderer::AddAxes(const Matrix4& matrix, float length, bool depthTest)
{
    ShapeEntry entry;
    entry.kind = kAxes;
    entry.data[0] = length;
    entry.matrix = matrix;
    entry.depthWrite = 0;
    entry.depthTest = depthTest;
    Queue(entry);
}

void DelayedRenderer::EndFrame()
{
    RenderTrace::Step("DelayedRenderer::EndFrame");
    KSL::ScopedLock lock(m_lock);
    // Clearing before the swap drops the shapes just drawn and leaves an empty list for other
    // threads to fill. The reverse order would throw away what they queued during this frame.
    m_lists[m_current].clear();
    m_current = 1 - m_current;
}

int DelayedRenderer::GetFrameParity()
{
    KSL::ScopedLock lock(m_lock);
    return m_current;
}

std::vector<DelayedRenderer::ShapeEntry> DelayedRenderer::GetCurrentShapes()
{
    KSL::ScopedLock lock(m_lock);
    return m_lists[m_current];
}

void DelayedRenderer::Render()
{
    KSL::ScopedLock lock(m_lock);
    GrResetState();
    const std::vector<ShapeEntry>& shapes = m_lists[m_current];
    const ShapeEntry* runStart = nullptr;
    for (const ShapeEntry& entry : shapes) {
        // The count is checked before a shape is added, so a list can pass the limit by one shape:
        // at 2040 vertices a matching shape still joins.
        const bool continues = runStart && entry.kind == runStart->kind && entry.depthWrite == runStart->depthWrite &&
                               entry.depthTest == runStart->depthTest && GrGetVertexCount() < kMaxRunVertices;
        int flags = GrShape::kLeaveOpen;
        if (continues) {
            flags |= GrShape::kBegun;
        } else {
            // The open list has to end before the depth states change, as its shapes belong to the
            // previous run's states.
            GrEnd();
            runStart = &entry;
            GrSetDepthWrite(entry.depthWrite != 0);
            GrSetDepthTest(entry.depthTest != 0);
        }
        switch (entry.kind) {
        case kBox: GrDrawBox(entry.data, entry.colour, flags); break;
        case kSphere: GrDrawSphere(entry.data, entry.colour, flags); break;
        case kTransformedBox:
            GrDrawTransformedBox(entry.data, entry.data + 3, entry.matrix, entry.colour, flags);
            break;
        case kAxes: GrDrawAxes(entry.matrix, entry.data[0], flags); break;
        default: break;
        }
    }
    GrEnd();
}

DbgVectorsRenderable& DbgVectorsRenderable::Get()
{
    static DbgVectorsRenderable renderable;
    return renderable;
}

void DbgVectorsRenderable::AddVector(const KSL::Point& start, const KSL::Point& vector, uint32_t colour)
{
    Arrow arrow{start, vector, colour};
    GroundPoint(arrow.start);
    KSL::ScopedLock lock(m_lock);
    m_arrows.push_back(arrow);
}

void DbgVectorsRenderable::Render()
{
    GrSetDepthWrite(true);
    GrSetDepthTest(true);
    KSL::ScopedLock lock(m_lock);
    for (size_t i = 0; i < m_arrows.size(); ++i) {
        const Arrow& arrow = m_arrows[i];
        float start[3], vector[3];
        RenderScale(arrow.start, start);
        RenderScale(arrow.vector, vector);
        // All arrows share one list: the first opens it and the last closes it. Three arrows get
        // kLeaveOpen, kBegun | kLeaveOpen and kBegun; a single arrow gets 0 and does both itself.
        const int flags = (i > 0 ? GrShape::kBegun : 0) | (i + 1 < m_arrows.size() ? GrShape::kLeaveOpen : 0);
        GrDrawArrow(start, vector, arrow.colour, flags);
    }
}

void DbgVectorsRenderable::Clear()
{
    KSL::ScopedLock lock(m_lock);
    m_arrows.clear();
}

size_t DbgVectorsRenderable::GetCount()
{
    KSL::ScopedLock lock(m_lock);
    return m_arrows.size();
}

DbgSplineVectorsRenderable& DbgSplineVectorsRenderable::Get()
{
    static DbgSplineVectorsRenderable renderable;
    return renderable;
}

void DbgSplineVectorsRenderable::AddSpline(const KSL::Point points[4], uint32_t colour)
{
    Spline spline;
    std::copy(points, points + 4, spline.points);
    for (KSL::Point& point : spline.points)
        GroundPoint(point);
    spline.colour = colour;
    KSL::ScopedLock lock(m_lock);
    m_splines.push_back(spline);
}

void DbgSplineVectorsRenderable::Render()
{
    GrSetDepthWrite(true);
    GrSetDepthTest(true);
    KSL::ScopedLock lock(m_lock);
    for (const Spline& spline : m_splines) {
        const int32_t length = KSL::CubicSpline::GetLength(spline.points);
        // A curve of zero length would divide by zero below.
        if (length == 0)
            continue;
        // The parameter step shrinks as the curve grows, so long curves get more samples: before
        // the upper bound, length 1000 gives 819 and length 8192 gives 100. Beyond 819200 the
        // quotient is 0, and the lower bound of 1 keeps the loop advancing.
        const int32_t step = std::clamp<int32_t>(819200 / length, 1, KSL::CubicSpline::kParamOne);
        KSL::CubicSpline curve;
        KSL::CubicSpline::Init(spline.points, curve);
        const bool flat = !curve.A.HasHeight();
        auto eval = [&](int32_t t) {
            KSL::Point p;
            if (flat)
                curve.Eval2D(t, p);
            else
                curve.Eval3D(t, p);
            return p;
        };
        GrBegin(GrFlags::kDiffuse, 0, GrPrim::kLineStrip);
        GrSetColor(spline.colour);
        int32_t last = 0;
        float v[3];
        // The strip stops at the last sample below kParamOne, and the arrow covers the rest. A
        // step equal to kParamOne gives a single strip vertex, so the arrow alone shows the curve.
        for (int32_t t = 0; t < KSL::CubicSpline::kParamOne; t += step) {
            RenderScale(eval(t), v);
            GrVertex(v[0], v[1], v[2]);
            last = t;
        }
        GrEnd();
        const KSL::Point p = eval(last), q = eval(KSL::CubicSpline::kParamOne);
        float start[3], end[3];
        RenderScale(p, start);
        RenderScale(q, end);
        // RenderScale puts a missing height at 0, so a height at just one end would tilt the arrow
        // steeply; it stays level unless both ends have one.
        const float vector[3] = {end[0] - start[0], end[1] - start[1],
                                 p.HasHeight() && q.HasHeight() ? end[2] - start[2] : 0.0f};
        GrDrawArrow(start, vector, spline.colour, 0);
    }
}

void DbgSplineVectorsRenderable::Clear()
{
    KSL::ScopedLock lock(m_lock);
    m_splines.clear();
}

std::vector<DbgSplineVectorsRenderable::Spline> DbgSplineVectorsRenderable::GetSplines()
{
    KSL::ScopedLock lock(m_lock);
    return m_splines;
}

DbgTerrainRectRenderable& DbgTerrainRectRenderable::Get()
{
    static DbgTerrainRectRenderable renderable;
    return renderable;
}

void DbgTerrainRectRenderable::AddRect(const KSL::Box& box, uint32_t colour)
{
    // Only the four corners are sampled, and starting at 0 means that corners all below 0 put the
    // rectangle at 0. Heights of -50, 20, 120 and 80 give 120.
    int32_t height = 0;
    for (int32_t x : {box.min.x, box.max.x})
        for (int32_t y : {box.min.y, box.max.y})
            height = std::max(height, TerrainHeight(x, y));
    const Rect rect{{box.min.x, box.min.y, height}, {box.max.x, box.max.y, height}, colour};
    KSL::ScopedLock lock(m_lock);
    m_rects.push_back(rect);
}

void DbgTerrainRectRenderable::Render()
{
    KSL::ScopedLock lock(m_lock);
    if (m_rects.empty())
        return;
    GrSetDepthWrite(true);
    GrSetDepthTest(true);
    GrBegin(GrFlags::kDiffuse, 0, GrPrim::kLineList);
    for (const Rect& rect : m_rects) {
        GrSetColor(rect.colour);
        const float z = float(rect.min.z) * 0.01f;
        const float x0 = float(rect.min.x) * 0.01f, y0 = float(rect.min.y) * 0.01f;
        const float x1 = float(rect.max.x) * 0.01f, y1 = float(rect.max.y) * 0.01f;
        // The first corner is repeated so that the four edges from i to i + 1 close the outline,
        // with eight vertices a rectangle.
        const float corners[5][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
        for (int i = 0; i < 4; ++i) {
            GrVertex(corners[i][0], corners[i][1], z);
            GrVertex(corners[i + 1][0], corners[i + 1][1], z);
        }
    }
    GrEnd();
}

void DbgTerrainRectRenderable::Clear()
{
    KSL::ScopedLock lock(m_lock);
    m_rects.clear();
}

std::vector<DbgTerrainRectRenderable::Rect> DbgTerrainRectRenderable::GetRects()
{
    KSL::ScopedLock lock(m_lock);
    return m_rects;
}

void DbgAddVector(const KSL::Point& start, const KSL::Point& vector, uint32_t colour)
{
    DbgVectorsRenderable::Get().AddVector(start, vector, colour);
}

void DbgAddSplineVector(const KSL::Point points[4], uint32_t colour)
{
    DbgSplineVectorsRenderable::Get().AddSpline(points, colour);
}

void DbgAddTerrainRect(const KSL::Box& box, uint32_t colour)
{
    DbgTerrainRectRenderable::Get().AddRect(box, colour);
}

void DbgClearVectors()
{
    // The three lists are locked one after another, not together, so a frame drawn meanwhile may
    // show some of them already empty. Delayed shapes aren't touched; they go with EndFrame.
    DbgVectorsRenderable::Get().Clear();
    DbgSplineVectorsRenderable::Get().Clear();
    DbgTerrainRectRenderable::Get().Clear();
}

void RenderDebugRenderables()
{
    RenderTrace::Step("RenderDebugRenderables");
    for (IDebugRenderable* renderable :
         std::initializer_list<IDebugRenderable*>{&DelayedRenderer::Get(), &DbgVectorsRenderable::Get(),
                                                  &DbgSplineVectorsRenderable::Get(), &DbgTerrainRectRenderable::Get(),
                                                  &OcclusionDebugRenderable::Get()})
        renderable->Render();
    GrResetState();
}

void RegisterTerrainDebugBoxes(bool on)
{
    // The unary plus turns the captureless lambda into a plain function pointer. It can carry no
    // state, so it reaches the renderer through Get.
    TerrainDebugBoxes::SetSink(on ? +[](const float box[6], uint32_t colour) { DelayedRenderer::Get().AddBox(box, colour); }
                                  : nullptr);
}

void ReleaseDebugRenderables()
{
    RenderTrace::Step("ReleaseDebugRenderables");
    ResetValueGraphs();
    DeleteAllValueGraphs();
}

} // namespace KR
