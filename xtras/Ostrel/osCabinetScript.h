// The script instance: a decompressor context that lives from InitContext to EndContext, and the
// extractions run in it, each reporting every file and its progress to a handler of the caller's.
#pragma once

#include "xtras/Ostrel/osCabinetFiles.h"
#include "xtras/frame/xfFrame.h"

#include <mspack.h>

#include <string>
#include <vector>

namespace ostrel {

// Extraction results as the caller sees them. A decompressor failure adds its code to kDecompressor.
constexpr int32_t kDone = 0;
constexpr int32_t kNoContext = 1;
constexpr int32_t kCannotOpen = 2;
constexpr int32_t kNotCabinet = 3;
constexpr int32_t kNoInternalCast = 4;
constexpr int32_t kNoMember = 5;
constexpr int32_t kHandlerMissing = 6;
constexpr int32_t kTooFewArguments = 20;
constexpr int32_t kDecompressor = 4;

// The decompressor's error codes.
constexpr int32_t kCabinetNotFound = 1;
constexpr int32_t kNotACabinet = 2;
constexpr int32_t kCorruptCabinet = 4;
constexpr int32_t kAllocFailed = 5;
constexpr int32_t kTargetFile = 8;
constexpr int32_t kUserAbort = 11;

class CabinetScript {
public:
    ~CabinetScript();

    int32_t InitContext();
    int32_t EndContext();
    // `allFiles` for ExtractAllFiles; otherwise only the files named from the fifth argument on.
    int32_t Extract(const XtraCallInfo& call, bool allFiles);

    xtra::ScriptHost host;

private:
    struct Stage;
    int32_t ExtractWith(Stage& stage, const XtraCallInfo& call, bool allFiles);
    int32_t ExtractEntries(Stage& stage, mscabd_cabinet& cabinet, const std::string& target,
                           const std::vector<std::string>& wanted, bool allFiles);
    int32_t ExtractEntry(Stage& stage, mscabd_file& entry, const std::string& name, const std::string& target);

    CabinetFiles m_files;
    mscab_decompressor* m_context = nullptr;
};

} // namespace ostrel
