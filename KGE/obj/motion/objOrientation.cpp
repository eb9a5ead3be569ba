// Orientations given as a whole: an up vector with a heading, or a turn on top of the current
// orientation. Both end in the timed axis and angle setters, so transitions behave as theirs do.
#include "KGE/obj/objects/objGameObject.h"
#include "KSL/math/crAxisAngle.h"
#include "KSL/math/crIntTrig.h"

#include <cmath>

namespace KGE {

void GameObject::SetOrientation(const KSL::Point& upVector, int32_t heading, int32_t duration)
{
    // Normalised exactly: a vector straight down must come out at z = -4096, or the bisector below
    // would keep a unit of length and turn about the vertical instead of flipping over.
    const double x = upVector.x, y = upVector.y, z = upVector.HasHeight() ? upVector.z : 0;
    const double length = std::sqrt(x * x + y * y + z * z);
    KSL::Point up(0, 0, 4096);
    if (length > 0)
        up = KSL::Point(static_cast<int32_t>(x * 4096 / length), static_cast<int32_t>(y * 4096 / length),
                        static_cast<int32_t>(z * 4096 / length));
    // The half-turn about the bisector of the vertical and `up` brings the vertical onto `up`. It
    // also turns the heading by half a turn, as GetOrientation's own half-turn does on reading, so
    // the heading goes in as it is and the two stay each other's inverse.
    KSL::Point bisector(up.x / 2, up.y / 2, (up.z + 4096) / 2);
    if (bisector.x == 0 && bisector.y == 0 && bisector.z == 0)
        bisector = KSL::Point(0, 4096, 0);
    KSL::Point resultAxis;
    int32_t resultAngle = 0;
    KSL::CombineAxisAngle(KSL::Point(0, 0, 4096), bisector, resultAxis, resultAngle, KSL::DegreesToArcMinutes(heading), 10800);
    const int32_t time = GetTime();
    SetAxis(resultAxis.x, resultAxis.y, resultAxis.z, time, duration);
    SetAngle(resultAngle, time, duration);
}

void GameObject::RotateBy(const KSL::Point& turnAxis, int32_t degrees, int32_t time, int32_t duration)
{
    KSL::Point resultAxis;
    int32_t resultDegrees = 0;
    KSL::CombineAxisAngleDeg(GetVisualAngleDeg(), degrees, resultAxis, resultDegrees, GetVisualAxis(), turnAxis);
    SetAxis(resultAxis.x, resultAxis.y, resultAxis.z, time, duration);
    SetAngleDeg(resultDegrees, time, duration);
}

} // namespace KGE
