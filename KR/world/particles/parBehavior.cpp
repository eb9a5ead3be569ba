/*
 * Reads a behaviour's parameters, decides when it is active and supplies the random draws its
 * classes share. ReadElement fills the fields through VisitParams, ScaleTimes then turns
 * milliseconds into steps, and IsActive compares those with the local step. ScaleTimes must
 * therefore run once, after reading and before stepping.
 */
#include "KR/world/particles/parBehavior.h"

#include "KSL/data/crXml.h"
#include "KSL/math/crRandom.h"
#include "KSL/math/crTruncToInt.h"


namespace KR::Particles {

namespace {

int32_t ScaleTime(int32_t ms, int stepsPerSecond)
{
    return int32_t(int64_t(ms) * stepsPerSecond / 1000);
}

} // namespace

void Behavior::ScaleTimes(int stepsPerSecond)
{
    TimeStart = ScaleTime(TimeStart, stepsPerSecond);
    // -1 means no stop and must stay so: scaled at 30 steps per second it would become 0 and end
    // the window at once.
    if (TimeStop != -1)
        TimeStop = ScaleTime(TimeStop, stepsPerSecond);
    TimePeriod = ScaleTime(TimePeriod, stepsPerSecond);
}

std::vector<std::string> Behavior::ReadElement(KSL::IXmlElement& element)
{
    ElementReader reader(element);
    VisitParams(reader);
    std::vector<std::string> problems = reader.Problems();
    if (!reader.Known())
        problems.push_back(std::string("unknown element <") + element.GetName() + "> in a behaviour of type \"" +
                           GetTypeName() + "\"");
    return problems;
}

void Behavior::VisitParams(ParamVisitor& visitor)
{
    visitor.Time(Key::TimeStart, TimeStart);
    visitor.Time(Key::TimeStop, TimeStop);
    visitor.Time(Key::TimePeriod, TimePeriod);
    visitor.Int(Key::PercentPeriod, PercentPeriod);
    visitor.Bins(Key::Bins, Bins);
    DescribeParams(visitor);
}

bool Behavior::IsActive(int localStep)
{
    int64_t t = localStep;
    if (TimePeriod != 0) {
        // A delay of a file's huge percentage puts the next period past the steps an instance counts:
        // it begins at their end, never at the other end of the range.
        const int32_t next = KSL::ClampToInt32(int64_t(PeriodOrigin) + PeriodOffset + TimePeriod);
        // Moves on by at most one period per call. With period 100, start 10 and stop 30, step 100
        // becomes the new origin and steps 110 to 129 are active; the offset drawn here delays
        // only the period after.
        if (t >= next) {
            PeriodOrigin = next;
            const float r = float(RandomRange(0, 1048576));
            PeriodOffset =
                SaturateToInt(float(PercentPeriod) * 0.01f * r * float(TimePeriod) * (1.0f / 1048576.0f) + 0.5f);
        }
        t -= PeriodOrigin;
    }
    return t >= TimeStart && (TimeStop == -1 || t < TimeStop);
}

void Behavior::CopyBaseParams(const Behavior& source)
{
    // The period origin and offset stay out, so a fresh clone begins its first period at step 0.
    Bins = source.Bins;
    TimeStart = source.TimeStart;
    TimeStop = source.TimeStop;
    TimePeriod = source.TimePeriod;
    PercentPeriod = source.PercentPeriod;
    Index = source.Index;
    EmitterNumber = source.EmitterNumber;
}

int32_t RandomRange(int32_t a, int32_t b)
{
    // Without a generator the lower bound comes back, making RandomUnit 0 and RandomSigned -1.
    return KSL::g_pRandom ? KSL::g_pRandom->Range(a, b) : a;
}

float RandomUnit()
{
    return float(RandomRange(0, 1048576)) * (1.0f / 1048576.0f);
}

float RandomSigned()
{
    return -1.0f + 2.0f * RandomUnit();
}

KSL::Point ToMapPoint(const Vec3& metres)
{
    return {SaturateToInt(metres.x * 100.0f + 0.1f), SaturateToInt(metres.y * 100.0f + 0.1f),
            SaturateToInt(metres.z * 100.0f + 0.1f)};
}

} // namespace KR::Particles
