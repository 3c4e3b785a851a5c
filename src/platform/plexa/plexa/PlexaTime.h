// PlexaTime: the platform's clock, in milliseconds of a monotonic clock (signed 64-bit).
// Thread-safe. SetClock() replaces the clock for the whole process (tests, simulations); the
// clock set must outlive its use, and null restores the monotonic clock.
#pragma once

#include <atomic>
#include <cstdint>

#include "plexa/PlexaExport.h"

namespace Plexa {

class PLEXA_API IPlexaClock {
public:
    virtual ~IPlexaClock();
    virtual int64_t Now() = 0;
};

class PLEXA_API PlexaTime {
public:
    static int64_t GetTime();
    static void SetClock(IPlexaClock* pClock);
    // The real monotonic clock, whatever clock is set.
    static int64_t MonotonicMs();
};

// A clock that moves only when told to.
class PLEXA_API PlexaManualClock : public IPlexaClock {
public:
    explicit PlexaManualClock(int64_t nStart = 1000) : m_nNow(nStart) {}
    int64_t Now() override { return m_nNow.load(std::memory_order_acquire); }
    void Set(int64_t nNow) { m_nNow.store(nNow, std::memory_order_release); }
    void Advance(int64_t nDelta) { m_nNow.fetch_add(nDelta, std::memory_order_acq_rel); }

private:
    std::atomic<int64_t> m_nNow;
};

// The monotonic clock running nScale times faster than real time, from the moment it is made.
class PLEXA_API PlexaScaledClock : public IPlexaClock {
public:
    explicit PlexaScaledClock(double dScale);
    int64_t Now() override;
    double Scale() const { return m_dScale; }

private:
    double m_dScale;
    int64_t m_nOrigin;
};

}  // namespace Plexa
