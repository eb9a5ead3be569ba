/*
 * Turns a model file into a playable animation by keeping the file and pointing at its first
 * animation and, if there is one, its first model. A packed image and a block on disk take
 * different routes, but both end in Load, which owns the file from then on. The two pointers lead
 * into that file and are good only while m_file holds it.
 */
#include "KR/dev/models/krGrannyAnim.h"

#include "KR/dev/models/krGrannyReader.h"
#include "KSL/core/crTiming.h"
#include "KSL/math/crTruncToInt.h"

namespace KR {

KSL::DebugCategory g_catGrAnim(KSL::DebugCategory::kAll, "GrAnim");

bool GrannyAnim::Load(plat::MdlFilePtr file, const char* name)
{
    // Cleared before the old file is let go, so a failed load leaves no pointer into it.
    m_animation = nullptr;
    m_model = nullptr;
    m_file = std::move(file);
    if (!m_file || m_file->animations.empty()) {
        m_file.reset();
        return false;
    }
    if (m_file->animations.size() > 1)
        KSL_PRINTF(g_catGrAnim, "GrannyAnim::Load: Multiple or zero animations found in %s\n", name);
    m_animation = &m_file->animations[0];
    m_model = m_file->models.empty() ? nullptr : &m_file->models[0];
    // The reader takes any finite duration: beyond 24 days it plays as the longest.
    m_duration = KSL::SaturateToInt32(double(m_animation->duration) * 1000.0);
    return true;
}

bool GrannyAnim::LoadInPlace(const uint8_t* image, uint32_t length)
{
    KSL_TIMING_HOOK("GrannyAnim :: LoadInplace");
    plat::MdlFilePtr file = plat::MdlRebaseImage(image, length, nullptr);
    return file && Load(std::move(file), "inplace");
}

bool GrannyAnim::LoadFromFile(KSL::IBlock* file, const char* name)
{
    plat::MdlFilePtr info = ReadGrannyFile(file, name);
    return info && Load(std::move(info), name);
}

} // namespace KR
