/// \file
/// PlexaTime: the platform's clock, in milliseconds of a monotonic clock (signed 64-bit).
/// Thread-safe. SetClock() replaces the clock for the whole process (tests, simulations); the
/// clock set must outlive its use, and null restores the monotonic clock.
///
/// A "platform clock unit", as the component's headers count its timeouts (10000 units), is one
/// step of PlexaTime::GetTime: one millisecond with the monotonic clock, so 10000 units are 10 s.
/// With a PlexaScaledClock of scale X set, a unit is a millisecond of that faster clock (1/X of a
/// real one); with a PlexaManualClock, time moves only when the test moves it.
#pragma once

#include <atomic>
#include <cstdint>

#include "plexa/PlexaExport.h"

namespace Plexa {

/// A clock PlexaTime can read instead of the monotonic one (PlexaTime::SetClock).
class PLEXA_API IPlexaClock {
public:
    virtual ~IPlexaClock();
    /// The time now, in platform milliseconds; called from any thread.
    virtual int64_t Now() = 0;
};

/// The platform's clock.
class PLEXA_API PlexaTime {
public:
    /// The platform's time now, in milliseconds (of the clock set, else the monotonic clock).
    static int64_t GetTime();
    /// Makes GetTime read pClock, for the whole process; null restores the monotonic clock.
    static void SetClock(IPlexaClock* pClock);
    /// The real monotonic clock, whatever clock is set.
    static int64_t MonotonicMs();
};

/// A clock that moves only when told to.
class PLEXA_API PlexaManualClock : public IPlexaClock {
public:
    /// A clock standing at nStart.
    explicit PlexaManualClock(int64_t nStart = 1000) : m_nNow(nStart) {}
    /// Where the clock stands.
    int64_t Now() override { return m_nNow.load(std::memory_order_acquire); }
    /// Sets the clock to nNow (also back).
    void Set(int64_t nNow) { m_nNow.store(nNow, std::memory_order_release); }
    /// Moves the clock on by nDelta.
    void Advance(int64_t nDelta) { m_nNow.fetch_add(nDelta, std::memory_order_acq_rel); }

private:
    std::atomic<int64_t> m_nNow;
};

/// The monotonic clock running nScale times faster than real time, from the moment it is made.
class PLEXA_API PlexaScaledClock : public IPlexaClock {
public:
    /// Starts at the monotonic clock's time now, running dScale times faster (a scale not
    /// above 0 counts as 1).
    explicit PlexaScaledClock(double dScale);
    /// The scaled time now.
    int64_t Now() override;
    /// The scale it was made with.
    double Scale() const { return m_dScale; }

private:
    double m_dScale;
    int64_t m_nOrigin;
};

}  // namespace Plexa
