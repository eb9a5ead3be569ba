#pragma once
// Sampling the key curves of a transform track.
#include "platform/model/mdlTypes.h"

namespace plat {

// The value of a curve of `dimension` values per key at time t (seconds): linear between keys,
// spherical for orientations (dimension 4), held before the first and after the last key; `rest`
// when the curve has no keys.
void MdlSampleCurve(const MdlCurve& curve, int dimension, float t, const float* rest, float* out);

// The value of the curve's first key (or `rest`): what a track is held at below its LOD error.
void MdlFirstKey(const MdlCurve& curve, int dimension, const float* rest, float* out);

// How far a track's keys stray from its first key: largest position distance plus largest
// rotation angle (radians) plus largest scale change.
float MdlTrackLodError(const MdlTransformTrack& track);

} // namespace plat
