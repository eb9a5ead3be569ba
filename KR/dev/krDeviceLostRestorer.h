#pragma once
#include <vector>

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

private:
    int m_pass;
};

// The restorers alive, in order of construction. Restorers come and go on several threads (mesh
// loaders, the render thread), so the list is read as a copy.
std::vector<DeviceLostRestorer*> GetDeviceLostRestorers();

} // namespace KR
