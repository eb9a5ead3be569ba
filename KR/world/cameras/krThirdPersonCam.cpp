#include "KR/world/cameras/krThirdPersonCam.h"

#include <cmath>

#include "KGE/obj/session/objGameSession.h"
#include "KSL/math/crIntTrig.h"
#include "KSL/math/crTruncToInt.h"

namespace KR {

namespace {

constexpr int32_t kNoHeight = 0x7FFFFFFF;
constexpr float kPi = 3.14159265f;
static ControllerClass<ThirdPersonCam> s_registration;

// World units to tenths; a z without height keeps its marker. Points beyond the tenths' range, which
// only a script's mistake gives, stop at its ends.
KSL::Point ToTenths(const KSL::Point& p)
{
    const auto tenths = [](int32_t v) { return KSL::SaturateToInt32(double(v) * 10.0); };
    return {tenths(p.x), tenths(p.y), p.z == kNoHeight ? kNoHeight : tenths(p.z)};
}

KSL::Point ToWorld(const KSL::Point& p)
{
    return {p.x / 10, p.y / 10, p.z == kNoHeight ? kNoHeight : p.z / 10};
}

// The sum of an offset and a point in tenths, in metres; a z without height makes the sum's z
// without height.
Vec3F SumInMetres(const KSL::Point& a, const KSL::Point& b)
{
    const auto metres = [](int64_t tenths) { return float(double(tenths) * 0.001); };
    return {metres(int64_t(a.x) + b.x), metres(int64_t(a.y) + b.y),
            metres(a.z == kNoHeight || b.z == kNoHeight ? int64_t(kNoHeight) : int64_t(a.z) + b.z)};
}

float LengthSquared(const Vec3F& v)
{
    return v.x * v.x + v.y * v.y + v.z * v.z;
}

Vec3F Normalise(const Vec3F& v)
{
    const float k = 1.0f / std::sqrt(LengthSquared(v));
    return {v.x * k, v.y * k, v.z * k};
}

// Below this squared length a direction is taken as none.
constexpr float kNoDirection = 1e-12f;

} // namespace

ThirdPersonCam* ThirdPersonCam::CreateForReading()
{
    auto* camera = new ThirdPersonCam;
    for (TimedValue<KSL::Point>* point : {&camera->lookAt, &camera->eye, &camera->lookAtOffset, &camera->eyeOffset})
        point->start = point->end = {0, 0, kNoHeight};
    return camera;
}

int32_t ThirdPersonCam::GameNow()
{
    return KGE::g_pGameSession ? KGE::g_pGameSession->GetGameTime() : 0;
}

int32_t ThirdPersonCam::RealNow()
{
    return KGE::g_pGameSession ? KGE::g_pGameSession->GetRealTime() : 0;
}

const char* ThirdPersonCam::Persist(KSL::IPersistStream* stream)
{
    if (const char* error = FrameController::Persist(stream))
        return error;
    if (const char* error = roll.Persist(stream))
        return error;
    if (const char* error = rollOffset.Persist(stream))
        return error;
    for (TimedValue<KSL::Point>* point : {&lookAt, &eye, &lookAtOffset, &eyeOffset})
        if (const char* error = point->Persist(stream))
            return error;
    return nullptr;
}

void ThirdPersonCam::Update(float)
{
    if (!m_pFrame)
        return;
    const int32_t game = GameNow(), real = RealNow();
    const float r = roll.At(game) * kPi / 180.0f, s = std::sin(r), c = std::cos(r);
    const Vec3F to = SumInMetres(lookAtOffset.At(real), lookAt.At(game));
    const Vec3F from = SumInMetres(eyeOffset.At(real), eye.At(game));
    // An eye on its look-at, or looking along the tilted up, gives no frame: the last one stays
    // rather than rows of no number, which every later camera would inherit.
    const Vec3F ahead{to.x - from.x, to.y - from.y, to.z - from.z};
    if (!(LengthSquared(ahead) > kNoDirection))
        return;
    const Vec3F d = Normalise(ahead);
    // The world up tilted about the x axis by the roll, crossed with the view direction.
    const Vec3F side{s * d.z - c * d.y, c * d.x, -s * d.x};
    if (!(LengthSquared(side) > kNoDirection))
        return;
    const Vec3F right = Normalise(side);
    const Vec3F up{d.y * right.z - d.z * right.y, d.z * right.x - d.x * right.z, d.x * right.y - d.y * right.x};
    m_pFrame->rows[0] = right;
    m_pFrame->rows[1] = up;
    m_pFrame->rows[2] = d;
    m_pFrame->position = from;
    m_pFrame->scale = 1.0f;
}

void ThirdPersonCam::SetLookAt(const KSL::Point& point, int32_t ms, bool precise)
{
    lookAt.Set(precise ? point : ToTenths(point), ms, GameNow());
}

void ThirdPersonCam::SetEye(const KSL::Point& point, int32_t ms, bool precise)
{
    eye.Set(precise ? point : ToTenths(point), ms, GameNow());
}

void ThirdPersonCam::SetLookAtOffset(const KSL::Point& point, int32_t ms)
{
    lookAtOffset.Set(ToTenths(point), ms, RealNow());
}

void ThirdPersonCam::SetEyeOffset(const KSL::Point& point, int32_t ms)
{
    eyeOffset.Set(ToTenths(point), ms, RealNow());
}

void ThirdPersonCam::SetRoll(float degrees, int32_t ms)
{
    roll.Set(degrees, ms, GameNow());
}

void ThirdPersonCam::SetRollOffset(float degrees, int32_t ms)
{
    rollOffset.Set(degrees, ms, RealNow());
}

KSL::Point ThirdPersonCam::GetLookAt() const
{
    return ToWorld(lookAt.At(GameNow()));
}

KSL::Point ThirdPersonCam::GetEye() const
{
    return ToWorld(eye.At(GameNow()));
}

KSL::Point ThirdPersonCam::GetLookAtOffset() const
{
    return ToWorld(lookAtOffset.At(RealNow()));
}

KSL::Point ThirdPersonCam::GetEyeOffset() const
{
    return ToWorld(eyeOffset.At(RealNow()));
}

float ThirdPersonCam::GetRoll() const
{
    return roll.At(GameNow());
}

float ThirdPersonCam::GetRollOffset() const
{
    return rollOffset.At(RealNow());
}

float ThirdPersonCam::GetYaw() const
{
    const KSL::Point a = GetLookAt(), b = GetEye();
    return std::atan2(float(int64_t(a.y) - b.y), float(int64_t(a.x) - b.x)) * 180.0f / kPi;
}

float ThirdPersonCam::GetPitch() const
{
    const KSL::Point a = GetLookAt(), b = GetEye();
    const int64_t dx = int64_t(b.x) - a.x, dy = int64_t(b.y) - a.y;
    const float h = float(KSL::ISqrt64(uint64_t(dx * dx + dy * dy)));
    // In 64 bits: a z without height is the largest integer.
    return std::atan2(float(int64_t(b.z) - a.z), h) * 180.0f / kPi;
}

} // namespace KR
