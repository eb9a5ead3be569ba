/*
 * Evaluates key curves and measures how far a track strays from its first key. MdlSampleCurve
 * picks the two keys around a time and blends them, handing empty curves, single keys and early
 * times to MdlFirstKey. Both normalize orientations on the way out. Key times must be in ascending
 * order, since the key is found by binary search.
 */
#include "platform/model/mdlCurve.h"
#include "platform/model/mdlMath.h"

#include <algorithm>
#include <cmath>

namespace plat {

void MdlFirstKey(const MdlCurve& curve, int dimension, const float* rest, float* out)
{
    const float* source = curve.times.empty() ? rest : curve.values.data();
    std::copy(source, source + dimension, out);
    if (dimension == 4)
        MdlNormalizeQuaternion(out);
}

void MdlSampleCurve(const MdlCurve& curve, int dimension, float t, const float* rest, float* out)
{
    size_t count = curve.times.size();
    // The count is tested first, because an empty curve has no front time to read.
    if (count <= 1 || t <= curve.times.front()) {
        MdlFirstKey(curve, dimension, rest, out);
        return;
    }
    // The last key at or before t: of two keys at one time the later one wins, making a step.
    size_t next = size_t(std::upper_bound(curve.times.begin(), curve.times.end(), t) - curve.times.begin());
    if (next >= count) {
        const float* last = &curve.values[(count - 1) * dimension];
        std::copy(last, last + dimension, out);
        if (dimension == 4)
            MdlNormalizeQuaternion(out);
        return;
    }
    // t lies past the first key here, so next is at least 1 and prev exists.
    size_t prev = next - 1;
    float span = curve.times[next] - curve.times[prev];
    // Keys at 1 and 3 seconds with t = 1.5 give u = 0.25.
    float u = span > 0 ? (t - curve.times[prev]) / span : 1.0f;
    const float* a = &curve.values[prev * dimension];
    const float* b = &curve.values[next * dimension];
    if (dimension == 4) {
        float qa[4] = {a[0], a[1], a[2], a[3]}, qb[4] = {b[0], b[1], b[2], b[3]};
        // MdlSlerp takes the dot product as a cosine, which holds only for unit quaternions.
        MdlNormalizeQuaternion(qa);
        MdlNormalizeQuaternion(qb);
        MdlSlerp(qa, qb, u, out);
        return;
    }
    for (int i = 0; i < dimension; ++i)
        out[i] = a[i] + (b[i] - a[i]) * u;
}

namespace {

float LargestDistance(const MdlCurve& curve)
{
    float largest = 0;
    // Key 0 is what the others are measured from, so a curve of no keys or one key gives 0.
    for (size_t k = 1; k < curve.times.size(); ++k) {
        float sum = 0;
        for (int i = 0; i < 3; ++i) {
            float d = curve.values[k * 3 + i] - curve.values[i];
            sum += d * d;
        }
        largest = std::max(largest, std::sqrt(sum));
    }
    return largest;
}

float LargestAngle(const MdlCurve& curve)
{
    if (curve.times.empty())
        return 0;
    float first[4];
    // The null rest value is never read, because the curve has at least one key here.
    MdlFirstKey(curve, 4, nullptr, first);
    float largest = 0;
    for (size_t k = 1; k < curve.times.size(); ++k) {
        float q[4] = {curve.values[k * 4], curve.values[k * 4 + 1], curve.values[k * 4 + 2], curve.values[k * 4 + 3]};
        MdlNormalizeQuaternion(q);
        largest = std::max(largest, MdlRotationAngle(first, q));
    }
    return largest;
}

} // namespace

float MdlTrackLodError(const MdlTransformTrack& track)
{
    return LargestDistance(track.position) + LargestAngle(track.orientation) + LargestDistance(track.scale);
}

} // namespace plat
