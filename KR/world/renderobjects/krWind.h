#pragma once
// The three wind vectors that the object shaders sway grass, trees and water with.
#include <cstdint>

namespace KR {

enum class WindKind { Grass = 1, Trees = 2, Water = 3 };

struct WindVector {
    float v[4];
};

// Builder, once per built frame: each vector is (cx·s, cx·c, cy·c, −cy·s) with φ = period·t/1000
// radians, s = sin φ / 4096, c = cos φ / 4096, cx and cy the kind's coefficients / 1000, and t the
// game time when kr.WindGameTime is on, else the real-time animation clock (ms).
void UpdateWindParameters(int32_t gameTimeMs, int32_t animClockMs);
WindVector GetWindVector(WindKind kind);
// The clock the wind and the water move on (ms), as of the last built frame: its game time when
// kr.WindGameTime is on, else its real-time animation clock, so that a paused game stills them
// only in game time.
int32_t GetWindClockMs();

} // namespace KR
