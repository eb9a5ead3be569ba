/*
 * Loads one animation from disk when the cache asks for it, and sets the output reference only
 * after the whole load has succeeded.
 */
#include "KR/dev/models/krGrannyAnimCache.h"

#include "KR/dev/models/krGrannyAnim.h"
#include "KSL/fs/fsGlobal.h"

namespace KR {

bool GrannyAnimCache::Load(const std::string& name, KSL::RCPtr<IRenderAnim>& out, int, int)
{
    if (!KSL::FS::Exists(name.c_str()))
        return false;
    KSL::RCPtr<KSL::IBlock> file;
    // Open returns an error text, so a non-null result means failure.
    if (KSL::FS::Open(file, name.c_str(), KSL::FS::kRead | KSL::FS::kShareRead) || !file)
        return false;
    KSL::RCPtr<GrannyAnim> anim(new GrannyAnim());
    if (!anim->LoadFromFile(file.Get(), name.c_str()))
        return false;
    out = anim.Get();
    return true;
}

} // namespace KR
