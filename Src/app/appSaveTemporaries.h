#pragma once
// A save is written whole to a temporary file beside it and then moved into place, so that a failed
// or interrupted save keeps the old one. A run killed while saving leaves its temporary behind; the
// next run removes such files when the user's folders are set up (one game runs per user, so no
// other run is saving then).
#include <string>

namespace KGE {

// The temporary a save of `file` is written to.
std::string SaveTemporaryOf(const char* file);
// Removes every save temporary below the save folder.
void RemoveAbandonedSaveTemporaries();

} // namespace KGE
