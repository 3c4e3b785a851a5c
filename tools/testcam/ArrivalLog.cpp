/*
 * Writes batches of packet arrivals as CSV rows to one stdio stream, and drops them silently
 * unless Open() has succeeded first.
 */
#include "ArrivalLog.h"

namespace testcam {

ArrivalLog::~ArrivalLog() {
    tesk::TeskStdGuard guard(&m_mutex);
    if (m_pFile != nullptr) {
        std::fclose(m_pFile);
    }
}

bool ArrivalLog::Open(const std::string& path) {
    tesk::TeskStdGuard guard(&m_mutex);
    // Binary mode keeps each "\n" a single byte on Windows too.
    m_pFile = std::fopen(path.c_str(), "wb");
    if (m_pFile == nullptr) {
        return false;
    }
    std::fputs("device,ssrc,seq,rtp_timestamp,arrival_us\n", m_pFile);
    std::fflush(m_pFile);
    return true;
}

void ArrivalLog::Append(const std::string& device, const std::vector<Arrival>& arrivals) {
    tesk::TeskStdGuard guard(&m_mutex);
    if (m_pFile == nullptr || arrivals.empty()) {
        return;
    }
    // One lock spans the loop, so another thread's batch cannot interleave.
    for (const Arrival& a : arrivals) {
        std::fprintf(m_pFile, "%s,%u,%u,%u,%lld\n", device.c_str(), static_cast<unsigned>(a.ssrc),
                     static_cast<unsigned>(a.seq), static_cast<unsigned>(a.rtpTimestamp),
                     static_cast<long long>(a.arrivalUs));
    }
    // Without this, rows could sit in the stdio buffer until the destructor closes the file.
    std::fflush(m_pFile);
}

}  // namespace testcam
