#pragma once
// The renderer's flicker table: random values in 0 .. 1 and the difference of each to the next
// (wrapping), which light animation samples with linear interpolation.
namespace KR {

constexpr int kRandomTableSize = 128;

struct RandomTable {
    float values[kRandomTableSize];
    float deltas[kRandomTableSize];
};
extern RandomTable g_RandomTable;

// Built once at the renderer's late initialisation, from the C run-time generator of the calling
// thread.
void InitRandomTable();

} // namespace KR
