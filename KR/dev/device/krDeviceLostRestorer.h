#pragma once
#include <functional>

namespace KR {

// Base of every object that holds default-pool resources: a device reset releases them through
// OnLostDevice and re-creates them through OnResetDevice, render targets (pass 1) before all the
// others (pass 2), so that targets exist again before the shaders and buffers that use them.
class DeviceLostRestorer {
public:
    explicit DeviceLostRestorer(int pass);
    virtual ~DeviceLostRestorer();
    DeviceLostRestorer(const DeviceLostRestorer&) = delete;
    DeviceLostRestorer& operator=(const DeviceLostRestorer&) = delete;

    virtual void OnLostDevice() = 0;
    // False when a resource could not be made again.
    virtual bool OnResetDevice(int pass) = 0;

    int GetRestorePass() const { return m_pass; }

protected:
    // Takes the restorer out of the list (once; the destructor does it too). A derived class calls
    // it first in its own destructor, so that no reset pass reaches its parts while they are torn
    // down: on another thread the call waits while a running pass is calling this restorer.
    void Unregister();

private:
    int m_pass;
};

// Calls `visit` for each restorer alive when the pass starts, in order of construction, until it
// returns false. Restorers come and go on several threads (mesh loaders, the render thread) while
// the list is never locked during a call: a restorer destroyed meanwhile (on another thread, or by
// a callback of the pass) is skipped, one being called makes its destroyer on another thread wait
// until the call returns, and one made during the pass is not visited by it.
void ForEachDeviceLostRestorer(const std::function<bool(DeviceLostRestorer&)>& visit);

} // namespace KR
