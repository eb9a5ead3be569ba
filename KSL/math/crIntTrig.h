// KR::RadToDeg keeps the renderer's name for it; it lives here beside the other angle conversions.
#pragma once
#include <cstdint>

// Integer roots and whole-degree trigonometry. Every peer must compute game geometry bit for bit
// alike, so these routines read fixed tables and integer arithmetic rather than the C library.
//
// Units: whole degrees (reduced modulo 360 where a routine says so); arc-minutes (21600 per turn);
// fixed-point sines and cosines at scale 4096 (4096 = 1.0); radians in the double and float routines.
namespace KSL {

struct Point;

inline constexpr int32_t kTrigScale = 4096;
inline constexpr int32_t kArcMinutesPerTurn = 21600;

// Whole degrees in arc-minutes. An angle whose arc-minutes pass the integers is first taken modulo
// a full turn, which names the same direction; every other angle converts exactly.
constexpr int32_t DegreesToArcMinutes(int32_t degrees)
{
    constexpr int32_t kLimit = INT32_MAX / 60;
    return (degrees > kLimit || degrees < -kLimit ? degrees % 360 : degrees) * 60;
}

// Exact floor of the square root of a 32-bit value (0..65535).
uint32_t ISqrt(uint32_t n);
// Integer square root of a 64-bit value: exact below 2^32; above, floor(sqrt(n >> 2k)) << k, which
// may fall short of the exact root by up to 2^k - 1.
uint32_t ISqrt64(uint64_t n);
// One Newton step from the classic bit-level guess: about 1/sqrt(x).
float InvSqrtFast(float x);

// Sine and cosine of a whole-degree angle at scale 4096, from the quarter-wave table.
void SinCosDeg(int32_t angle, int32_t& sine, int32_t& cosine);
int32_t SinDeg(int32_t angle);
// The sine of angle + 90: not always the table's stored cosine (CosDeg(89) is 71, not 90).
int32_t CosDeg(int32_t angle);

// The same from the six-decimal float table.
void SinCosDegF(int32_t angle, float& sine, float& cosine);
// SinCosDegF of the angle rounded to the nearest whole degree (ties to even).
void SinCosDegFRound(float angle, float& sine, float& cosine);
float SinDegF(int32_t angle);
float CosDegF(int32_t angle);

// Direction of (x, y) in arc-minutes, -10800..10800; 0 along +x and for the zero vector. The
// components are 64-bit so that the difference of two 32-bit positions keeps its direction.
int32_t IntAtan2(int64_t y, int64_t x);
// atan(r / 4096) in arc-minutes for r in 0..4096.
int32_t IntAtanRatio(int32_t r);
// Signed difference of the directions of two 2D vectors (z ignored) in whole degrees, -179..180.
int32_t AngleDiff(const Point& a, const Point& b);
// Arcsine in whole degrees of a sine at scale 4096: the degree whose table sine is nearest.
int32_t ArcSinDeg(int32_t sine);

// Double-precision arctangent family with fixed series, so that results do not depend on the C
// library's implementation.
double Atan(double x);
double Atan2(double y, double x);
double Asin(double x);
double Acos(double x);

// The same angle in (-180, 180].
float NormalizeAngleDegF(float degrees);

} // namespace KSL

namespace KR {

double RadToDeg(float radians);

} // namespace KR
