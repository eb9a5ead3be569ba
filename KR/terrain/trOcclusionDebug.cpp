/*
 * Keeps two lists of coloured line segments under one lock, refilled each pass and copied out for
 * drawing. The switches count twice: they decide what is recorded, and Shown reads them again, so
 * switching one off hides segments already kept. While frozen, clearing and adding both stop, so
 * the lists stay as they were.
 */
#include "KR/terrain/trOcclusionDebug.h"

#include "KR/terrain/trHorizonBuffer.h"
#include "KR/terrain/trTerrainVars.h"

#include <algorithm>
#include <mutex>

namespace KR::OcclusionDebug {

namespace {

std::mutex s_lock;
std::vector<Segment> s_surfaces, s_tested;

void Add(std::vector<Segment>& list, const float a[3], const float b[3], uint32_t colour)
{
    Segment segment;
    std::copy(a, a + 3, segment.a);
    std::copy(b, b + 3, segment.b);
    segment.colour = colour;
    std::lock_guard lock(s_lock);
    list.push_back(segment);
}

} // namespace

void BeginPass()
{
    if (cv::kr_RenderOCFreeze)
        return;
    std::lock_guard lock(s_lock);
    s_surfaces.clear();
    s_tested.clear();
}

void AddSurface(const float a[3], const float b[3])
{
    if (cv::kr_RenderSurfOC && !cv::kr_RenderOCFreeze)
        Add(s_surfaces, a, b, kSurfaceColour);
}

bool RecordingTested()
{
    return cv::kr_RenderTestOC && !cv::kr_RenderOCFreeze;
}

void AddTested(const float a[3], const float b[3], int result)
{
    if (!RecordingTested())
        return;
    // An answer other than hidden or visible gets the outside colour.
    const uint32_t colour = result == HorizonBuffer::kHidden    ? kHiddenColour
                            : result == HorizonBuffer::kVisible ? kVisibleColour
                                                                : kOutsideColour;
    Add(s_tested, a, b, colour);
}

std::vector<Segment> Shown()
{
    // A copy is returned, so the caller draws without holding the lock.
    std::vector<Segment> shown;
    std::lock_guard lock(s_lock);
    if (cv::kr_RenderSurfOC)
        shown.insert(shown.end(), s_surfaces.begin(), s_surfaces.end());
    if (cv::kr_RenderTestOC)
        shown.insert(shown.end(), s_tested.begin(), s_tested.end());
    return shown;
}

} // namespace KR::OcclusionDebug
