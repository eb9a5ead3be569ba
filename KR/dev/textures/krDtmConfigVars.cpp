/*
 * Defines the tunable numbers of the dynamic texture manager, each with its script name, a change
 * callback, a starting value and a permitted range. All but DTM_UseManagedPool share one callback,
 * which asks for the slots to be laid out again. The sized variables form three families that run
 * by halves from 4096 down to 4, one variable per size. A new variable also needs its extern
 * declaration in the header before other code can use it.
 */
#include "KR/dev/textures/krDtmConfigVars.h"

#include "KR/dev/textures/krDynamicTextureManager.h"

namespace KR::cv {

namespace {
// The changed variable is not looked at, because each one leads to the same request. That request
// is a static call, so no manager object is needed here.
void MarkDtmSlotsDirty(KGE::LuaVar*)
{
    CDynamicTextureManager::RequestResetSlots();
}
} // namespace

// At the starting values 64 and 1024 the script function GetSlotLevels counts five levels: 64,
// 128, 256, 512 and 1024. Each limit has a range of its own and is not compared with the other.
KGE::LuaInt DTM_max_size("DTM.max_size", &MarkDtmSlotsDirty, 1024, KGE::Within(1, 16384));
KGE::LuaInt DTM_min_size("DTM.min_size", &MarkDtmSlotsDirty, 64, KGE::Within(1, 16384));
KGE::LuaInt DTM_max_vidmem_usage("DTM.max_vidmem_usage", &MarkDtmSlotsDirty, 50, KGE::Within(0, 100));
// These two start at 50 each, but their ranges are separate and nothing here ties them to a sum of
// 100.
KGE::LuaInt DTM_dxt1("DTM.dxt1", &MarkDtmSlotsDirty, 50, KGE::Within(0, 100));
KGE::LuaInt DTM_dxt3("DTM.dxt3", &MarkDtmSlotsDirty, 50, KGE::Within(0, 100));
// The null callback means that a change here does not ask for a slot reset by itself.
KGE::LuaInt DTM_UseManagedPool("DTM.UseManagedPool", nullptr, 1, KGE::kOnOff);
// The plain counts start at 2 for each size; 0 is within the range.
KGE::LuaInt DTM_num_4096("DTM.num_4096", &MarkDtmSlotsDirty, 2, KGE::Within(0, 1024));
KGE::LuaInt DTM_num_2048("DTM.num_2048", &MarkDtmSlotsDirty, 2, KGE::Within(0, 1024));
KGE::LuaInt DTM_num_1024("DTM.num_1024", &MarkDtmSlotsDirty, 2, KGE::Within(0, 1024));
KGE::LuaInt DTM_num_512("DTM.num_512", &MarkDtmSlotsDirty, 2, KGE::Within(0, 1024));
KGE::LuaInt DTM_num_256("DTM.num_256", &MarkDtmSlotsDirty, 2, KGE::Within(0, 1024));
KGE::LuaInt DTM_num_128("DTM.num_128", &MarkDtmSlotsDirty, 2, KGE::Within(0, 1024));
KGE::LuaInt DTM_num_64("DTM.num_64", &MarkDtmSlotsDirty, 2, KGE::Within(0, 1024));
KGE::LuaInt DTM_num_32("DTM.num_32", &MarkDtmSlotsDirty, 2, KGE::Within(0, 1024));
KGE::LuaInt DTM_num_16("DTM.num_16", &MarkDtmSlotsDirty, 2, KGE::Within(0, 1024));
KGE::LuaInt DTM_num_8("DTM.num_8", &MarkDtmSlotsDirty, 2, KGE::Within(0, 1024));
KGE::LuaInt DTM_num_4("DTM.num_4", &MarkDtmSlotsDirty, 2, KGE::Within(0, 1024));
// The forced counts start at 0, unlike the plain ones, and this holds for both formats.
KGE::LuaInt DTM_forced_dxt1_4096("DTM.forced_dxt1_4096", &MarkDtmSlotsDirty, 0, KGE::Within(0, 1024));
KGE::LuaInt DTM_forced_dxt1_2048("DTM.forced_dxt1_2048", &MarkDtmSlotsDirty, 0, KGE::Within(0, 1024));
KGE::LuaInt DTM_forced_dxt1_1024("DTM.forced_dxt1_1024", &MarkDtmSlotsDirty, 0, KGE::Within(0, 1024));
KGE::LuaInt DTM_forced_dxt1_512("DTM.forced_dxt1_512", &MarkDtmSlotsDirty, 0, KGE::Within(0, 1024));
KGE::LuaInt DTM_forced_dxt1_256("DTM.forced_dxt1_256", &MarkDtmSlotsDirty, 0, KGE::Within(0, 1024));
KGE::LuaInt DTM_forced_dxt1_128("DTM.forced_dxt1_128", &MarkDtmSlotsDirty, 0, KGE::Within(0, 1024));
KGE::LuaInt DTM_forced_dxt1_64("DTM.forced_dxt1_64", &MarkDtmSlotsDirty, 0, KGE::Within(0, 1024));
KGE::LuaInt DTM_forced_dxt1_32("DTM.forced_dxt1_32", &MarkDtmSlotsDirty, 0, KGE::Within(0, 1024));
KGE::LuaInt DTM_forced_dxt1_16("DTM.forced_dxt1_16", &MarkDtmSlotsDirty, 0, KGE::Within(0, 1024));
KGE::LuaInt DTM_forced_dxt1_8("DTM.forced_dxt1_8", &MarkDtmSlotsDirty, 0, KGE::Within(0, 1024));
KGE::LuaInt DTM_forced_dxt1_4("DTM.forced_dxt1_4", &MarkDtmSlotsDirty, 0, KGE::Within(0, 1024));
KGE::LuaInt DTM_forced_dxt3_4096("DTM.forced_dxt3_4096", &MarkDtmSlotsDirty, 0, KGE::Within(0, 1024));
KGE::LuaInt DTM_forced_dxt3_2048("DTM.forced_dxt3_2048", &MarkDtmSlotsDirty, 0, KGE::Within(0, 1024));
KGE::LuaInt DTM_forced_dxt3_1024("DTM.forced_dxt3_1024", &MarkDtmSlotsDirty, 0, KGE::Within(0, 1024));
KGE::LuaInt DTM_forced_dxt3_512("DTM.forced_dxt3_512", &MarkDtmSlotsDirty, 0, KGE::Within(0, 1024));
KGE::LuaInt DTM_forced_dxt3_256("DTM.forced_dxt3_256", &MarkDtmSlotsDirty, 0, KGE::Within(0, 1024));
KGE::LuaInt DTM_forced_dxt3_128("DTM.forced_dxt3_128", &MarkDtmSlotsDirty, 0, KGE::Within(0, 1024));
KGE::LuaInt DTM_forced_dxt3_64("DTM.forced_dxt3_64", &MarkDtmSlotsDirty, 0, KGE::Within(0, 1024));
KGE::LuaInt DTM_forced_dxt3_32("DTM.forced_dxt3_32", &MarkDtmSlotsDirty, 0, KGE::Within(0, 1024));
KGE::LuaInt DTM_forced_dxt3_16("DTM.forced_dxt3_16", &MarkDtmSlotsDirty, 0, KGE::Within(0, 1024));
KGE::LuaInt DTM_forced_dxt3_8("DTM.forced_dxt3_8", &MarkDtmSlotsDirty, 0, KGE::Within(0, 1024));
KGE::LuaInt DTM_forced_dxt3_4("DTM.forced_dxt3_4", &MarkDtmSlotsDirty, 0, KGE::Within(0, 1024));

} // namespace KR::cv
