/*
 * Turns a codec's name into the function that makes blocks compressed with it, and wraps a pack in
 * a view that decodes them for readers.
 */
#include "kpkCodec.h"

#include "KSL/codec/fsBlockDecompressFS.h"
#include "KSL/codec/fsLZISBlock.h"
#include "KSL/codec/fsLZSSBlock.h"
#include "KSL/codec/fsZlibBlock.h"

namespace kpk {

bool FindCodec(const std::string& name, CodecBlockCreator& creator, std::string& error)
{
    static const struct {
        const char* name;
        CodecBlockCreator creator;
    } kCodecs[] = {{"none", nullptr},
                   {"lzss", KSL::CreateLZSSBlock},
                   {"lzis", KSL::CreateLZISBlock},
                   {"zlib", KSL::CreateZlibBlock}};
    for (const auto& codec : kCodecs) {
        if (name == codec.name) {
            // For "none" this is null and the result still true: success shows in the return
            // value, not in the pointer.
            creator = codec.creator;
            return true;
        }
    }
    error = "unknown codec \"" + name + "\" (lzss, lzis, zlib or none)";
    return false;
}

KSL::RCPtr<KSL::IFileSystem> DecodingView(KSL::RCPtr<KSL::IFileSystem> pack)
{
    KSL::RCPtr<KSL::IBlockDecompressFS> view;
    if (KSL::CreateBlockDecompressFS(view, pack))
        return pack;
    // Done before the view is handed out, so that its first reader already finds the decoders.
    KSL::RegisterPageDecoders(*view);
    return view;
}

} // namespace kpk
