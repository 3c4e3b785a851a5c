// The platform clock: the clock set by SetClock, else the steady clock in milliseconds.
#include "plexa/PlexaTime.h"

#include <chrono>

namespace Plexa {

namespace {

// The clock set for the process; null means the steady clock.
std::atomic<IPlexaClock*> g_pClock{nullptr};

int64_t SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

IPlexaClock::~IPlexaClock() = default;

int64_t PlexaTime::GetTime() {
    IPlexaClock* pClock = g_pClock.load(std::memory_order_acquire);
    return pClock != nullptr ? pClock->Now() : MonotonicMs();
}

void PlexaTime::SetClock(IPlexaClock* pClock) { g_pClock.store(pClock, std::memory_order_release); }

int64_t PlexaTime::MonotonicMs() { return SteadyNs() / 1000000; }

// m_nOrigin holds the steady clock in nanoseconds when the clock was made, so that a large
// scale still advances smoothly rather than in steps of whole scaled milliseconds.
PlexaScaledClock::PlexaScaledClock(double dScale) : m_dScale(dScale > 0.0 ? dScale : 1.0), m_nOrigin(SteadyNs()) {}

int64_t PlexaScaledClock::Now() {
    const double dElapsedNs = static_cast<double>(SteadyNs() - m_nOrigin) * m_dScale;
    return (m_nOrigin + static_cast<int64_t>(dElapsedNs)) / 1000000;
}

}  // namespace Plexa
