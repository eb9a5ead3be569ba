// A cabinet set: the cabinets that follow an opened cabinet, found beside it by the names each one
// gives for the next, joined to it so that files spanning them extract as one.
#pragma once

#include <mspack.h>

#include <deque>
#include <string>

namespace ostrel {

// Opens and appends every following cabinet of `first`, opened from `firstPath`. The next cabinet's
// name is matched in the first one's folder without regard to case, as set names were written. False
// when a named cabinet is missing, is no cabinet, does not continue the set or names one already in
// it; the cabinets joined so far stay with `first`. The decompressor keeps the paths it opened
// cabinets with and reads them while extracting, so `paths` receives them and must outlive the set.
bool JoinFollowingCabinets(mscab_decompressor& context, mscabd_cabinet& first, const std::string& firstPath,
                           std::deque<std::string>& paths);

} // namespace ostrel
