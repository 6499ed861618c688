#pragma once
#include "platform/portio.h"

#include <cstdint>
#include <string>

namespace qts {

// PC port numbers mapped onto the Linux parallel-port device (ppdev) whose base address matches:
// base -> data register, base + 1 -> status (read) and control (write), base + 2 -> control.
class PpdevPortIo final : public PortIo {
public:
    // sysRoot lets tests point at an emulated /sys and /dev tree ("" is the real system).
    explicit PpdevPortIo(std::string sysRoot = {});
    ~PpdevPortIo() override;
    PpdevPortIo(const PpdevPortIo&) = delete;
    PpdevPortIo& operator=(const PpdevPortIo&) = delete;

    // Finds /dev/parportN whose base address is baseAddress, opens and claims it. False (and
    // nothing open) when there is none or it cannot be opened or claimed.
    bool Claim(std::uint16_t baseAddress);
    bool IsClaimed() const { return m_fd >= 0; }
    std::string DevicePath() const { return m_device; }
    void Release();

    void vbOut(std::uint16_t port, std::uint16_t value) override;
    std::uint8_t vbInp(std::uint16_t port) override;

private:
    std::string m_sysRoot;
    std::string m_device;
    std::uint16_t m_base = 0;
    int m_fd = -1;
};

} // namespace qts
