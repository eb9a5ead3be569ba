/*
 * Holds the one registry store of the process behind a lock and creates the user's file store on
 * the first request.
 */
#include "KSL/data/crRegistryStore.h"

#include <mutex>

namespace KSL {

namespace {
std::mutex s_lock;
std::unique_ptr<plat::RegistryStore> s_store;
} // namespace

plat::RegistryStore& GetRegistry()
{
    std::lock_guard<std::mutex> hold(s_lock);
    if (!s_store)
        s_store = CreateFileRegistry(UserRegistryFile());
    return *s_store;
}

void SetRegistry(std::unique_ptr<plat::RegistryStore> store)
{
    std::lock_guard<std::mutex> hold(s_lock);
    // Destroys the previous store, so a reference from GetRegistry must not be kept across this
    // call.
    s_store = std::move(store);
}

} // namespace KSL
