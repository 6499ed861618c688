#include "tests/platform/emulatedparport.h"

#include <filesystem>
#include <fstream>

#include <cerrno>
#include <linux/ioctl.h>
#include <linux/ppdev.h>

namespace qts::test {

namespace {
constexpr std::uint8_t kChipSelect = 0x01;
constexpr std::uint8_t kClock = 0x02;
constexpr std::uint8_t kDataInverted = 0x04;
constexpr std::uint8_t kAnswerInverted = 0x40;
} // namespace

EmulatedParport::EmulatedParport(Testbed& bed, int number, std::uint16_t baseAddress) {
    const std::string name = "parport" + std::to_string(number);
    m_handler = umockdev_ioctl_base_new();
    g_signal_connect_after(m_handler, "handle-ioctl", G_CALLBACK(&EmulatedParport::OnIoctl), this);
    bed.attach("/dev/" + name, m_handler);
    bed.add("P: /devices/platform/parport_pc." + std::to_string(baseAddress) + "/ppdev/" + name +
            "\n" + "N: " + name + "\n" +
            "E: SUBSYSTEM=ppdev\n"
            "E: DEVNAME=/dev/" +
            name + "\n");
    // What the kernel shows in /proc/sys/dev/parport/parportN/base-addr: base and high base.
    const std::filesystem::path dir =
        std::filesystem::path(bed.rootDir()) / "proc/sys/dev/parport" / name;
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "base-addr") << baseAddress << '\t' << (baseAddress + 0x400) << '\n';
}

EmulatedParport::~EmulatedParport() {
    g_signal_handlers_disconnect_by_data(m_handler, this);
    g_clear_object(&m_handler);
}

void EmulatedParport::setClaimRefused(bool on) {
    std::lock_guard lock(m_mutex);
    m_claimRefused = on;
}
void EmulatedParport::setFixedStatus(std::uint8_t status) {
    std::lock_guard lock(m_mutex);
    m_fixedStatus = status;
}
void EmulatedParport::attachChip() {
    std::lock_guard lock(m_mutex);
    m_chip = true;
}
void EmulatedParport::setChipRegister(std::uint8_t address, std::uint16_t value) {
    std::lock_guard lock(m_mutex);
    m_registers[address] = value;
}
std::vector<EmulatedParport::Event> EmulatedParport::events() const {
    std::lock_guard lock(m_mutex);
    return m_events;
}
std::vector<std::uint8_t> EmulatedParport::dataWrites() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::uint8_t> out;
    for (const Event& e : m_events) {
        if (e.op == Op::WriteData) {
            out.push_back(e.value);
        }
    }
    return out;
}
std::vector<std::uint16_t> EmulatedParport::framesReceived() const {
    std::lock_guard lock(m_mutex);
    return m_frames;
}
int EmulatedParport::claims() const {
    std::lock_guard lock(m_mutex);
    return m_claims;
}

gboolean EmulatedParport::OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
    return static_cast<EmulatedParport*>(self)->Handle(client);
}

gboolean EmulatedParport::Handle(UMockdevIoctlClient* client) {
    std::lock_guard lock(m_mutex);
    const gulong request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    auto byteArg = [&]() { return umockdev_ioctl_data_resolve(arg, 0, 1, nullptr); };
    switch (request) {
    case PPCLAIM:
        if (m_claimRefused) {
            umockdev_ioctl_client_complete(client, -1, EBUSY);
            return TRUE;
        }
        ++m_claims;
        m_events.push_back({Op::Claim, 0});
        break;
    case PPRELEASE:
        m_events.push_back({Op::Release, 0});
        break;
    case PPWDATA: {
        UMockdevIoctlData* d = byteArg();
        m_events.push_back({Op::WriteData, d->data[0]});
        DataWritten(d->data[0]);
        g_object_unref(d);
        break;
    }
    case PPWCONTROL: {
        UMockdevIoctlData* d = byteArg();
        m_control = d->data[0];
        m_events.push_back({Op::WriteControl, d->data[0]});
        g_object_unref(d);
        break;
    }
    case PPRDATA:
    case PPRSTATUS:
    case PPRCONTROL: {
        UMockdevIoctlData* d = byteArg();
        const Op op = request == PPRDATA     ? Op::ReadData
                      : request == PPRSTATUS ? Op::ReadStatus
                                             : Op::ReadControl;
        d->data[0] = op == Op::ReadData ? m_data : op == Op::ReadStatus ? Status() : m_control;
        m_events.push_back({op, d->data[0]});
        g_object_unref(d);
        break;
    }
    default:
        return FALSE;
    }
    umockdev_ioctl_client_complete(client, 0, 0);
    return TRUE;
}

// The chip takes a data bit on each falling clock edge while selected and shows its next answer
// bit while the clock is high; a frame ends when chip select drops after 16 bits.
void EmulatedParport::DataWritten(std::uint8_t value) {
    const std::uint8_t before = m_data;
    m_data = value;
    if (!m_chip) {
        return;
    }
    const bool wasSelected = before & kChipSelect;
    const bool selected = value & kChipSelect;
    if (!wasSelected && selected) {
        m_shiftIn = 0;
        m_bitsIn = 0;
        m_shiftOut = m_nextAnswer;
    } else if (wasSelected && selected && (before & kClock) && !(value & kClock)) {
        const bool bit = !(value & kDataInverted);
        m_shiftIn = static_cast<std::uint16_t>((m_shiftIn << 1) | (bit ? 1 : 0));
        m_shiftOut = static_cast<std::uint16_t>(m_shiftOut << 1);
        ++m_bitsIn;
    } else if (wasSelected && !selected && m_bitsIn == 16) {
        m_frames.push_back(m_shiftIn);
        const auto address = static_cast<std::uint8_t>((m_shiftIn >> 8) & 0x7F);
        if (m_shiftIn & 0x8000) {
            m_registers[address] = static_cast<std::uint16_t>(m_shiftIn & 0xFF);
            m_nextAnswer = 0;
        } else {
            m_nextAnswer = m_registers[address];
        }
    }
}

std::uint8_t EmulatedParport::Status() const {
    if (!m_chip) {
        return m_fixedStatus;
    }
    const bool bit = m_shiftOut & 0x8000;
    return static_cast<std::uint8_t>(0x3F | 0x80 | (bit ? 0 : kAnswerInverted));
}

} // namespace qts::test
