/*
 * Gives other code access to the variables defined in krDtmConfigVars.cpp, as GetSlotLevels uses
 * the size limits. Callbacks, starting values and ranges stand at the definitions, so changing
 * those leaves this header alone. The objects are shared by the whole program, and a reader sees
 * whatever value was set last.
 */
#pragma once
// The dynamic texture manager's configuration variables ("DTM.*"). They live beside the manager,
// since a change of most of them asks it to lay out its slots again.
#include "KSL/settings/crConfigVar.h"

namespace KR::cv {

extern KGE::LuaInt DTM_max_size;
extern KGE::LuaInt DTM_min_size;
extern KGE::LuaInt DTM_max_vidmem_usage;
extern KGE::LuaInt DTM_dxt1;
extern KGE::LuaInt DTM_dxt3;
// The only one here whose change does not ask for a slot reset.
extern KGE::LuaInt DTM_UseManagedPool;
// One variable per slot size; the two forced families below repeat the same eleven sizes.
extern KGE::LuaInt DTM_num_4096;
extern KGE::LuaInt DTM_num_2048;
extern KGE::LuaInt DTM_num_1024;
extern KGE::LuaInt DTM_num_512;
extern KGE::LuaInt DTM_num_256;
extern KGE::LuaInt DTM_num_128;
extern KGE::LuaInt DTM_num_64;
extern KGE::LuaInt DTM_num_32;
extern KGE::LuaInt DTM_num_16;
extern KGE::LuaInt DTM_num_8;
extern KGE::LuaInt DTM_num_4;
extern KGE::LuaInt DTM_forced_dxt1_4096;
extern KGE::LuaInt DTM_forced_dxt1_2048;
extern KGE::LuaInt DTM_forced_dxt1_1024;
extern KGE::LuaInt DTM_forced_dxt1_512;
extern KGE::LuaInt DTM_forced_dxt1_256;
extern KGE::LuaInt DTM_forced_dxt1_128;
extern KGE::LuaInt DTM_forced_dxt1_64;
extern KGE::LuaInt DTM_forced_dxt1_32;
extern KGE::LuaInt DTM_forced_dxt1_16;
extern KGE::LuaInt DTM_forced_dxt1_8;
extern KGE::LuaInt DTM_forced_dxt1_4;
extern KGE::LuaInt DTM_forced_dxt3_4096;
extern KGE::LuaInt DTM_forced_dxt3_2048;
extern KGE::LuaInt DTM_forced_dxt3_1024;
extern KGE::LuaInt DTM_forced_dxt3_512;
extern KGE::LuaInt DTM_forced_dxt3_256;
extern KGE::LuaInt DTM_forced_dxt3_128;
extern KGE::LuaInt DTM_forced_dxt3_64;
extern KGE::LuaInt DTM_forced_dxt3_32;
extern KGE::LuaInt DTM_forced_dxt3_16;
extern KGE::LuaInt DTM_forced_dxt3_8;
extern KGE::LuaInt DTM_forced_dxt3_4;

} // namespace KR::cv
