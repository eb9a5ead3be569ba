#pragma once
// What the object pass's occlusion culling did, kept for the debug drawing: the segments raised
// into the horizon from objects' walkable surfaces (kr.RenderSurfOC) and the outline segments
// tested against it, coloured by their answer (kr.RenderTestOC). The frame builder fills them for
// the main view and the render thread draws a copy; kr.RenderOCFreeze keeps the last ones.
#include <cstdint>
#include <vector>

namespace KR {

namespace OcclusionDebug {

// Metres; colours are ARGB.
struct Segment {
    float a[3], b[3];
    uint32_t colour;
};

constexpr uint32_t kSurfaceColour = 0xFF00FFFFu;
constexpr uint32_t kHiddenColour = 0xFFFF0000u;
constexpr uint32_t kVisibleColour = 0xFFFF00FFu;
constexpr uint32_t kOutsideColour = 0xFFFFFF00u;

// Frame builder, as a main view's occlusion pass starts: the lists are emptied unless frozen.
void BeginPass();
// A surface segment raised into the horizon; kept while kr.RenderSurfOC is on and not frozen.
void AddSurface(const float a[3], const float b[3]);
// An outline segment tested, with the horizon's answer (HorizonBuffer::SegmentResult); kept while
// kr.RenderTestOC is on and not frozen.
void AddTested(const float a[3], const float b[3], int result);
// Whether tested segments are kept now.
bool RecordingTested();
// Any thread: the segments the switches now on ask to be shown.
std::vector<Segment> Shown();

} // namespace OcclusionDebug

} // namespace KR
