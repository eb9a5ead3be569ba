#pragma once
#include "platform/registry/regStore.h"

#include <memory>
#include <string>

// The registry store the engine uses: the user's store is kept in the engine's INI text, so it lives
// with the INI code rather than in the platform layer.
namespace KSL {

// A store kept in an INI file, rewritten (through a temporary file) after every change.
std::unique_ptr<plat::RegistryStore> CreateFileRegistry(const std::string& filePath);
// The user's store file: "registry.ini" in a folder of the XDG configuration home.
std::string UserRegistryFile();

// The store in use: the user's file store unless another was installed.
plat::RegistryStore& GetRegistry();
// Installs a store (tests install a memory store); null goes back to the user's file store.
void SetRegistry(std::unique_ptr<plat::RegistryStore> store);

} // namespace KSL
