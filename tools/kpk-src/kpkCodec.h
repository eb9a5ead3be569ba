#pragma once
// The page codecs a pack's files can be stored with, and the view that reads them decoded.
#include "KSL/fs/fsInterfaces.h"

#include <string>

namespace kpk {

// Makes `block` a compressed block stored in `target`.
using CodecBlockCreator = const char* (*)(KSL::RCPtr<KSL::IBlock>& block, KSL::RCPtr<KSL::IBlock> target);

// "lzss", "lzis", "zlib" or "none" (no creator: files are stored as they are).
bool FindCodec(const std::string& name, CodecBlockCreator& creator, std::string& error);

// The pack as readers see it: compressed files read as their plain bytes.
KSL::RCPtr<KSL::IFileSystem> DecodingView(KSL::RCPtr<KSL::IFileSystem> pack);

} // namespace kpk
