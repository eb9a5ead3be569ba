/*
 * Holds the process's one registry store, opened from the user's file on first use unless
 * SetRegistry came earlier. A replacement destroys the old store, so references taken from
 * GetRegistry must not outlive it.
 */
#include "platform/registry/regStore.h"

#include <mutex>

namespace plat {

namespace {
std::mutex s_lock;
std::unique_ptr<RegistryStore> s_store;
} // namespace

RegistryStore& GetRegistry()
{
    std::lock_guard<std::mutex> hold(s_lock);
    if (!s_store)
        s_store = CreateFileRegistry(UserRegistryFile());
    return *s_store;
}

void SetRegistry(std::unique_ptr<RegistryStore> store)
{
    std::lock_guard<std::mutex> hold(s_lock);
    s_store = std::move(store);
}

} // namespace plat
