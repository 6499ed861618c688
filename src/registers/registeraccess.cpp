#include "registers/registeraccess.h"

#include "registers/registertable.h"

#include "protocol/dioowner.h"
#include "protocol/spiframe.h"

#include <array>

namespace qts {

namespace {
// The pause after every register access, in ms.
constexpr float kAccessPauseMs = 0.1f;
// The part sits on the card's SPI channel 1.
constexpr std::uint8_t kPartChannel = 1;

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

RegisterReading RegisterAccess::ReadRegister(std::int16_t index) {
    return ReadRegister(index, {});
}

RegisterReading
RegisterAccess::ReadRegister(std::int16_t index,
                             const std::function<void(const RegisterReading&)>& duringPause) {
    RegisterReading reading;
    const auto noAccess = [&] {
        if (duringPause) {
            duringPause(reading);
        }
        return reading;
    };
    if (!IsRow(index)) {
        return noAccess();
    }
    const RegisterEntry& row = RegisterTable()[static_cast<std::size_t>(index)];
    if (!row.ReadFlag) {
        return noAccess();
    }
    std::int16_t address = static_cast<std::int16_t>(row.BaseAddr & kSpiAddressMask);

    std::int32_t answer = 0;
    if (m_state.Interface == Interface::UsbCard) {
        const bool cardReady = m_state.SelectedCard.Present;
        // The answer to the read frame comes in while the second frame goes out.
        const std::uint16_t frame = ReadFrame(static_cast<std::uint16_t>(address));
        const std::array<std::uint16_t, 2> send{frame, frame};
        std::array<std::uint16_t, 2> received{};
        m_usb.UsbSpiTransfer(send, received, kPartChannel);
        answer = received[1];
        // A card that was not ready, or failed now, left an old word behind.
        reading.ok = cardReady && m_state.SelectedCard.Present;
    } else if (m_state.Interface == Interface::ParallelPort) {
        answer = m_lpt.LptTransferWord(address);
        reading.ok = true;
    }

    reading.raw = answer & kSpiWordMask;
    if (row.NDflag) {
        m_state.NewDataFlag = answer & Bits(OutputBits::NewData);
        reading.newData = m_state.NewDataFlag != 0;
    }
    if (row.ECflag) {
        m_state.ErrorAlarmFlag = answer & Bits(OutputBits::ErrorAlarm);
        reading.errorAlarm = m_state.ErrorAlarmFlag != 0;
    }
    m_state.RegValue = RegisterCount(index, answer);
    m_state.RegScaled = CountInUnits(row, m_state.RegValue);
    reading.count = m_state.RegValue;
    reading.scaled = m_state.RegScaled;
    if (duringPause) {
        m_timing.DelayWhile(kAccessPauseMs, [&] { duringPause(reading); });
    } else {
        m_timing.DelayMs(kAccessPauseMs);
    }
    return reading;
}

void RegisterAccess::WriteRegister(std::int16_t index, std::int32_t value) {
    if (!IsRow(index)) {
        return;
    }
    const RegisterEntry& row = RegisterTable()[static_cast<std::size_t>(index)];
    const auto address = static_cast<std::uint16_t>(row.BaseAddr);
    const std::uint16_t high = HighByte(static_cast<std::uint32_t>(value));
    const std::uint16_t low = LowByte(static_cast<std::uint32_t>(value));
    SendWriteFrames(HighByteAddress(address), high, address, low);
    m_timing.DelayMs(kAccessPauseMs);
}

void RegisterAccess::SendWriteFrames(std::uint16_t addressHigh, std::uint16_t dataHigh,
                                     std::uint16_t addressLow, std::uint16_t dataLow) {
    const std::int32_t frame1 = WriteFrame(addressHigh, dataHigh);
    const std::int32_t frame2 = WriteFrame(addressLow, dataLow);
    if (m_state.Interface == Interface::UsbCard) {
        const std::array<std::uint16_t, 2> send{static_cast<std::uint16_t>(frame1),
                                                static_cast<std::uint16_t>(frame2)};
        std::array<std::uint16_t, 2> received{};
        m_usb.UsbSpiTransfer(send, received, kPartChannel);
    } else if (m_state.Interface == Interface::ParallelPort) {
        std::int32_t f1 = frame1;
        std::int32_t f2 = frame2;
        m_lpt.LptWriteWord(f1);
        m_lpt.LptWriteWord(f2);
    }
}

void RegisterAccess::ReadDioUsage() {
    m_state.Dio0Use = kDioFree;
    m_state.Dio1Use = kDioFree;

    m_state.GpioCtrlValue = ReadRegister(GPIO_CTRL).count;
    ClaimDioLines(kDioGpio, m_state.GpioCtrlValue, m_state.Dio0Use, m_state.Dio1Use);

    m_state.AlmCtrlValue = ReadRegister(ALM_CTRL).count;
    ClaimDioLines(kDioAlarm, m_state.AlmCtrlValue, m_state.Dio0Use, m_state.Dio1Use);

    m_state.MscCtrlValue = ReadRegister(MSC_CTRL).count;
    ClaimDioLines(kDioDataReady, m_state.MscCtrlValue, m_state.Dio0Use, m_state.Dio1Use);
}

} // namespace qts
