/*
 * Defines the renderer's debug categories and its script variables as global objects. A variable
 * is built from its Lua key, a change callback or null, a default and, where one is given, a rule
 * for the values it accepts. Scripts address it by the key, C++ code by the object. A variable
 * with a callback announces its changes; one with null relies on its readers to look at the value
 * again. Keys begin with config. or kr., and the rules look at one value at a time, so relations
 * between variables are left to their readers.
 */
#include "KR/dev/device/krConfigVars.h"

#include "KR/dev/device/krGpuClass.h"
#include "KR/dev/device/krVarChanges.h"
#include "KSL/fs/fsGlobal.h"

#include <string>

namespace KR {
// The categories stand ahead of the variables, so within this translation unit they are
// constructed first and destroyed last.
KSL::DebugCategory g_catCreateRT(5, "CreateRT");
KSL::DebugCategory g_catRender(5, "render");
KSL::DebugCategory g_catEntityPrecacheDbg(KSL::DebugCategory::kAll, "EntityPrecacheDbg");
KSL::DebugCategory g_catGameRenderObjectDbg(4, "GameRenderObjectDbg");
} // namespace KR

namespace KR::cv {

namespace {

// A texture set is a folder of Textures/ named by one plain name; "" stands for the game's own
// textures. A set that is not there would leave every texture to the missing-texture picture.
bool IsTextureSet(const std::string& name)
{
    // The default is the empty string, so it has to pass; it does so without asking the file
    // system.
    if (name.empty())
        return true;
    // Keeps the name a direct child of Textures/. "winter/snow" fails on the slash and "C:" on the
    // colon, while "." and ".." contain none of the three characters and need their own tests.
    if (name.find_first_of("/\\:") != std::string::npos || name == "." || name == "..")
        return false;
    // "winter" is looked up as Textures/winter. The answer is not cached, so a set added while the
    // game runs is found the next time the test is made.
    return KSL::FS::Exists(("Textures/" + name).c_str());
}

} // namespace

// Within names both ends of the accepted range, here 1 and 8192, so 0 is not an accepted size.
// Clamped, used further down, is for values that are held to the nearer end.
KGE::LuaInt kr_MiniMapSize("kr.MiniMapSize", nullptr, 256, KGE::Within(1, 8192));
// kOnOff marks integers that serve as switches. They stay LuaInt, so C++ readers get 0 or 1 and
// not a bool.
KGE::LuaInt kr_ReportDefaultPool("kr.ReportDefaultPool", nullptr, 0, KGE::kOnOff);
KGE::LuaBool config_IsFullscreen("config.IsFullscreen", nullptr, false);
// The range admits the integers between its ends as well, such as 24, so a reader that wants 16 or
// 32 has to choose for itself. The depth bits below may also be 0, which is their default.
KGE::LuaInt config_ColorBits("config.ColorBits", nullptr, 32, KGE::Within(16, 32));
KGE::LuaInt config_VSync("config.VSync", nullptr, 0, KGE::kOnOff);
KGE::LuaInt config_DepthBits("config.DepthBits", nullptr, 0, KGE::Within(0, 32));
KGE::LuaInt config_Frequency("config.Frequency", nullptr, 0, KGE::Within(0, 1000));
// Every mesh's buffers must fit one chunk, and a chunk is one buffer the device allocates.
KGE::LuaInt config_MeshVertexBufferChunkSizeKb("config.MeshVertexBufferChunkSizeKb", nullptr, 1024,
                                               KGE::Within(64, 256 * 1024));
// In Kb, while the chunked lists take bytes as an int. The upper end is 262,144 Kb, or 268,435,456
// bytes, and still fits. A whole number of Kb is also a multiple of 32, so the padding of vertex
// ranges cannot push the used offset past the chunk's end.
KGE::LuaInt config_MeshIndexBufferChunkSizeKb("config.MeshIndexBufferChunkSizeKb", nullptr, 1024,
                                              KGE::Within(64, 256 * 1024));
// The upper end is 1,048,576 Mb, which is 2^40 bytes: a conversion to bytes has to be done in 64
// bits.
KGE::LuaInt config_MaxVramMb("config.MaxVramMb", nullptr, 0, KGE::Within(0, 1 << 20));
KGE::LuaInt config_RefRast("config.RefRast", nullptr, 0, KGE::kOnOff);
KGE::LuaStr config_Align("config.Align", nullptr, "");
// 0 is both the default and an accepted value, so readers must handle a width or height that has
// not been chosen. The upper end is the largest texture side named at the scene size below.
KGE::LuaInt config_Width("config.Width", nullptr, 0, KGE::Within(0, 16384));
KGE::LuaInt config_Height("config.Height", nullptr, 0, KGE::Within(0, 16384));
KGE::LuaInt kr_UseDtm("kr.UseDtm", nullptr, 0, KGE::kOnOff);
// A change here is announced through MarkVarChanged. kr.DistanceModifier and
// kr.LODDistanceModifier share its default and range but have no callback, so a copy made of those
// goes stale unnoticed.
KGE::LuaFloat kr_BillboardDistanceModifier("kr.BillboardDistanceModifier", &MarkVarChanged, 100.0f,
                                           KGE::Within(0.0f, 100000.0f));
KGE::LuaInt kr_UpdateLights("kr.UpdateLights", nullptr, 1, KGE::kOnOff);
// On by default: a failed resource is reported and the frames go on after a short pause; 0 keeps
// them stopped until scripts clear the failure.
KGE::LuaInt kr_ResumeFailedRender("kr.ResumeFailedRender", nullptr, 1, KGE::kOnOff);
KGE::LuaInt kr_EnableShadowTweak("kr.EnableShadowTweak", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_ObjectCounter("kr.ObjectCounter", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_ShowShadowmap("kr.ShowShadowmap", nullptr, 0, KGE::kOnOff);
KGE::LuaFloat kr_ShadowRange("kr.ShadowRange", nullptr, 120.0f, KGE::Within(0.0f, 1000000.0f));
KGE::LuaFloat kr_NormalmapRange("kr.NormalmapRange", nullptr, 200.0f, KGE::Within(0.0f, 1000000.0f));
KGE::LuaInt kr_Wireframe("kr.Wireframe", &MarkVarChanged, 0, KGE::kOnOff);
KGE::LuaInt kr_EnablePostprocess("kr.EnablePostprocess", nullptr, 0, KGE::kOnOff);
// A change of this name is announced, whereas kr.EnablePostprocess above has no callback: code
// that must notice the switch has to read it again.
KGE::LuaStr kr_Postprocess("kr.Postprocess", &MarkVarChanged, "");
KGE::LuaInt kr_InterfaceInScreenshot("kr.InterfaceInScreenshot", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_MipmapLodBias("kr.MipmapLodBias", nullptr, 0, KGE::Within(-16000, 16000));
KGE::LuaInt kr_ZPass("kr.ZPass", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_PauseRQ("kr.PauseRQ", nullptr, 0, KGE::kOnOff);
// 0 is accepted and is the default, so a reader that turns this into a frame time must treat it
// apart: 60 gives 1000 / 60 = 16 whole milliseconds, 0 would divide by zero.
KGE::LuaInt kr_MaxFps("kr.MaxFps", nullptr, 0, KGE::Within(0, 1000));
KGE::LuaInt kr_ReflectionSkipFrames("kr.ReflectionSkipFrames", nullptr, 0, KGE::Within(0, 1000));
KGE::LuaInt kr_ReflectionSkipDist("kr.ReflectionSkipDist", nullptr, 100, KGE::Within(0, 1000000));
KGE::LuaInt kr_ShowDepthBuffer("kr.ShowDepthBuffer", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_ObjectBillboardsReflection("kr.ObjectBillboardsReflection", nullptr, 0, KGE::kOnOff);
// A switch in spite of its name: it takes 0 or 1, not a depth range.
KGE::LuaInt kr_SkyboxZRange("kr.SkyboxZRange", nullptr, 1, KGE::kOnOff);
KGE::LuaInt kr_RenderWater("kr.RenderWater", nullptr, 1, KGE::kOnOff);
KGE::LuaFloat kr_WaterClipPlaneOffset("kr.WaterClipPlaneOffset", nullptr, 0.0f, KGE::Within(-1000000.0f, 1000000.0f));
// Percent of the main target: the water samples its pictures at most at the scene's own size.
KGE::LuaInt kr_ReflectionRenderTargetSize("kr.ReflectionRenderTargetSize", nullptr, 30, KGE::Clamped(1, 100));
// On a target 1920 wide, 50 gives 960, and the reflection's default 30 gives 576. A script that
// asks for 150 gets 100.
KGE::LuaInt kr_RefractionRenderTargetSize("kr.RefractionRenderTargetSize", nullptr, 50, KGE::Clamped(1, 100));
KGE::LuaInt kr_LockCamera("kr.LockCamera", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_ShadowSoftBS("kr.ShadowSoftBS", nullptr, 400, KGE::Within(0, 1000000));
KGE::LuaInt kr_SunPulseStrength("kr.SunPulseStrength", nullptr, 0, KGE::Within(0, 1000));
// The lower end of 10 keeps this usable as a divisor. The wind periods further down accept 0 and
// need a test first.
KGE::LuaInt kr_SunPulsePeriod("kr.SunPulsePeriod", nullptr, 1000, KGE::Within(10, 60 * 60 * 1000));
KGE::LuaInt kr_WindPower("kr.WindPower", nullptr, 0, KGE::Within(0, 100));
KGE::LuaInt kr_DisableSunColor("kr.DisableSunColor", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_DisableBackColor("kr.DisableBackColor", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_DisableSkyColor("kr.DisableSkyColor", nullptr, 0, KGE::kOnOff);
// Must stay above 0: with the near plane at 0 a perspective projection gives all points the same
// depth. The range does not look at kr.FarZ, which may be as low as 1, so near below far is up to
// whoever sets the two.
KGE::LuaFloat kr_NearZ("kr.NearZ", nullptr, 1.0f, KGE::Within(0.01f, 10000.0f));
// No rule is given, so any integer reaches the reader.
KGE::LuaInt kr_ForceReset("kr.ForceReset", nullptr, 0);
KGE::LuaInt kr_RenderSingleTriangle("kr.RenderSingleTriangle", nullptr, 0, KGE::kOnOff);
// Any whole number from 0 to 16 passes, 3 or 5 included, for this and for kr.Anisotropy; matching
// it to what the device offers is left to the reader.
KGE::LuaInt kr_Antialiasing("kr.Antialiasing", nullptr, 0, KGE::Within(0, 16));
KGE::LuaInt kr_Anisotropy("kr.Anisotropy", nullptr, 0, KGE::Within(0, 16));
KGE::LuaInt kr_PrintRT("kr.PrintRT", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_EvictManagedAtReset("kr.EvictManagedAtReset", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_UseCustomDepth("kr.UseCustomDepth", nullptr, 0, KGE::kOnOff);
// Pixels, or below 0 a percentage of the back buffer; no device makes a texture past 16384.
KGE::LuaInt kr_SceneWidth("kr.SceneWidth", nullptr, 0, KGE::Within(-400, 16384));
// On a back buffer 1080 high, -50 gives 540 and -200 gives 2160, so negative values can enlarge as
// well as shrink. At -400 for both sides the scene has 16 times the pixels. The default 0 is
// neither a percentage nor a usable pixel count and needs its own case.
KGE::LuaInt kr_SceneHeight("kr.SceneHeight", nullptr, 0, KGE::Within(-400, 16384));
KGE::LuaInt kr_UseGPUScreenshotAccumulation("kr.UseGPUScreenshotAccumulation", nullptr, 1, KGE::kOnOff);
KGE::LuaInt kr_EvictManagedAtCreate("kr.EvictManagedAtCreate", nullptr, 0, KGE::kOnOff);
// The upper end is the largest 32-bit signed integer, so in effect just 0 and negative values are
// ruled out.
KGE::LuaInt kr_MinRopsToInstance("kr.MinRopsToInstance", nullptr, 3, KGE::Within(1, 2147483647));
// The one string here with a test of its own; the other LuaStr variables take any text. The
// function is handed over by address and must be declared above this line.
KGE::LuaStr kr_TextureSet("kr.TextureSet", &MarkVarChanged, "", &IsTextureSet);
KGE::LuaInt kr_SaveShaderState("kr.SaveShaderState", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_SoftShadows("kr.SoftShadows", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_ForceGlossMapsOff("kr.ForceGlossMapsOff", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_UseLinearColor("kr.UseLinearColor", nullptr, 0, KGE::kOnOff);
// A separate key from kr.ZPass above, which defaults to 0: setting one does not change the other.
KGE::LuaInt kr_EnableZPass("kr.EnableZPass", nullptr, 1, KGE::kOnOff);
KGE::LuaInt kr_UseShaderCache("kr.UseShaderCache", nullptr, 1, KGE::kOnOff);
KGE::LuaStr config_ShaderStatsTarget("config.ShaderStatsTarget", nullptr, "");
// The ends keep clear of 0 and 180 degrees, where the tangent of half the angle is 0 or has no
// value. Camera holds its angles in radians, its default fovX of 1.5707964 being these same 90
// degrees, so the value must be converted on the way.
KGE::LuaFloat kr_FovAngle("kr.FovAngle", nullptr, 90.0f, KGE::Within(1.0f, 179.0f));
KGE::LuaInt kr_ZPassRenderOps("kr.ZPassRenderOps", nullptr, 30, KGE::Within(0, 1 << 20));
// The three thresholds have no range, so negative and very large values reach their readers
// unchanged.
KGE::LuaFloat kr_ZPassThreshold("kr.ZPassThreshold", nullptr, 0.5f);
KGE::LuaFloat kr_SceneThreshold("kr.SceneThreshold", nullptr, 0.0f);
KGE::LuaFloat kr_ReflectionThreshold("kr.ReflectionThreshold", nullptr, 0.0f);
KGE::LuaInt kr_MaxRopVertsToInstance("kr.MaxRopVertsToInstance", nullptr, 1024, KGE::Within(0, 1 << 20));
KGE::LuaInt kr_TestPostProcAllocationFailure("kr.TestPostProcAllocationFailure", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_PostProcPhases("kr.PostProcPhases", nullptr, 1, KGE::kOnOff);
// The grid is built per target size and drawn by every stage: its cells per side are held to 256
// (131,072 triangles) whatever a script asks.
KGE::LuaInt kr_PostProcSubdivison("kr.PostProcSubdivison", nullptr, 1, KGE::Clamped(0, 256));
KGE::LuaInt kr_CRTextDistance("kr.CRTextDistance", nullptr, 100, KGE::Within(0, 1000000));
// Texels on a side; a map of 8192 squared already takes a quarter of a gigabyte.
KGE::LuaInt kr_ShadowmapSize("kr.ShadowmapSize", nullptr, 0, KGE::Within(0, 8192));
KGE::LuaInt kr_ShadowmapDepth("kr.ShadowmapDepth", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_ShadowFromTerrain("kr.ShadowFromTerrain", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_ShadowFromTransparent("kr.ShadowFromTransparent", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_MaxVisHeight("kr.MaxVisHeight", nullptr, 0, KGE::Within(-100000, 100000));
KGE::LuaInt kr_ShadowMaxPoints("kr.ShadowMaxPoints", nullptr, 2048, KGE::Within(0, 1 << 20));
// A turn past either end of the circle is drawn at that end.
KGE::LuaInt kr_SkyRotationAngle("kr.SkyRotationAngle", nullptr, 0, KGE::Clamped(0, 360));
KGE::LuaInt kr_DisableSkySprites("kr.DisableSkySprites", nullptr, 0, KGE::kOnOff);
// At the upper ends of this and kr.MaxTrailLength the product is 4096 * 8192 = 33,554,432, which
// still fits a 32-bit int. Both default to 0, so leaving kr.RenderTrails at 1 does not by itself
// give any trail room.
KGE::LuaInt kr_MaxTrails("kr.MaxTrails", nullptr, 0, KGE::Within(0, 4096));
KGE::LuaInt kr_MaxTrailLength("kr.MaxTrailLength", nullptr, 0, KGE::Within(0, 8192));
KGE::LuaInt kr_RenderTrails("kr.RenderTrails", nullptr, 1, KGE::kOnOff);
// Not a switch: three values are accepted, 0 to 2. The position below takes four, 0 to 3.
KGE::LuaInt kr_FpsCounter("kr.FpsCounter", nullptr, 0, KGE::Within(0, 2));
KGE::LuaInt kr_FpsCounterPos("kr.FpsCounterPos", nullptr, 0, KGE::Within(0, 3));
KGE::LuaInt kr_AnimationInGameTime("kr.AnimationInGameTime", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_Shadowmap("kr.Shadowmap", nullptr, 0, KGE::kOnOff);
// Has a callback of its own in place of MarkVarChanged, as has kr.MaxInstanceCap below. Giving
// either the common callback would drop the handling meant for that variable.
KGE::LuaStr kr_RenderPath("kr.RenderPath", &OnRenderPathChanged, "");
KGE::LuaInt kr_UseBakedTerrain("kr.UseBakedTerrain", &MarkVarChanged, 0, KGE::kOnOff);
KGE::LuaInt kr_MaxInstanceCap("kr.MaxInstanceCap", &OnMaxInstanceCapChanged, 1, KGE::Within(0, 10000));
KGE::LuaInt kr_UseTerrainLOD("kr.UseTerrainLOD", &MarkVarChanged, 0, KGE::kOnOff);
KGE::LuaInt kr_SinglePassGrass("kr.SinglePassGrass", &MarkVarChanged, 0, KGE::kOnOff);
// The default is also the upper end, so a script can lower the density but not raise it.
KGE::LuaInt kr_GrassDensity("kr.GrassDensity", &MarkVarChanged, 100, KGE::Within(0, 100));
KGE::LuaInt kr_WaterRefraction("kr.WaterRefraction", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_WaterReflection("kr.WaterReflection", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_RenderTerrainCursor("kr.RenderTerrainCursor", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_RenderUnfocused("kr.RenderUnfocused", nullptr, 0, KGE::kOnOff);
KGE::LuaFloat kr_DistanceModifier("kr.DistanceModifier", nullptr, 100.0f, KGE::Within(0.0f, 100000.0f));
KGE::LuaInt kr_GrassPackUnderWater("kr.GrassPackUnderWater", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_GrassHeightQuantizationLimit("kr.GrassHeightQuantizationLimit", nullptr, 10, KGE::Within(0, 100000));
KGE::LuaInt kr_GrassAxisQuantizationLimit("kr.GrassAxisQuantizationLimit", nullptr, 950, KGE::Within(0, 1000));
KGE::LuaInt kr_ShadowOnTerrain("kr.ShadowOnTerrain", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_ShadowOnWater("kr.ShadowOnWater", nullptr, 0, KGE::kOnOff);
// A disabling switch that starts at 1: what it names stays off until a script writes 0.
KGE::LuaInt kr_DisableShadowPixelshader("kr.DisableShadowPixelshader", nullptr, 1, KGE::kOnOff);
KGE::LuaInt kr_TerrainAABB("kr.TerrainAABB", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_MapObjects("kr.MapObjects", nullptr, 1, KGE::kOnOff);
KGE::LuaInt kr_Outsiders("kr.Outsiders", nullptr, 1, KGE::kOnOff);
KGE::LuaInt kr_RenderTerrain("kr.RenderTerrain", nullptr, 1, KGE::kOnOff);
KGE::LuaInt kr_RenderTerrainBaked("kr.RenderTerrainBaked", nullptr, 1, KGE::kOnOff);
KGE::LuaInt kr_RenderTerrainSplats("kr.RenderTerrainSplats", nullptr, 1, KGE::kOnOff);
KGE::LuaInt kr_TerrainTexture("kr.TerrainTexture", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_TerrainLayerShadowing("kr.TerrainLayerShadowing", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_TerrainDebugDraw("kr.TerrainDebugDraw", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_TerrainIsoRender("kr.TerrainIsoRender", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_RenderBSpheres("kr.RenderBSpheres", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_RenderOBBs("kr.RenderOBBs", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_TerrainNormalmapImportance("kr.TerrainNormalmapImportance", nullptr, 0);
KGE::LuaInt kr_TerrainSpecularmapImportance("kr.TerrainSpecularmapImportance", nullptr, 0);
KGE::LuaInt kr_TerrainTexturePriority("kr.TerrainTexturePriority", nullptr, 2048, KGE::Within(0, 1 << 20));
KGE::LuaInt kr_ShowSurfaces("kr.ShowSurfaces", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_ForceTerrainAmbientOcclusionOff("kr.ForceTerrainAmbientOcclusionOff", nullptr, 0, KGE::kOnOff);
// Default and upper end agree, 3 here and 7 for terrain, so scripts can reduce the number of
// lights but not go past it. Code that sizes arrays by these ends must be changed along with them.
KGE::LuaInt kr_MaxObjectLights("kr.MaxObjectLights", nullptr, 3, KGE::Within(0, 3));
KGE::LuaInt kr_MaxTerrainLights("kr.MaxTerrainLights", nullptr, 7, KGE::Within(0, 7));
KGE::LuaInt kr_ShowBlockPass("kr.ShowBlockPass", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_ShowCollisions("kr.ShowCollisions", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_ShowBuildSurfaces("kr.ShowBuildSurfaces", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_ShowSelectionCollisions("kr.ShowSelectionCollisions", nullptr, 0, KGE::kOnOff);
// With the defaults the blend spans 50 units, from 200 to 250. Neither end has a range, so a
// reader that divides by the difference must be ready for equal or swapped values.
KGE::LuaFloat kr_BakedBlendStart("kr.BakedBlendStart", nullptr, 200.0f);
KGE::LuaFloat kr_BakedBlendEnd("kr.BakedBlendEnd", nullptr, 250.0f);
KGE::LuaInt kr_MapRenderObjects("kr.MapRenderObjects", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_SortPatches("kr.SortPatches", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_RenderDecals("kr.RenderDecals", nullptr, 1, KGE::kOnOff);
KGE::LuaInt kr_GrassWind("kr.GrassWind", nullptr, 1, KGE::kOnOff);
// 0 is accepted and is the default, so it cannot be used as a divisor untested. The upper end, 60
// * 60 * 1000 = 3,600,000, is one hour when counted in milliseconds.
KGE::LuaInt kr_GrassWindPeriod("kr.GrassWindPeriod", nullptr, 0, KGE::Within(0, 60 * 60 * 1000));
KGE::LuaInt kr_GrassWindCoefX("kr.GrassWindCoefX", nullptr, 150, KGE::Within(-100000, 100000));
KGE::LuaInt kr_GrassWindCoefY("kr.GrassWindCoefY", nullptr, 150, KGE::Within(-100000, 100000));
KGE::LuaInt kr_WindGameTime("kr.WindGameTime", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_BuildTerrainLOD("kr.BuildTerrainLOD", nullptr, 0, KGE::kOnOff);
KGE::LuaFloat kr_LODToleranceTerrain("kr.LODToleranceTerrain", nullptr, 0.0f, KGE::Within(0.0f, 1000000.0f));
KGE::LuaInt kr_LODSkirts("kr.LODSkirts", nullptr, 0, KGE::Within(0, 100000));
// The four distances default to 0 and are checked one by one. Nothing here makes them grow from
// LOD2 to LOD16, so a search through them must not assume that order.
KGE::LuaFloat kr_LOD2Distance("kr.LOD2Distance", nullptr, 0.0f, KGE::Within(0.0f, 1000000.0f));
KGE::LuaFloat kr_LOD4Distance("kr.LOD4Distance", nullptr, 0.0f, KGE::Within(0.0f, 1000000.0f));
KGE::LuaFloat kr_LOD8Distance("kr.LOD8Distance", nullptr, 0.0f, KGE::Within(0.0f, 1000000.0f));
KGE::LuaFloat kr_LOD16Distance("kr.LOD16Distance", nullptr, 0.0f, KGE::Within(0.0f, 1000000.0f));
// The limits accept any integer from 1 to 64, powers of two or not, and a minimum above the
// maximum is not refused. The defaults 1 and 16 enclose the steps 2, 4, 8 and 16 that have
// distances above.
KGE::LuaInt kr_MinTerrainLOD("kr.MinTerrainLOD", nullptr, 1, KGE::Within(1, 64));
KGE::LuaInt kr_MaxTerrainLOD("kr.MaxTerrainLOD", nullptr, 16, KGE::Within(1, 64));
KGE::LuaInt kr_RenderGrass("kr.RenderGrass", nullptr, 1, KGE::kOnOff);
// Both fade ends default to 0, which leaves a span of 0: a fade computed by dividing by max minus
// min needs that case handled.
KGE::LuaInt kr_GrassFadeRangeMin("kr.GrassFadeRangeMin", nullptr, 0, KGE::Within(0, 100000));
KGE::LuaInt kr_GrassFadeRangeMax("kr.GrassFadeRangeMax", nullptr, 0, KGE::Within(0, 100000));
KGE::LuaInt kr_GrassDeviation("kr.GrassDeviation", nullptr, 0, KGE::Within(0, 100000));
// Enough slots for every cell around the camera at any fade range the driving allows; more would
// only hold memory.
KGE::LuaInt kr_MaxGrassSlots("kr.MaxGrassSlots", nullptr, 0, KGE::Within(0, 256));
// KB per slot. Indices are 16-bit, so a slot holds at most 65536 vertices of 24 bytes; eight indices
// for each leave room for any mesh, and a slot's two buffers stay a few megabytes.
KGE::LuaInt kr_GrassVertexBufferSize("kr.GrassVertexBufferSize", nullptr, 0, KGE::Within(0, 65536 * 24 / 1024));
// The ends come to 1536 Kb for vertices and 1024 Kb, or 524,288 indices, here. The products must
// stay ahead of the division, as 24 / 1024 alone is 0 in integers. With 256 slots of full size the
// buffers would take 256 * 2560 Kb = 640 MB.
KGE::LuaInt kr_GrassIndexBufferSize("kr.GrassIndexBufferSize", nullptr, 0, KGE::Within(0, 8 * 65536 * 2 / 1024));
KGE::LuaInt kr_WaterAnimType("kr.WaterAnimType", nullptr, 0, KGE::kOnOff);
// By default 1300 spread over the 65 frames below gives 20 a frame. Both ranges start at 1, so
// either can be a divisor, but a duration of 1 over 100 frames gives a step of 0 in integer
// arithmetic.
KGE::LuaInt kr_WaterAnimDuration("kr.WaterAnimDuration", nullptr, 1300, KGE::Within(1, 60 * 60 * 1000));
KGE::LuaInt kr_WaterAnimFrames("kr.WaterAnimFrames", nullptr, 65, KGE::Within(1, 100));
KGE::LuaStr kr_WaterFilename("kr.WaterFilename", nullptr, "Textures/Water/Waves/water_00");
KGE::LuaInt kr_CullReflection("kr.CullReflection", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_WaterFresnel("kr.WaterFresnel", nullptr, 1, KGE::kOnOff);
KGE::LuaInt kr_WaterSpecular("kr.WaterSpecular", nullptr, 1, KGE::kOnOff);
KGE::LuaInt kr_WaterShadow("kr.WaterShadow", nullptr, 1, KGE::kOnOff);
KGE::LuaInt kr_WaterFoam("kr.WaterFoam", nullptr, 1, KGE::kOnOff);
KGE::LuaInt kr_RenderHorizonWater("kr.RenderHorizonWater", nullptr, 1, KGE::kOnOff);
KGE::LuaInt kr_RenderHorizonSeabed("kr.RenderHorizonSeabed", nullptr, 1, KGE::kOnOff);
// The index figures below are twice the vertex figures, in start size and in step, so change them
// together to keep that ratio. The steps may be 0, and a loop that grows by the step until the
// data fits would then not end.
KGE::LuaInt kr_DecalVBStartSize("kr.DecalVBStartSize", nullptr, 50000, KGE::Within(0, 1 << 24));
KGE::LuaInt kr_DecalVBGrowStep("kr.DecalVBGrowStep", nullptr, 10000, KGE::Within(0, 1 << 24));
KGE::LuaInt kr_DecalIBStartSize("kr.DecalIBStartSize", nullptr, 100000, KGE::Within(0, 1 << 24));
KGE::LuaInt kr_DecalIBGrowStep("kr.DecalIBGrowStep", nullptr, 20000, KGE::Within(0, 1 << 24));
KGE::LuaInt kr_ShowInfluenceGrid("kr.ShowInfluenceGrid", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_EnableAlpha2Coverage("kr.EnableAlpha2Coverage", nullptr, 0, KGE::kOnOff);
// A cell of 10 patches of 3200 units stays under the 32,768 units its 16-bit positions can span.
KGE::LuaInt kr_TerrainPatchesPerBbPatch("kr.TerrainPatchesPerBbPatch", nullptr, 4, KGE::Within(1, 10));
KGE::LuaInt kr_Enable2PassBillboards("kr.Enable2PassBillboards", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_BillboardQuality("kr.BillboardQuality", nullptr, 1, KGE::kOnOff);
// Drawing and simulating are separate switches and both start at 0, so a script has to set each of
// them. kr.SoftParticles starts at 1 but does not turn on either.
KGE::LuaInt kr_RenderParticles("kr.RenderParticles", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_SimulateParticles("kr.SimulateParticles", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_SoftParticles("kr.SoftParticles", nullptr, 1, KGE::kOnOff);
KGE::LuaInt kr_ObjectBillboards("kr.ObjectBillboards", nullptr, 0, KGE::kOnOff);
KGE::LuaFloat kr_LODDistanceModifier("kr.LODDistanceModifier", nullptr, 100.0f, KGE::Within(0.0f, 100000.0f));
// Quads of 4 vertices with 16-bit indices.
KGE::LuaInt kr_MaxParticles("kr.MaxParticles", nullptr, 6000, KGE::Within(0, 16384));
// This and the maximum below are checked separately; the defaults 20 and 50 are in order, but a
// script can reverse them.
KGE::LuaFloat kr_ParticleMinLODDistance("kr.ParticleMinLODDistance", nullptr, 20.0f, KGE::Within(0.0f, 1000000.0f));
KGE::LuaFloat kr_ParticleMaxLODDistance("kr.ParticleMaxLODDistance", nullptr, 50.0f, KGE::Within(0.0f, 1000000.0f));
// The range 1 to 1000 keeps a step in whole milliseconds between 1000 and 1, never 0: the default
// 8 gives 125. The same range serves kr.DefaultParticleSimulFps below, whose 20 gives 50.
KGE::LuaInt kr_ParticlesFPS("kr.ParticlesFPS", nullptr, 8, KGE::Within(1, 1000));
KGE::LuaInt kr_PartShutdownTime("kr.PartShutdownTime", nullptr, 1500, KGE::Within(0, 60 * 60 * 1000));
// Percent; the rain reads them held to these ends.
KGE::LuaInt kr_RainOffset("kr.RainOffset", nullptr, 0, KGE::Clamped(-100, 100));
KGE::LuaInt kr_RainIntensity("kr.RainIntensity", nullptr, 0, KGE::Clamped(0, 100));
KGE::LuaInt kr_ParticlesMaxPresimTime("kr.ParticlesMaxPresimTime", nullptr, 5000, KGE::Within(0, 60 * 60 * 1000));
// Without a range, so 0 and negative factors are accepted here and for the bounds modifier below.
KGE::LuaFloat kr_ParticleTexCoordsShrink("kr.ParticleTexCoordsShrink", nullptr, 1.0f);
KGE::LuaFloat kr_ParticleBoundsModifier("kr.ParticleBoundsModifier", nullptr, 0.5f);
KGE::LuaInt kr_TreeWind("kr.TreeWind", nullptr, 1, KGE::kOnOff);
KGE::LuaInt kr_WaterWind("kr.WaterWind", nullptr, 1, KGE::kOnOff);
// Trees, water and grass have separate periods, all 0 by default; setting one leaves the other two
// still.
KGE::LuaInt kr_TreeWindPeriod("kr.TreeWindPeriod", nullptr, 0, KGE::Within(0, 60 * 60 * 1000));
KGE::LuaInt kr_WaterWindPeriod("kr.WaterWindPeriod", nullptr, 0, KGE::Within(0, 60 * 60 * 1000));
// The coefficients are signed, so a script can reverse a direction by the sign. Trees start at 30
// on both axes, water and grass at 150.
KGE::LuaInt kr_TreeWindCoefX("kr.TreeWindCoefX", nullptr, 30, KGE::Within(-100000, 100000));
KGE::LuaInt kr_TreeWindCoefY("kr.TreeWindCoefY", nullptr, 30, KGE::Within(-100000, 100000));
KGE::LuaInt kr_WaterWindCoefX("kr.WaterWindCoefX", nullptr, 150, KGE::Within(-100000, 100000));
KGE::LuaInt kr_WaterWindCoefY("kr.WaterWindCoefY", nullptr, 150, KGE::Within(-100000, 100000));
KGE::LuaInt kr_ParticlesGameTime("kr.ParticlesGameTime", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_UseObjectLOD("kr.UseObjectLOD", nullptr, 0, KGE::kOnOff);
// The range shuts out just negative values, its upper end being the largest 32-bit signed integer.
// Arithmetic on a value near that end can overflow an int.
KGE::LuaInt kr_LODToleranceObjects("kr.LODToleranceObjects", nullptr, 0, KGE::Within(0, 2147483647));
KGE::LuaInt kr_EnablePreciseSelection("kr.EnablePreciseSelection", nullptr, 1, KGE::kOnOff);
KGE::LuaInt kr_ObjAnimDefaultCrossfadeTime("kr.ObjAnimDefaultCrossfadeTime", nullptr, 200,
                                           KGE::Within(0, 60 * 60 * 1000));
KGE::LuaInt kr_RenderObjGCFrames("kr.RenderObjGCFrames", nullptr, 40, KGE::Within(0, 1 << 20));
KGE::LuaInt kr_RenderRoads("kr.RenderRoads", nullptr, 1, KGE::kOnOff);
KGE::LuaInt kr_MaxRoadElements("kr.MaxRoadElements", nullptr, 500, KGE::Within(0, 1 << 16));
KGE::LuaInt kr_DefaultParticleSimulFps("kr.DefaultParticleSimulFps", nullptr, 20, KGE::Within(1, 1000));
// The top byte is 0 and the other three are 127 each. The literal, 8,355,711, fits an int and
// needs no cast, unlike the colours with a top byte of 0xff further down.
KGE::LuaInt kr_MinimapSkyColor("kr.MinimapSkyColor", nullptr, 0x007f7f7f);
KGE::LuaInt kr_MinimapSunColor("kr.MinimapSunColor", nullptr, 0x007f7f7f);
KGE::LuaInt kr_RenderMinimapCameraFrustum("kr.RenderMinimapCameraFrustum", nullptr, 1, KGE::kOnOff);
KGE::LuaInt kr_ShowMinimapObjects("kr.ShowMinimapObjects", nullptr, 1, KGE::kOnOff);
KGE::LuaInt kr_UIL_NumVertices("kr.UIL_NumVertices", nullptr, 1024, KGE::Within(0, 1 << 20));
KGE::LuaInt kr_UIL_DoGrow("kr.UIL_DoGrow", nullptr, 1, KGE::kOnOff);
KGE::LuaInt kr_FpsCounterSpan("kr.FpsCounterSpan", nullptr, 10, KGE::Within(0, 10000));
KGE::LuaInt kr_uiTextureWidth("kr.uiTextureWidth", nullptr, 2048, KGE::Within(2, 16384));
KGE::LuaInt kr_uiTextureHeight("kr.uiTextureHeight", nullptr, 1024, KGE::Within(2, 16384));
KGE::LuaInt config_UseDXCursor("config.UseDXCursor", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_ShowFrustum("kr.ShowFrustum", nullptr, 0, KGE::kOnOff);
// Has no range because a mask may use any combination of bits; setting bit 31 makes the number
// negative.
KGE::LuaInt kr_DbgInvalidationMask("kr.DbgInvalidationMask", nullptr, 0);
KGE::LuaInt kr_DbgAutoClearLimit("kr.DbgAutoClearLimit", nullptr, 3000, KGE::Within(0, 2147483647));
KGE::LuaInt kr_GR_ShowFrameTime("kr.GR_ShowFrameTime", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_FadeZWeight("kr.FadeZWeight", nullptr, 30);
// With this and kr.RenderNonAttaches both at 0, neither group is left; both start at 1.
KGE::LuaInt kr_RenderAttaches("kr.RenderAttaches", nullptr, 1, KGE::kOnOff);
KGE::LuaInt kr_RenderNonAttaches("kr.RenderNonAttaches", nullptr, 1, KGE::kOnOff);
KGE::LuaInt kr_PrecacheTextures("kr.PrecacheTextures", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_TerrainUseSmartBlur("kr.TerrainUseSmartBlur", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_DrawTerrainGrid("kr.DrawTerrainGrid", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_TerrainCloudsShadow("kr.TerrainCloudsShadow", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_ObjectCull("kr.ObjectCull", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_RenderStatistics("kr.RenderStatistics", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_StatsInterval("kr.StatsInterval", nullptr, 1500, KGE::Within(0, 60 * 60 * 1000));
// This and the seven switches after it have a negative sense: the default 0 leaves a feature in
// and 1 takes it out, so a test for whether to use it must negate the value.
KGE::LuaInt kr_DisableDiffuseMaps("kr.DisableDiffuseMaps", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_DisableNormalMaps("kr.DisableNormalMaps", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_DisableGlossMaps("kr.DisableGlossMaps", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_DisableAOMaps("kr.DisableAOMaps", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_DisableSIMaps("kr.DisableSIMaps", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_DisableRimLight("kr.DisableRimLight", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_DisableEyeSpecular("kr.DisableEyeSpecular", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_DisableEnvMap("kr.DisableEnvMap", nullptr, 0, KGE::kOnOff);
// Any text is accepted, so a misspelt type is not refused here; the code that compares the string
// has to deal with it.
KGE::LuaStr kr_ShowSurfacesType("kr.ShowSurfacesType", nullptr, "blockpass");
KGE::LuaInt kr_ShowSurfacesDepthTest("kr.ShowSurfacesDepthTest", nullptr, 1, KGE::kOnOff);
KGE::LuaStr kr_ForceMode("kr.ForceMode", nullptr, "");
KGE::LuaInt kr_CountPointLights("kr.CountPointLights", nullptr, 0);
KGE::LuaInt kr_ShowCollisionsRange("kr.ShowCollisionsRange", nullptr, 20, KGE::Within(0, 1000000));
KGE::LuaInt kr_ShowSpots("kr.ShowSpots", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_ShowDebugInfo("kr.ShowDebugInfo", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_ObjectBlending("kr.ObjectBlending", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_DisableUILayer("kr.DisableUILayer", nullptr, 0, KGE::kOnOff);
KGE::LuaFloat kr_ShadowSpheresMul("kr.ShadowSpheresMul", nullptr, 2.0f, KGE::Within(0.0f, 1000.0f));
KGE::LuaInt kr_MaxTimers("kr.MaxTimers", nullptr, 0);
KGE::LuaInt kr_RCounters("kr.RCounters", nullptr, 0);
KGE::LuaInt kr_TrailSamplingTime("kr.TrailSamplingTime", nullptr, 0, KGE::Within(0, 60 * 60 * 1000));
KGE::LuaInt kr_HeightFog("kr.HeightFog", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_HeightFogThreshold("kr.HeightFogThreshold", nullptr, 0);
KGE::LuaStr kr_ShowRT("kr.ShowRT", nullptr, "");
KGE::LuaInt kr_ShowRTSize("kr.ShowRTSize", nullptr, 0, KGE::Within(0, 16384));
// The height spans half a circle, from -90 to 90. The width below takes two full turns, so -90 and
// 270 name the same direction and values should not be compared without bringing them to one turn.
KGE::LuaInt kr_SunHeightAngle("kr.SunHeightAngle", nullptr, 90, KGE::Within(-90, 90));
KGE::LuaInt kr_SunWidthAngle("kr.SunWidthAngle", nullptr, 0, KGE::Within(-360, 360));
// Start and end may be equal or swapped, as each range stands alone. A fog factor divided by end
// minus start, 100 by default, needs a guard for 0.
KGE::LuaInt kr_FogStart("kr.FogStart", nullptr, 100, KGE::Within(0, 1000000));
KGE::LuaInt kr_FogEnd("kr.FogEnd", nullptr, 200, KGE::Within(0, 1000000));
KGE::LuaInt kr_FarZ("kr.FarZ", nullptr, 1000, KGE::Within(1, 1000000));
// 0xff000000 is 4,278,190,080, too large for an int, hence the cast, which gives -16,777,216 with
// the same bits. Convert back to uint32_t before shifting channels out: a right shift of the
// negative value by 24 gives -1, not 255.
KGE::LuaInt kr_SunColor("kr.SunColor", nullptr, int32_t(0xff000000u));
KGE::LuaInt kr_SunBackColor("kr.SunBackColor", nullptr, int32_t(0xff000000u));
KGE::LuaInt kr_SkyColor("kr.SkyColor", nullptr, int32_t(0xff000000u));
KGE::LuaInt kr_FogColor("kr.FogColor", nullptr, int32_t(0xff000000u));
KGE::LuaInt kr_ShadowDarkness("kr.ShadowDarkness", nullptr, 40, KGE::Within(0, 100));
KGE::LuaStr kr_Skybox("kr.Skybox", nullptr, "terrain/sky/mountain/morning");
// Neither cap has a range or callback, and both start at 0, so their readers must settle the order
// of the two and what negative values mean.
KGE::LuaInt kr_ObjectLODCapMin("kr.ObjectLODCapMin", nullptr, 0);
KGE::LuaInt kr_ObjectLODCapMax("kr.ObjectLODCapMax", nullptr, 0);
KGE::LuaInt kr_DetailReport("kr.DetailReport", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_NewTerrainShadow("kr.NewTerrainShadow", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_NoAdditionalShadowPrecision("kr.NoAdditionalShadowPrecision", nullptr, 0, KGE::kOnOff);
// Six figures of this kind follow one another, 36 each by default and 216 together. The range
// holds each to 128, but their sum is not limited here.
KGE::LuaInt kr_ShadowmapGprs("kr.ShadowmapGprs", nullptr, 36, KGE::Within(0, 128));
KGE::LuaInt kr_SceneGprs("kr.SceneGprs", nullptr, 36, KGE::Within(0, 128));
KGE::LuaInt kr_PostprocessGprs("kr.PostprocessGprs", nullptr, 36, KGE::Within(0, 128));
KGE::LuaInt kr_BillboardGprs("kr.BillboardGprs", nullptr, 36, KGE::Within(0, 128));
KGE::LuaInt kr_TerrainGprs("kr.TerrainGprs", nullptr, 36, KGE::Within(0, 128));
KGE::LuaInt kr_TransparentGprs("kr.TransparentGprs", nullptr, 36, KGE::Within(0, 128));
KGE::LuaInt kr_PostprocBeforeScale("kr.PostprocBeforeScale", nullptr, 0, KGE::kOnOff);
// -1 cannot be an index, so by default no single segment is picked out. A range starting at 0
// would shut this default out.
KGE::LuaInt kr_RenderRoadSeg("kr.RenderRoadSeg", nullptr, -1);
KGE::LuaInt kr_uiTriggerSave("kr.uiTriggerSave", nullptr, 0, KGE::kOnOff);
// The speed starts at 100, the same as kr.MaxCameraSpeed below, and the scroll speed and its
// maximum both at 8. The range does not refer to the maximum, so any limiting happens where the
// speed is used.
KGE::LuaFloat kr_FlyCameraSpeed("kr.FlyCameraSpeed", nullptr, 100.0f, KGE::Within(0.0f, 1000000.0f));
KGE::LuaFloat kr_FlyCameraScrollSpeed("kr.FlyCameraScrollSpeed", nullptr, 8.0f, KGE::Within(0.0f, 1000000.0f));
KGE::LuaFloat kr_MaxCameraSpeed("kr.MaxCameraSpeed", nullptr, 100.0f, KGE::Within(0.0f, 1000000.0f));
KGE::LuaFloat kr_MaxCameraScrollSpeed("kr.MaxCameraScrollSpeed", nullptr, 8.0f, KGE::Within(0.0f, 1000000.0f));
KGE::LuaInt kr_TestGrassScanRadius("kr.TestGrassScanRadius", nullptr, 4, KGE::Within(0, 1000));
KGE::LuaInt kr_Shadow_NoTerrain("kr.Shadow_NoTerrain", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_ForceFPSMap("kr.ForceFPSMap", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_Shadow_AllowATI("kr.Shadow_AllowATI", nullptr, 1, KGE::kOnOff);
KGE::LuaInt kr_ShadowShowFrustum("kr.ShadowShowFrustum", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_ShadowShowPoints("kr.ShadowShowPoints", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_ShadowFrustumNearCapOffset("kr.ShadowFrustumNearCapOffset", nullptr, 300,
                                          KGE::Within(-1000000, 1000000));
KGE::LuaFloat kr_ShadowScanObjectRadiusCutOff("kr.ShadowScanObjectRadiusCutOff", nullptr, 0.04f);
KGE::LuaFloat kr_ShadowScanObjectRadiusSimple("kr.ShadowScanObjectRadiusSimple", nullptr, 0.1f);
KGE::LuaFloat kr_ShadowDistObjCoef("kr.ShadowDistObjCoef", nullptr, 0.06f);
KGE::LuaStr kr_ShadowPointClass("kr.ShadowPointClass", nullptr, "");
KGE::LuaInt kr_ShadowDebugMode("kr.ShadowDebugMode", nullptr, 1);
KGE::LuaInt kr_ShadowCameraOffset("kr.ShadowCameraOffset", nullptr, 0);
// Each step is a pass over the light points in every shadowed frame: a thousand is far past any use.
KGE::LuaInt kr_ShadowMovebackSteps("kr.ShadowMovebackSteps", nullptr, 40, KGE::Clamped(0, 1000));
KGE::LuaFloat kr_snx("kr.snx", nullptr, 1.0f);
KGE::LuaFloat kr_sny("kr.sny", nullptr, 1.0f);
// The four Dtm switches are separate from kr.DisableGlossMaps and its neighbours above; setting
// one set does not touch the other.
KGE::LuaInt kr_DisableEnvMaskDtm("kr.DisableEnvMaskDtm", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_DisableGlossDtm("kr.DisableGlossDtm", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_DisableSIDtm("kr.DisableSIDtm", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_DisableAODtm("kr.DisableAODtm", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_ForceFlatNM("kr.ForceFlatNM", nullptr, 0, KGE::kOnOff);
// Skinned and unskinned drawing are switched separately and both start at 1; to single out one
// kind, set the other to 0.
KGE::LuaInt kr_RenderSkinned("kr.RenderSkinned", nullptr, 1, KGE::kOnOff);
KGE::LuaInt kr_RenderUnskinned("kr.RenderUnskinned", nullptr, 1, KGE::kOnOff);
KGE::LuaInt kr_AnimLodPixelError("kr.AnimLodPixelError", nullptr, 100, KGE::Within(0, 1000000));
KGE::LuaInt kr_AnimDebug("kr.AnimDebug", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_AnimDebugSkel("kr.AnimDebugSkel", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_AnimRetargeting("kr.AnimRetargeting", nullptr, 0, KGE::kOnOff);
KGE::LuaInt kr_GrannyUseLOD("kr.GrannyUseLOD", nullptr, 0, KGE::kOnOff);

} // namespace KR::cv
