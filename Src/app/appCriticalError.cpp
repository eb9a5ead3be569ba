#include "Src/app/appConfigVars.h"
#include "Src/app/appGame.h"
#include "Src/app/appGameApp.h"
#include "KGE/lua/text/luaTranslation.h"
#include "KSL/core/crAllocator.h"
#include "KSL/core/crDebug.h"
#include "KSL/core/crText.h"
#include "KSL/fs/fsGlobal.h"
#include "platform/dialog/dlgMessageBox.h"

#include <spawn.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <string>

extern char** environ;

namespace KGE {

namespace {

constexpr char kUnspecifiedError[] =
    "[[KGE_UNSPEC_ERROR][Unspecified error occured (code %s1). Game will now close.][Error Message]]";
constexpr char kCaption[] = "[[KGE_CRITICAL_ERROR][Critical Error][Error Message]]";

// Messages that are not translation keys are shown as a code: the hash of the source file's name
// and the line, so that players can report it without seeing engine internals.
std::string ErrorCode(const char* file, int line)
{
    std::string name = file ? file : "";
    const size_t cut = name.find_last_of("\\/");
    if (cut != std::string::npos)
        name.erase(0, cut + 1);
    for (char& c : name)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return KSL::FormatString("[[EMPTY][%08X:%04X][]]", KSL::HashBuffer(name.data(), name.size()), line);
}

// The crash page opens in the user's browser; only an https address is handed over, as one argument.
void OpenCrashPage()
{
    const std::string url = AppVars::CrashURL.GetValue();
    if (plat::IsHeadless() || url.compare(0, 8, "https://") != 0)
        return;
    char opener[] = "xdg-open";
    char* argv[] = {opener, const_cast<char*>(url.c_str()), nullptr};
    pid_t pid;
    posix_spawnp(&pid, opener, nullptr, nullptr, argv, environ);
}

// The translation of `key`, or while the scripts cannot translate it the key's own default text
// filled with `args`: a start-up failure can come before the scripts define TranslateText, and an
// empty box tells the player nothing.
std::string Shown(std::string translated, const char* key, const KSL::FormatArgs& args = {})
{
    if (translated.empty())
        KSL::FormatTranslated(key, nullptr, translated, args);
    return translated;
}

// The part of a fatal text that is shown: all of it, or the key before its argument.
std::string KeyOf(const std::string& text)
{
    return text.substr(0, text.find(kCriticalErrorArgument));
}

// A text the player is shown as a translation (a key, with its argument filled in); any other is
// shown as an unspecified error with a code.
bool IsShownAsWritten(const std::string& key)
{
    return key.empty() || KSL::IsBracketedText(key);
}

} // namespace

std::string CriticalErrorText(const char* text, const char* file, int line)
{
    std::string message = text ? text : "";
    const size_t argument = message.find(kCriticalErrorArgument);
    if (argument != std::string::npos) {
        const KSL::FormatArgs args = {message.substr(argument + strlen(kCriticalErrorArgument))};
        message.resize(argument);
        if (KSL::IsBracketedText(message)) {
            std::string translated;
            KSL::FormatTranslated(message.c_str(), KSL::g_pTranslationTable, translated, args);
            return Shown(translated, message.c_str(), args);
        }
    }
    if (IsShownAsWritten(message))
        return Shown(KSL::Translate(message), message.c_str());
    const std::string code = ErrorCode(file, line);
    return Shown(KSL::TranslateFormat(kUnspecifiedError, code.c_str()), kUnspecifiedError, {code});
}

void CriticalErrorHandler(const char* text, const char* file, int line)
{
    const std::string message = CriticalErrorText(text, file, line);
    const std::string caption = Shown(KSL::Translate(kCaption), kCaption);
    // The log keeps what the player is shown; the engine's own text too where the player is shown an
    // unspecified error in its place, but never a key with its placeholders beside the text it makes.
    const std::string raw = text ? text : "";
    if (!IsShownAsWritten(KeyOf(raw)))
        KSL::Debug::WriteLog((raw + (raw.empty() || raw.back() != '\n' ? "\n" : "")).c_str(), false);
    KSL::Debug::WriteLog((caption + ": " + message + "\n").c_str(), false);
    static const plat::MessageBoxButton kOk[] = {{1, "OK"}};
    plat::MessageBoxRequest request;
    request.title = caption.c_str();
    request.message = message.c_str();
    request.buttons = kOk;
    request.buttonCount = 1;
    request.defaultId = request.escapeId = 1;
    plat::ShowMessageBox(request);
    OpenCrashPage();
    KSL::Debug::Done();
    KSL::SilenceAllocatorReports();
    KSL::FS::Shutdown();
    _exit(Game::IsGameStarted() ? 255 : Game::kStartupFailedExitCode);
}

} // namespace KGE
