// The utilities plug-in: its classes, its method table and the hand-over of calls to its handlers.
#include "xtras/Quendra/qnUtilityScript.h"
#include "xtras/frame/xfFrame.h"

namespace {

// Code page 1252 text, as the launcher's scripts read it.
const char kMethodTable[] =
    "xtra Quendrix\n"
    "new object me\n"
    "-- Template handlers --\n"
    "* ZVOpenFileToChange string fileName -- Abre un fichero. Permanecer\xE1 abierto hasta que se cierre\n"
    "* ZVChangeValueInFile integer hFile, integer offset, integer newValue -- Cambia el valor en el fichero\n"
    "* ZVCloseFile integer hFile -- Cierra el fichero\n"
    "* ZVDXVersion -- Obtiene la versi\xF3n DirectX actualmente instalada\n"
    "* ZVDXVideoMemory -- Devuelve la memoria de v\xED"
    "deo disponible (aproximado)\n"
    "* ZVDXDeviceInfo -- Devuelve una cadena con el nombre del dispositivo\n"
    "* ZVRunProgram string commandLine -- Ejecuta un programa\n"
    "* ZVGetClusterSize string disk -- Obtiene el tama\xF1o de cluster de un disco\n"
    "* ZVSetUserInTollan string fullpathfilename, string userdata -- Mete el userdata en el fichero "
    "fullpathfilename (que debe ser el Root.fcm) del Tollan\n"
    "* ZVGetUserInTollan string fullpathfilename -- Obtiene el userdata del fichero fullpathfilename (que debe "
    "ser el Root.fcm) del Tollan\n"
    "* ZVGetTollanBlockVersion string fullpathfilename -- Devuelve la versi\xF3n del fichero indicado. Si no "
    "existe, devuelve -1\n"
    "* ZVTest -- Prueba DX8\n";

// The cast is unchecked, so the instance must be memory in which CreateScript built a
// UtilityScript. A handler that fails still gives XTRA_OK here, because it reports the failure in
// its result value, such as -1; only a selector that Run does not know becomes an error.
XtraErr Call(void* instance, XtraCallInfo* call)
{
    auto* script = static_cast<quendra::UtilityScript*>(instance);
    // Selector 0 succeeds without reaching Run, whose cases start at 1. Counting the table's
    // handler lines from "new" as 0 makes ZVOpenFileToChange 1 and ZVTest 12, so a line moved or
    // inserted there needs the same change in Run.
    if (call->selector == 0) {
        return XTRA_OK;
    }
    return script->Run(call->selector, *call) ? XTRA_OK : XTRA_E_BAD_SELECTOR;
}

} // namespace

const xtra::PluginDescription& xtra::ThisPlugin()
{
    // Built once, on the first call, and kept until the plug-in goes, because ClassAt hands out
    // pointers to the two ids inside it. The ids differ in their last byte alone: 1 for the
    // registration class, 2 for the script class.
    static const PluginDescription description{
        {{0x71, 0xe3, 0x0d, 0x96, 0x58, 0x2f, 0x4a, 0xc1, 0xb4, 0x3d, 0x6e, 0x07, 0x9c, 0x21, 0x0a, 0x01}},
        {{0x71, 0xe3, 0x0d, 0x96, 0x58, 0x2f, 0x4a, 0xc1, 0xb4, 0x3d, 0x6e, 0x07, 0x9c, 0x21, 0x0a, 0x02}},
        kMethodTable,
        int32_t(sizeof(quendra::UtilityScript)),
        xtra::CreateScript<quendra::UtilityScript>,
        xtra::DestroyScript<quendra::UtilityScript>,
        Call,
    };
    return description;
}
