/*
 * Runs cabinet extraction for a script: it keeps one decompressor context, looks up the script
 * handler to call, opens the cabinet with its followers and writes the chosen entries below a
 * target folder. InitContext has to succeed before Extract. Control then goes from Extract through
 * ExtractWith and ExtractEntries to ExtractEntry, and the first result other than kDone ends the
 * run. The stage is passed down all the way, so that the handler hears of each chosen entry and of
 * its progress.
 */
#include "xtras/Ostrel/osCabinetScript.h"

#include "xtras/Ostrel/osCabinetSet.h"
#include "xtras/Ostrel/osEntryPath.h"
#include "xtras/Ostrel/osOutputFile.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <deque>

namespace ostrel {

namespace {

// Longest argument texts and output path, in bytes, as the launcher's scripts have always been held to.
constexpr size_t kMaxMemberName = 255;
constexpr size_t kMaxPath = 259;

// Callers add kDecompressor to the result, which sets these codes apart from the script's own.
// Codes without a case, such as a checksum error, count as a corrupt cabinet.
int32_t DecompressorErrorOf(int mspackError)
{
    switch (mspackError) {
    case MSPACK_ERR_OPEN: return kCabinetNotFound;
    case MSPACK_ERR_SIGNATURE: return kNotACabinet;
    case MSPACK_ERR_NOMEMORY: return kAllocFailed;
    case MSPACK_ERR_WRITE: return kTargetFile;
    default: return kCorruptCabinet;
    }
}

} // namespace

// What one extraction holds of the host: the stage objects down to the member whose script has the
// handler, all given back when the extraction ends.
struct CabinetScript::Stage {
    XtraHost* host = nullptr;
    XtraValueServices* values = nullptr;
    XtraStageServices* services = nullptr;
    XtraObject player = 0, movie = 0, cast = 0, member = 0;
    int32_t handler = 0;
    bool cancelled = false;

    ~Stage()
    {
        // Innermost object first, and the service last, because it is what releases the objects.
        // An object still 0 was never obtained; without a service all four are 0.
        for (XtraObject object : {member, cast, movie, player}) {
            if (object != 0) {
                services->Release(services, object);
            }
        }
        if (services != nullptr) {
            host->ReleaseService(host, services);
        }
    }

    // Calls the handler with three arguments. Kind 0 announces an entry, with its length as the
    // number; kind 1 reports progress, with the percent. The result and the arguments are released
    // whether or not the call succeeds.
    XtraErr Notify(int32_t kind, const std::string& name, int32_t number)
    {
        XtraValue args[3];
        values->IntegerToValue(values, kind, &args[0]);
        values->StringToValue(values, name.c_str(), &args[1]);
        values->IntegerToValue(values, number, &args[2]);
        XtraValue result{XTRA_VOID, 0, 0};
        XtraErr err = services->CallHandler(services, member, handler, 3, args, &result);
        values->ReleaseValue(values, &result);
        for (XtraValue& arg : args) {
            values->ReleaseValue(values, &arg);
        }
        return err;
    }
};

CabinetScript::~CabinetScript()
{
    // This runs before the members are destroyed, so the file callbacks in m_files still exist
    // while the decompressor shuts down.
    if (m_context != nullptr) {
        mspack_destroy_cab_decompressor(m_context);
    }
}

// Answers 0 for a new context, 1 when there is one already, which is kept, and 2 when the
// library's self-test or the creation fails.
int32_t CabinetScript::InitContext()
{
    if (m_context != nullptr) {
        return 1;
    }
    int selftest = MSPACK_ERR_OK;
    MSPACK_SYS_SELFTEST(selftest);
    if (selftest == MSPACK_ERR_OK) {
        m_context = mspack_create_cab_decompressor(m_files.System());
    }
    return m_context != nullptr ? 0 : 2;
}

int32_t CabinetScript::EndContext()
{
    if (m_context == nullptr) {
        return 1;
    }
    mspack_destroy_cab_decompressor(m_context);
    m_context = nullptr;
    return 0;
}

int32_t CabinetScript::Extract(const XtraCallInfo& call, bool allFiles)
{
    if (m_context == nullptr) {
        return kNoContext;
    }
    // The arguments are member, handler, cabinet path and target folder, then the entry names.
    // Extracting by name needs at least one name, hence five.
    if (call.argCount < (allFiles ? 4 : 5)) {
        return kTooFewArguments;
    }
    Stage stage;
    stage.host = host.Host();
    stage.values = host.Values();
    stage.services = static_cast<XtraStageServices*>(stage.host->QueryService(stage.host, &XTRA_SERVICE_STAGE));
    if (stage.services == nullptr) {
        return XTRA_E_NO_INTERFACE;
    }
    return ExtractWith(stage, call, allFiles);
}

int32_t CabinetScript::ExtractWith(Stage& stage, const XtraCallInfo& call, bool allFiles)
{
    XtraStageServices* s = stage.services;
    if (XtraErr err = s->GetPlayer(s, &stage.player); err != XTRA_OK) {
        // Set back to 0 after a failure, so that ~Stage doesn't release an object that was never
        // handed out. The movie, cast and member below follow the same rule.
        stage.player = 0;
        return err;
    }
    if (XtraErr err = s->GetActiveMovie(s, stage.player, &stage.movie); err != XTRA_OK) {
        stage.movie = 0;
        return err;
    }
    if (s->GetCast(s, stage.movie, "Internal", &stage.cast) != XTRA_OK) {
        stage.cast = 0;
        return kNoInternalCast;
    }
    std::string memberName;
    if (!host.ArgString(call, 0, kMaxMemberName, memberName) ||
        s->GetMember(s, stage.cast, memberName.c_str(), &stage.member) != XTRA_OK) {
        stage.member = 0;
        return kNoMember;
    }
    // The handler may come as a symbol already, or as its name.
    std::string handlerName;
    if (call.args[1].type == XTRA_SYMBOL) {
        stage.handler = call.args[1].integer;
    } else if (!host.ArgString(call, 1, kMaxPath, handlerName) ||
               stage.values->StringToSymbol(stage.values, handlerName.c_str(), &stage.handler) != XTRA_OK) {
        return kHandlerMissing;
    }

    std::string cabinetPath;
    if (!host.ArgString(call, 2, kMaxPath, cabinetPath)) {
        return kCannotOpen;
    }
    int probe = ::open(cabinetPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (probe < 0) {
        return kCannotOpen;
    }
    ::close(probe);
    mscabd_cabinet* cabinet = m_context->open(m_context, cabinetPath.c_str());
    if (cabinet == nullptr) {
        return m_context->last_error(m_context) == MSPACK_ERR_OPEN ? kCannotOpen : kNotCabinet;
    }

    // A file may go on in the cabinets that follow this one: the whole set is one archive. A set
    // with a part missing or out of place extracts nothing.
    std::deque<std::string> setPaths;
    // libmspack keeps using a cabinet's file name until the cabinet is closed. cabinetPath and
    // setPaths therefore have to outlive both close calls, and a deque growing at its end leaves
    // the strings already in it where they are.
    if (!JoinFollowingCabinets(*m_context, *cabinet, cabinetPath, setPaths)) {
        m_context->close(m_context, cabinet);
        return kDecompressor + kCabinetNotFound;
    }
    std::string target;
    std::vector<std::string> wanted;
    // A name that is no text or longer than any entry's name matches no entry.
    for (int i = 4; !allFiles && i < call.argCount; ++i) {
        if (std::string name; host.ArgString(call, i, kMaxPath, name)) {
            wanted.push_back(name);
        }
    }
    // An unusable target becomes a result instead of an early return, so that the close below
    // still runs.
    int32_t result = host.ArgString(call, 3, kMaxPath, target)
                         ? ExtractEntries(stage, *cabinet, TargetFolder(target), wanted, allFiles)
                         : kDecompressor + kTargetFile;
    m_context->close(m_context, cabinet);
    return result;
}

int32_t CabinetScript::ExtractEntries(Stage& stage, mscabd_cabinet& cabinet, const std::string& target,
                                      const std::vector<std::string>& wanted, bool allFiles)
{
    for (mscabd_file* entry = cabinet.files; entry != nullptr; entry = entry->next) {
        std::string name =
            (entry->attribs & MSCAB_ATTRIB_UTF_NAME) != 0 ? entry->filename : Latin1ToUtf8(entry->filename);
        std::string base = EntryBaseName(name);
        bool selected = allFiles;
        for (size_t i = 0; !selected && i < wanted.size(); ++i) {
            // Only the base name counts, without regard to ASCII case, so entries of the same name
            // in different folders are all selected. A wanted name that matches nothing is no
            // error.
            selected = strcasecmp(base.c_str(), wanted[i].c_str()) == 0;
        }
        if (!selected) {
            continue;
        }
        // The announcement comes before any file is created, so a failing handler stops the run
        // with this entry untouched and the earlier ones finished.
        if (stage.Notify(0, base, int32_t(entry->length)) != XTRA_OK) {
            stage.cancelled = true;
            return kHandlerMissing;
        }
        if (int32_t result = ExtractEntry(stage, *entry, name, target); result != kDone) {
            return result;
        }
    }
    return kDone;
}

int32_t CabinetScript::ExtractEntry(Stage& stage, mscabd_file& entry, const std::string& name,
                                    const std::string& target)
{
    std::vector<std::string> parts;
    if (!SplitEntryName(name, parts)) {
        return kDecompressor + kTargetFile;
    }
    // The limit covers folder and entry name together: a target of 200 bytes leaves room for a
    // name of 59, while 60 makes 260 and is refused.
    if (target.size() + name.size() > kMaxPath) {
        return kDecompressor + kUserAbort;
    }
    OutputFile output;
    if (!output.Create(target, parts)) {
        return kDecompressor + kTargetFile;
    }
    std::string base = EntryBaseName(name);
    // The descriptor is set just before extract, whose write-mode open picks it up and ignores the
    // name passed. The callback refers to `stage`, so it must not outlive this call; ClearOutput
    // drops it.
    m_files.SetOutput(output.Descriptor(), entry.length,
                      [&stage, base](int32_t percent) { stage.Notify(1, base, percent); });
    int err = m_context->extract(m_context, &entry, name.c_str());
    // Once the decompressor has opened the output, its Close has closed the descriptor too, and
    // `output` must not close it again. If extract failed before that, `output` still owns it.
    // This has to be asked before ClearOutput, which makes OutputTaken true in any case.
    if (m_files.OutputTaken()) {
        output.DescriptorTaken();
    }
    m_files.ClearOutput();
    if (err != MSPACK_ERR_OK) {
        output.Discard();
        return kDecompressor + DecompressorErrorOf(err);
    }
    output.Finish(entry);
    return kDone;
}

} // namespace ostrel
