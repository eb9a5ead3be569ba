#pragma once
#include "KSL/core/crRefCounted.h"
#include "KSL/core/crSync.h"
#include "KSL/math/crPoint.h"
#include "platform/pad/padController.h"
#include "platform/sys/sysThread.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace KSL {

using XInputState = plat::PadState;

// Up to four game controllers. Besides each controller's latest state, it keeps what happened
// since the scripts last latched it, so a button pressed and released between two reads is seen.
class IXInput : public virtual IRefCounted {
public:
    virtual void Init() = 0;
    virtual void Done() = 0;
    virtual int GetMaxControllers() = 0;
    virtual bool IsControllerConnected(int index) = 0;
    virtual void SetControllerEnabled(int index, bool enabled) = 0;
    virtual bool IsControllerEnabled(int index) = 0;
    virtual void SetRumble(int index, uint16_t leftMotor, uint16_t rightMotor) = 0;
    virtual void LatchState(int index) = 0;
    virtual bool IsButtonDown(int index, uint16_t mask) = 0;
    virtual bool IsLatchedButtonDown(int index, uint16_t mask) = 0;
    virtual uint8_t GetLeftTrigger(int index) = 0;
    virtual uint8_t GetLatchedLeftTrigger(int index) = 0;
    virtual uint8_t GetRightTrigger(int index) = 0;
    virtual uint8_t GetLatchedRightTrigger(int index) = 0;
    // Thumb positions as points without height, y up; (0, 0) when there is nothing to read.
    virtual void GetLeftThumb(Point& thumb, int index) = 0;
    virtual void GetLatchedLeftThumb(Point& thumb, int index) = 0;
    virtual void GetRightThumb(Point& thumb, int index) = 0;
    virtual void GetLatchedRightThumb(Point& thumb, int index) = 0;
    // Null when the controllers are unavailable or the index is out of range. Copy them under
    // g_XInputLock when another thread may be polling.
    virtual const XInputState* GetLatchedState(int index) = 0;
    virtual const XInputState* GetState(int index) = 0;
    virtual uint8_t GetTriggerThreshold() = 0;
    virtual int16_t GetLeftThumbDeadZone() = 0;
    virtual int16_t GetRightThumbDeadZone() = 0;
};

class CXInput : public IXInput, public CRefCounted {
public:
    // Without a back end, Init opens the system's controllers. Without the poll thread, the owner
    // calls PollControllers itself.
    explicit CXInput(std::unique_ptr<plat::IPadBackend> backend = nullptr, bool pollOnThread = true);
    ~CXInput() override;

    void Init() override;
    void Done() override;
    int GetMaxControllers() override;
    bool IsControllerConnected(int index) override;
    void SetControllerEnabled(int index, bool enabled) override;
    bool IsControllerEnabled(int index) override;
    void SetRumble(int index, uint16_t leftMotor, uint16_t rightMotor) override;
    void LatchState(int index) override;
    bool IsButtonDown(int index, uint16_t mask) override;
    bool IsLatchedButtonDown(int index, uint16_t mask) override;
    uint8_t GetLeftTrigger(int index) override;
    uint8_t GetLatchedLeftTrigger(int index) override;
    uint8_t GetRightTrigger(int index) override;
    uint8_t GetLatchedRightTrigger(int index) override;
    void GetLeftThumb(Point& thumb, int index) override;
    void GetLatchedLeftThumb(Point& thumb, int index) override;
    void GetRightThumb(Point& thumb, int index) override;
    void GetLatchedRightThumb(Point& thumb, int index) override;
    const XInputState* GetLatchedState(int index) override;
    const XInputState* GetState(int index) override;
    uint8_t GetTriggerThreshold() override { return m_triggerThreshold; }
    int16_t GetLeftThumbDeadZone() override { return m_leftThumbDeadZone; }
    int16_t GetRightThumbDeadZone() override { return m_rightThumbDeadZone; }

    // One polling round over every controller.
    void PollControllers();

private:
    void PollController(int index);
    bool Valid(int index) const;
    XInputState Copy(const XInputState* states, int index);

    std::unique_ptr<plat::IPadBackend> m_backend;
    bool m_pollOnThread;
    XInputState m_current[plat::kMaxPads];
    XInputState m_latched[plat::kMaxPads];
    XInputState m_accumulated[plat::kMaxPads];
    std::atomic<bool> m_enabled[plat::kMaxPads];
    std::atomic<bool> m_resetPending[plat::kMaxPads];
    uint8_t m_triggerThreshold = 30;
    int16_t m_leftThumbDeadZone = 7849;
    int16_t m_rightThumbDeadZone = 8689;
    plat::Thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_available{false};
    static constexpr uint32_t kPollIntervalMs = 16;
};

// The process-wide controller object; null while controller input is off.
extern RCPtr<IXInput> g_pXInput;
// Guards the polled states.
extern CriticalSection g_XInputLock;
// Settings behind "config.XInput" (create the object at all) and "config.Vibration" (rumble on).
extern std::atomic<bool> g_XInputSetting;
extern std::atomic<int> g_VibrationSetting;

// Creates, stores and starts the controller object when the setting is on.
void InitXInput(std::unique_ptr<plat::IPadBackend> backend = nullptr);
// Stops the controller object and lets it go: the application's shutdown, while the log is open.
void DoneXInput();

} // namespace KSL
