// The cabinet plug-in: its classes, its method table and the hand-over of calls to its handlers.
#include "xtras/Ostrel/osCabinetScript.h"
#include "xtras/frame/xfFrame.h"

namespace {

// The order of the methods is tied to the selectors in Call, which count from "new" as 0:
// InitContext is 1 and ExtractFile is 4. A method added or moved here needs the same change there.
const char kMethodTable[] =
    "xtra Cabinets\n"
    "new object me\n"
    "-- Template handlers --\n"
    "* InitContext -- Inicializa un fichero .cab para descomprimir\n"
    "* EndContext -- Finaliza el fichero .cab\n"
    "* ExtractAllFiles string castMemberName, string callbackHandler, string strCabFileName, string "
    "strPathToExtract -- Descomprime todos los ficheros\n"
    "* ExtractFile string castMemberName, string callbackHandler, string strCabFileName, string "
    "strPathToExtract, * -- Descomprime varios ficheros\n";

// The outcome, an unknown selector included, goes back as the call's integer result, while the
// return value is XTRA_OK in each case.
XtraErr Call(void* instance, XtraCallInfo* call)
{
    auto* script = static_cast<ostrel::CabinetScript*>(instance);
    int32_t result = 0;
    switch (call->selector) {
    case 0: break;
    case 1: result = script->InitContext(); break;
    case 2: result = script->EndContext(); break;
    case 3:
    // Both extraction methods share one path; selector 3, ExtractAllFiles, sets allFiles.
    case 4: result = script->Extract(*call, call->selector == 3); break;
    default: result = XTRA_E_BAD_SELECTOR; break;
    }
    script->host.SetInteger(*call, result);
    return XTRA_OK;
}

} // namespace

const xtra::PluginDescription& xtra::ThisPlugin()
{
    // Built on the first call and kept, so the returned reference stays valid.
    static const PluginDescription description{
        {{0x0c, 0x5a, 0x81, 0x3e, 0x2b, 0x44, 0x4f, 0x10, 0xa6, 0x71, 0x19, 0xc2, 0x8e, 0x50, 0x0b, 0x01}},
        {{0x0c, 0x5a, 0x81, 0x3e, 0x2b, 0x44, 0x4f, 0x10, 0xa6, 0x71, 0x19, 0xc2, 0x8e, 0x50, 0x0b, 0x02}},
        kMethodTable,
        int32_t(sizeof(ostrel::CabinetScript)),
        xtra::CreateScript<ostrel::CabinetScript>,
        xtra::DestroyScript<ostrel::CabinetScript>,
        Call,
    };
    return description;
}
