#pragma once
#include "KSL/core/crRefCounted.h"
#include "KSL/fs/fsInterfaces.h"

#include <string>

namespace KSL {
class IDispatchFS;
class IVersion;
} // namespace KSL

// The boot: bootInit builds the file systems, the script state and every script function and runs
// the engine's global autorun script (which creates the window and the renderer); boot_start builds
// the input targets and the session, mounts the remaining packs and runs the boot operations on the
// boot reader's two threads while the main thread keeps drawing.
void bootInit();
void boot_start();
void InitPreload();
void InitPostLoad();

namespace KGE {

// Opens every script library of the engine in its fixed order and runs the global autorun script.
void RegisterScriptLibraries();
void WriteInstallRegistry(const char* appName, const char* version, const char* configFile);

namespace Boot {

const char* MountFileSystems();
const char* MountPackFolder(const char* folder, bool toMemory, bool byName);
const char* MountPack(const char* name, KSL::RCPtr<KSL::IBlock> block, bool toMemory, bool byName);
void RunBootOps();
// Draws interface frames until the engine's autorun operation has ended; false when it failed.
bool WaitBootOps();

// The first world change's steps: the "Packs/dirs" operation and the release of the boot memory
// (the boot reader and the packs copied into memory for the boot only).
bool IsGrannyOpRunning();
void QueueDirsOp();
bool IsDirsOpRunning();
void ReleaseBootMemory();
// The end of the main loop lets go of the boot's own references to its file systems.
void ReleaseFileSystems();

// Steps of bootInit and boot_start.
void CreateReader();
void LoadVersion();
void RemountNativeAboveUnion();
void SetBootFinished();
// Whether the root serves the path from one of the boot packs ("Packs/Boot" and its folders).
bool IsInBootPack(const char* path);
KSL::IVersion* GetVersion();
std::string GetVersionText();
// The first mount table of the root's chain (where save packs and writable folders are mounted).
KSL::RCPtr<KSL::IDispatchFS> RootMountTable();
// Registers a file system in the boot union: it hides everything registered before it.
const char* RegisterInUnion(KSL::RCPtr<KSL::IFileSystem> fs);
const char* UnregisterFromUnion(KSL::RCPtr<KSL::IFileSystem> fs);

} // namespace Boot
} // namespace KGE
