#pragma once
// dbgReportObjectMemory: the objects of the current realm's map and their extensions, counted per
// class, written to the console log; nothing without a realm.

namespace KGE {

void ReportObjectMemory();

} // namespace KGE
