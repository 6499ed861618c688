#include "registers/registeraccess.h"

#include "registers/registertable.h"

namespace qts {

namespace {
// Every caller passes a row of the table; an index beyond it would read outside the table, so
// such a request is dropped instead.
bool IsRow(std::int16_t index) {
    return index >= 0 && index < kRegisterCount;
}
} // namespace

RegisterAccess::RegisterAccess(AppState& state, Timing& timing, ParallelPortLink& lpt,
                               UsbSpiLink& usb)
    : m_state(state), m_timing(timing), m_lpt(lpt), m_usb(usb) {}

std::int32_t RegisterCount(std::int16_t index, std::int32_t answer) {
    if (!IsRow(index)) {
        return 0;
    }
    const RegisterEntry& row = RegisterTable()[static_cast<std::size_t>(index)];
    const int n = row.ReadLen;
    if (row.TwosCompl) {
        const std::int32_t h = std::int32_t{1} << (n - 1);
        return (answer & (h - 1)) - (answer & h);
    }
    const std::int64_t mask = (std::int64_t{1} << n) - 1;
    return static_cast<std::int32_t>(answer & mask);
}

void RegisterAccess::ReadRegister(std::int16_t index) {
    if (!IsRow(index)) {
        return;
    }
    const RegisterEntry& row = RegisterTable()[static_cast<std::size_t>(index)];
    if (!row.ReadFlag) {
        return;
    }
    std::int16_t address = static_cast<std::int16_t>(row.BaseAddr & 0x7F);

    std::int32_t answer = 0;
    if (m_state.Interface == 2) {
        m_state.SpiWordBuffer[1].send = address * 256;
        m_state.SpiWordBuffer[2].send = address * 256;
        m_state.SpiChannel = 1;
        std::uint8_t n = 2;
        m_usb.UsbSpiTransfer(n);
        answer = m_state.SpiWordBuffer[2].received;
    } else if (m_state.Interface == 1) {
        answer = m_lpt.LptTransferWord(address);
    }

    if (row.NDflag) {
        m_state.NewDataFlag = answer & 0x8000;
    }
    if (row.ECflag) {
        m_state.ErrorAlarmFlag = answer & 0x4000;
    }
    m_state.RegValue = RegisterCount(index, answer);
    m_state.RegScaled = static_cast<double>(static_cast<float>(m_state.RegValue)) *
                            static_cast<double>(row.RegScale) +
                        static_cast<double>(row.RegOffset);
    m_timing.DelayMs(0.1f);
}

void RegisterAccess::WriteRegister(std::int16_t index, std::int32_t value) {
    if (!IsRow(index)) {
        return;
    }
    const RegisterEntry& row = RegisterTable()[static_cast<std::size_t>(index)];
    const auto address = static_cast<std::uint16_t>(row.BaseAddr);
    const auto high = static_cast<std::uint16_t>((value >> 8) & 0xFF);
    const auto low = static_cast<std::uint16_t>(value & 0xFF);
    SendWriteFrames(static_cast<std::uint16_t>(address + 1), high, address, low);
    m_timing.DelayMs(0.1f);
}

void RegisterAccess::SendWriteFrames(std::uint16_t addressHigh, std::uint16_t dataHigh,
                                     std::uint16_t addressLow, std::uint16_t dataLow) {
    const std::int32_t frame1 = 0x8000 + ((addressHigh & 0x7F) * 256) + (dataHigh & 0xFF);
    const std::int32_t frame2 = 0x8000 + ((addressLow & 0x7F) * 256) + (dataLow & 0xFF);
    if (m_state.Interface == 2) {
        m_state.SpiWordBuffer[1].send = frame1;
        m_state.SpiWordBuffer[2].send = frame2;
        m_state.SpiChannel = 1;
        std::uint8_t n = 2;
        m_usb.UsbSpiTransfer(n);
    } else if (m_state.Interface == 1) {
        std::int32_t f1 = frame1;
        std::int32_t f2 = frame2;
        m_lpt.LptWriteWord(f1);
        m_lpt.LptWriteWord(f2);
    }
}

void RegisterAccess::ReadDioUsage() {
    m_state.Dio0Use = 0;
    m_state.Dio1Use = 0;

    ReadRegister(GPIO_CTRL);
    m_state.GpioCtrlValue = m_state.RegValue;
    if (m_state.GpioCtrlValue & 2) {
        m_state.Dio1Use = 1;
    }
    if (m_state.GpioCtrlValue & 1) {
        m_state.Dio0Use = 1;
    }

    ReadRegister(ALM_CTRL);
    m_state.AlmCtrlValue = m_state.RegValue;
    switch (m_state.AlmCtrlValue & 5) {
    case 5:
        m_state.Dio1Use = 2;
        break;
    case 4:
        m_state.Dio0Use = 2;
        break;
    default:
        break;
    }

    ReadRegister(MSC_CTRL);
    m_state.MscCtrlValue = m_state.RegValue;
    switch (m_state.MscCtrlValue & 5) {
    case 5:
        m_state.Dio1Use = 3;
        break;
    case 4:
        m_state.Dio0Use = 3;
        break;
    default:
        break;
    }
}

} // namespace qts
