/*
 * Reads game controllers through a platform back end, on a thread of its own or through calls to
 * PollControllers, and offers two views of each pad. Polling filters a new packet, stores it as
 * the current state and merges it into an accumulated one. LatchState then freezes what gathered
 * since the last latch, so a caller that latches once per frame still sees short presses.
 * InitXInput publishes the object in g_pXInput and DoneXInput ends it.
 */
#include "KSL/term/xInput.h"

#include "KSL/core/crDebug.h"

#include <algorithm>
#include <cstring>

namespace KSL {

RCPtr<IXInput> g_pXInput;
CriticalSection g_XInputLock;
std::atomic<bool> g_XInputSetting{true};
std::atomic<int> g_VibrationSetting{1};

namespace {

// The bounds are exclusive and values outside are not rescaled: with a zone of 8000, 7999 becomes
// 0 while 8000 stays 8000.
int16_t DeadZone(int16_t value, int16_t zone)
{
    return value > -zone && value < zone ? 0 : value;
}

// Needs 64 bits: a stick at (-32768, -32768) gives 2147483648, one more than a 32-bit int holds.
int64_t SquaredLength(int16_t x, int16_t y)
{
    return int64_t(x) * x + int64_t(y) * y;
}

} // namespace

// The back end may be null; Init then creates the platform's own.
CXInput::CXInput(std::unique_ptr<plat::IPadBackend> backend, bool pollOnThread)
    : m_backend(std::move(backend)), m_pollOnThread(pollOnThread)
{
    for (int i = 0; i < plat::kMaxPads; ++i) {
        m_enabled[i] = true;
        m_resetPending[i] = false;
    }
}

CXInput::~CXInput()
{
    Done();
}

void CXInput::Init()
{
    if (!m_backend)
        m_backend = plat::CreatePadBackend();
    if (!m_backend->IsAvailable())
        return;
    // Must be set before the thread starts, since PollControllers returns at once without it.
    m_available = true;
    if (m_pollOnThread)
        m_thread.Start(
            [this] {
                while (!m_stop) {
                    PollControllers();
                    plat::SleepMs(kPollIntervalMs);
                }
            },
            "XInput", 256 * 1024, plat::ThreadPriority::AboveNormal);
}

void CXInput::Done()
{
    // The thread uses the back end, so it is joined before the back end is freed. The wait covers
    // at most the pass in progress and its sleep.
    if (m_thread.IsStarted()) {
        m_stop = true;
        KSL_PRINTF(g_catDebug, "Waiting for the XBox 360 Controller refresh thread to end...");
        m_thread.Join();
        m_stop = false;
        KSL_PRINTF(g_catDebug, "XBox 360 Controller refresh thread closed!");
    }
    m_available = false;
    m_backend.reset();
}

int CXInput::GetMaxControllers()
{
    return m_available ? plat::kMaxPads : 0;
}

bool CXInput::Valid(int index) const
{
    return m_available && index >= 0 && index < plat::kMaxPads;
}

void CXInput::PollControllers()
{
    if (!m_available)
        return;
    m_backend->Refresh();
    for (int i = 0; i < GetMaxControllers(); ++i)
        PollController(i);
}

void CXInput::PollController(int i)
{
    XInputState state;
    if (!m_enabled[i] || !m_backend->GetState(i, state))
        return; // a disconnected controller keeps its last state
    if (state.packetNumber == m_accumulated[i].packetNumber)
        return;
    ScopedLock lock(g_XInputLock);
    XInputState& sum = m_accumulated[i];
    // The reset waits for a new packet rather than happening in LatchState, so the old packet
    // number stays available for the comparison above.
    if (m_resetPending[i].exchange(false))
        sum = XInputState{};
    if (state.leftTrigger < m_triggerThreshold)
        state.leftTrigger = 0;
    if (state.rightTrigger < m_triggerThreshold)
        state.rightTrigger = 0;
    // Each axis is filtered alone: with a zone of 8000, (20000, 3000) becomes (20000, 0).
    state.thumbLX = DeadZone(state.thumbLX, m_leftThumbDeadZone);
    state.thumbLY = DeadZone(state.thumbLY, m_leftThumbDeadZone);
    state.thumbRX = DeadZone(state.thumbRX, m_rightThumbDeadZone);
    state.thumbRY = DeadZone(state.thumbRY, m_rightThumbDeadZone);
    m_current[i] = state;

    sum.packetNumber = state.packetNumber;
    sum.buttons |= state.buttons;
    sum.leftTrigger = std::max(sum.leftTrigger, state.leftTrigger);
    sum.rightTrigger = std::max(sum.rightTrigger, state.rightTrigger);
    // Keeps the furthest deflection as a pair from one sample: (20000, 0) followed by (0, 21000)
    // gives (0, 21000), not a mix of both.
    if (SquaredLength(state.thumbLX, state.thumbLY) > SquaredLength(sum.thumbLX, sum.thumbLY)) {
        sum.thumbLX = state.thumbLX;
        sum.thumbLY = state.thumbLY;
    }
    if (SquaredLength(state.thumbRX, state.thumbRY) > SquaredLength(sum.thumbRX, sum.thumbRY)) {
        sum.thumbRX = state.thumbRX;
        sum.thumbRY = state.thumbRY;
    }
}

bool CXInput::IsControllerConnected(int index)
{
    XInputState state;
    return Valid(index) && m_backend->GetState(index, state);
}

// Disabling only stops polling from updating the pad; its last state stays readable.
void CXInput::SetControllerEnabled(int index, bool enabled)
{
    if (index >= 0 && index < plat::kMaxPads)
        m_enabled[index] = enabled;
}

bool CXInput::IsControllerEnabled(int index)
{
    return index >= 0 && index < plat::kMaxPads && m_enabled[index];
}

void CXInput::SetRumble(int index, uint16_t leftMotor, uint16_t rightMotor)
{
    if (g_VibrationSetting.load() != 0 && Valid(index))
        m_backend->SetRumble(index, leftMotor, rightMotor);
}

// If a button goes down and up between two latches, the first latch reports it from the
// accumulated state; the next, without new packets, reports it released from the current state.
void CXInput::LatchState(int index)
{
    if (!Valid(index))
        return;
    ScopedLock lock(g_XInputLock);
    // No new packet since the last latch: nothing was accumulated, the current state is the news.
    m_latched[index] = m_resetPending[index] ? m_current[index] : m_accumulated[index];
    m_resetPending[index] = true;
}

// Copies under the lock, so x and y of a stick come from the same poll. An invalid index or
// unavailable back end yields a default state.
XInputState CXInput::Copy(const XInputState* states, int index)
{
    if (!Valid(index))
        return XInputState{};
    ScopedLock lock(g_XInputLock);
    return states[index];
}

bool CXInput::IsButtonDown(int index, uint16_t mask)
{
    return (Copy(m_current, index).buttons & mask) != 0;
}
bool CXInput::IsLatchedButtonDown(int index, uint16_t mask)
{
    return (Copy(m_latched, index).buttons & mask) != 0;
}
uint8_t CXInput::GetLeftTrigger(int index)
{
    return Copy(m_current, index).leftTrigger;
}
uint8_t CXInput::GetLatchedLeftTrigger(int index)
{
    return Copy(m_latched, index).leftTrigger;
}
uint8_t CXInput::GetRightTrigger(int index)
{
    return Copy(m_current, index).rightTrigger;
}
uint8_t CXInput::GetLatchedRightTrigger(int index)
{
    return Copy(m_latched, index).rightTrigger;
}

void CXInput::GetLeftThumb(Point& thumb, int index)
{
    const XInputState s = Copy(m_current, index);
    thumb = Point(s.thumbLX, s.thumbLY);
}

void CXInput::GetLatchedLeftThumb(Point& thumb, int index)
{
    const XInputState s = Copy(m_latched, index);
    thumb = Point(s.thumbLX, s.thumbLY);
}

void CXInput::GetRightThumb(Point& thumb, int index)
{
    const XInputState s = Copy(m_current, index);
    thumb = Point(s.thumbRX, s.thumbRY);
}

void CXInput::GetLatchedRightThumb(Point& thumb, int index)
{
    const XInputState s = Copy(m_latched, index);
    thumb = Point(s.thumbRX, s.thumbRY);
}

const XInputState* CXInput::GetLatchedState(int index)
{
    return Valid(index) ? &m_latched[index] : nullptr;
}
const XInputState* CXInput::GetState(int index)
{
    return Valid(index) ? &m_current[index] : nullptr;
}

void DoneXInput()
{
    // Done is called explicitly so that polling stops even if another reference keeps the object
    // alive.
    if (g_pXInput)
        g_pXInput->Done();
    g_pXInput.Reset();
}

void InitXInput(std::unique_ptr<plat::IPadBackend> backend)
{
    if (!g_XInputSetting.load())
        return;
    CXInput* object = new CXInput(std::move(backend));
    // The object stays published even when no back end is available; its queries then return
    // default values.
    g_pXInput = object;
    object->Init();
}

} // namespace KSL
