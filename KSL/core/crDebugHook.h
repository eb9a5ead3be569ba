#pragma once
// How a fatal message reaches the log when a message hook is set (crDebug.h's SetMessageHook).

namespace KSL::Debug {

// True: the hook logs the message itself, as it shows it, and Message leaves the log to it; false
// (the default): Message logs the text as written before handing it over.
void SetMessageHookLogs(bool hookLogs);

} // namespace KSL::Debug
