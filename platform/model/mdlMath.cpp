/*
 * Provides the matrix, quaternion and screen error arithmetic, working on plain floats without
 * shared state. Matrices are stored row by row for row vectors, which fixes the order of products
 * and the signs of the rotation terms. Interpolation and angle measurement expect unit
 * quaternions, while building a matrix normalizes its own copy.
 */
#include "platform/model/mdlMath.h"

#include <algorithm>
#include <cmath>

namespace plat {

MdlMatrix4 MdlIdentity()
{
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

MdlMatrix4 MdlMultiply(const MdlMatrix4& a, const MdlMatrix4& b)
{
    MdlMatrix4 out{};
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) {
            float sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += a[row * 4 + k] * b[k * 4 + col];
            out[row * 4 + col] = sum;
        }
    return out;
}

MdlMatrix4 MdlBuildCompositeTransform4x4(const MdlTransform& t)
{
    float q[4] = {t.orientation[0], t.orientation[1], t.orientation[2], t.orientation[3]};
    MdlNormalizeQuaternion(q);
    float x = q[0], y = q[1], z = q[2], w = q[3];
    // Rows are the images of the unit axes, each scaled by its own axis' scale.
    float rows[3][3] = {
        {1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)},
        {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)},
        {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)},
    };
    MdlMatrix4 m{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m[r * 4 + c] = rows[r][c] * t.scale[r];
    // The position is written after scaling and stays unscaled, since translation applies last.
    m[12] = t.position[0];
    m[13] = t.position[1];
    m[14] = t.position[2];
    m[15] = 1;
    return m;
}

void MdlNormalizeQuaternion(float q[4])
{
    float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    // The negated test also sends a NaN length to the identity.
    if (!(length > 1e-12f)) {
        q[0] = q[1] = q[2] = 0;
        q[3] = 1;
        return;
    }
    for (int i = 0; i < 4; ++i)
        q[i] /= length;
}

void MdlSlerp(const float a[4], const float b[4], float u, float out[4])
{
    float cosine = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    // A negative cosine means b lies on the far side; negating it gives the same rotation by the
    // shorter way.
    float sign = cosine < 0 ? -1.0f : 1.0f;
    cosine *= sign;
    float wa = 1 - u, wb = u;
    // Close to a cosine of 1 the sine nears 0 and the division loses its precision, so the linear
    // weights stay and the final normalization restores unit length.
    if (cosine < 0.9995f) {
        float angle = std::acos(std::min(cosine, 1.0f));
        float s = std::sin(angle);
        wa = std::sin((1 - u) * angle) / s;
        wb = std::sin(u * angle) / s;
    }
    for (int i = 0; i < 4; ++i)
        out[i] = wa * a[i] + wb * sign * b[i];
    MdlNormalizeQuaternion(out);
}

float MdlRotationAngle(const float a[4], const float b[4])
{
    // The absolute value makes q and -q count as the same rotation. The dot product is the cosine
    // of half the angle, hence the doubling: 0.7071 gives about 90 degrees.
    float cosine = std::fabs(a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]);
    return 2 * std::acos(std::min(cosine, 1.0f));
}

float MdlFindAllowedLODError(float errorInPixels, int screenHeight, float verticalFov, float distance)
{
    if (screenHeight <= 0 || !(verticalFov > 0))
        return 0;
    // At distance 10 with a 90 degree field of view 20 units are visible, so one pixel of 1000
    // allows an error of 0.02. A negative distance ends up as 0.
    float visibleHeight = 2 * distance * std::tan(verticalFov * 0.5f);
    return std::max(0.0f, errorInPixels * visibleHeight / float(screenHeight));
}

} // namespace plat
