#include "tools/modelbake-src/bakeAxes.h"

#include <utility>

namespace bake {

void ConvertPoint(float v[3])
{
    std::swap(v[1], v[2]);
}

void ConvertQuaternion(float q[4])
{
    // A reflection turns the rotation axis the other way round.
    float x = q[0], y = q[1], z = q[2];
    q[0] = -x;
    q[1] = -z;
    q[2] = -y;
}

void ConvertScale(float s[3])
{
    std::swap(s[1], s[2]);
}

plat::MdlMatrix4 ConvertMatrix(const float* columnMajor)
{
    // Read column-major storage as rows: that is the row-vector form of the same matrix.
    plat::MdlMatrix4 m;
    for (int i = 0; i < 16; ++i)
        m[size_t(i)] = columnMajor[i];
    // P * M * P with P swapping axes 1 and 2: swap rows 1 and 2, then columns 1 and 2.
    for (int c = 0; c < 4; ++c)
        std::swap(m[size_t(4 + c)], m[size_t(8 + c)]);
    for (int r = 0; r < 4; ++r)
        std::swap(m[size_t(r * 4 + 1)], m[size_t(r * 4 + 2)]);
    return m;
}

void ConvertTransform(plat::MdlTransform& t)
{
    ConvertPoint(t.position);
    ConvertQuaternion(t.orientation);
    ConvertScale(t.scale);
}

} // namespace bake
