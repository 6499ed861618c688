#include "tests/platform/emulatedusbcard.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include <linux/ioctl.h>
#include <linux/usbdevice_fs.h>
#include <sys/stat.h>

namespace qts::test {

namespace {

constexpr std::uint8_t kDirIn = 0x80;
constexpr std::size_t kSetupSize = 8;

void Le16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

std::string Hex(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    char two[3];
    for (std::uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

// The pointer an ioctl was called with, usable as it is: the client runs in this process.
template <typename T> T* ClientPointer(UMockdevIoctlData* arg) {
    void* pointer = nullptr;
    std::memcpy(&pointer, arg->data, sizeof pointer);
    return static_cast<T*>(pointer);
}

std::string Three(int n) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%03d", n);
    return buf;
}

} // namespace

std::vector<std::uint8_t> StringDescriptor(const std::string& text) {
    std::vector<std::uint8_t> out{static_cast<std::uint8_t>(2 + 2 * text.size()), 3};
    for (unsigned char c : text) {
        out.push_back(c);
        out.push_back(0);
    }
    return out;
}

EmulatedUsbCard::EmulatedUsbCard(Testbed& bed, EmulatedCardSpec cardConfig)
    : m_spec(std::move(cardConfig)), m_bed(bed) {
    if (m_spec.port < 0) {
        m_spec.port = m_spec.address;
    }
    m_strings[0] = {4, 3, 0x09, 0x04}; // one language: English (United States)
    for (const auto& [index, text] : m_spec.strings) {
        m_strings[index] = StringDescriptor(text);
    }
    m_handler = umockdev_ioctl_base_new();
    g_signal_connect_after(m_handler, "handle-ioctl", G_CALLBACK(&EmulatedUsbCard::OnIoctl), this);
    bed.attach(devNode(), m_handler);
    const std::string bus = Three(m_spec.bus);
    const std::string dev = Three(m_spec.address);
    bed.add("P: " + sysPath().substr(4) + "\n" + "N: bus/usb/" + bus + "/" + dev + "\n" +
            "E: SUBSYSTEM=usb\n"
            "E: DRIVER=usb\n"
            "E: DEVTYPE=usb_device\n"
            "E: BUSNUM=" +
            bus + "\n" + "E: DEVNUM=" + dev + "\n" + "E: DEVNAME=" + devNode() + "\n" +
            "A: busnum=" + std::to_string(m_spec.bus) + "\\n\n" +
            "A: devnum=" + std::to_string(m_spec.address) + "\\n\n" +
            "A: bConfigurationValue=1\\n\n"
            "A: speed=480\\n\n"
            "H: descriptors=" +
            Descriptors() + "\n");
}

EmulatedUsbCard::~EmulatedUsbCard() {
    g_signal_handlers_disconnect_by_data(m_handler, this);
    g_clear_object(&m_handler);
}

std::string EmulatedUsbCard::devNode() const {
    return "/dev/bus/usb/" + Three(m_spec.bus) + "/" + Three(m_spec.address);
}

std::string EmulatedUsbCard::sysPath() const {
    return "/sys/devices/usb" + std::to_string(m_spec.bus) + "/" + std::to_string(m_spec.bus) +
           "-" + std::to_string(m_spec.port);
}

void EmulatedUsbCard::unplug() {
    if (!m_attached) {
        return;
    }
    m_attached = false;
    setUnplugged(true); // a handle still open now fails as on a real unplug
    umockdev_testbed_uevent(m_bed.get(), sysPath().c_str(), "remove");
    umockdev_testbed_remove_device(m_bed.get(), sysPath().c_str());
}

void EmulatedUsbCard::setKernelDriverBound(bool on) {
    std::lock_guard lock(m_mutex);
    m_kernelDriverBound = on;
}

void EmulatedUsbCard::setAccessDenied(bool on) {
    const std::string node = m_bed.rootDir() + devNode();
    ::chmod(node.c_str(), on ? 0 : 0666);
}

std::string EmulatedUsbCard::Descriptors() const {
    std::vector<std::uint8_t> d{18, 1};
    Le16(d, 0x0200);
    d.insert(d.end(), {0xFF, 0xFF, 0xFF, 64});
    Le16(d, m_spec.vendorId);
    Le16(d, m_spec.productId);
    Le16(d, m_spec.bcdDevice);
    d.insert(d.end(), {1, 2, 0, 1});
    const auto endpoints = static_cast<std::uint8_t>(m_spec.endpoints.size());
    d.insert(d.end(), {9, 2});
    Le16(d, static_cast<std::uint16_t>(9 + 9 + 7 * endpoints));
    d.insert(d.end(), {1, 1, 0, 0x80, 50});
    d.insert(d.end(), {9, 4, 0, 0, endpoints, 0xFF, 0, 0, 0});
    for (const EmulatedEndpoint& ep : m_spec.endpoints) {
        d.insert(d.end(), {7, 5, ep.address, ep.attributes});
        Le16(d, ep.maxPacketSize);
        d.push_back(0);
    }
    return Hex(d);
}

void EmulatedUsbCard::setUnplugged(bool on) {
    std::lock_guard lock(m_mutex);
    m_unplugged = on;
}
void EmulatedUsbCard::setSilent(bool on) {
    std::lock_guard lock(m_mutex);
    m_silent = on;
}
void EmulatedUsbCard::setClaimRefused(bool on) {
    std::lock_guard lock(m_mutex);
    m_claimRefused = on;
}
void EmulatedUsbCard::setRawString(std::uint8_t index, std::vector<std::uint8_t> descriptor) {
    std::lock_guard lock(m_mutex);
    m_strings[index] = std::move(descriptor);
}
void EmulatedUsbCard::removeString(std::uint8_t index) {
    std::lock_guard lock(m_mutex);
    m_strings.erase(index);
}
void EmulatedUsbCard::setChipRegister(std::uint8_t address, std::uint16_t value) {
    std::lock_guard lock(m_mutex);
    m_registers[address] = value;
}
std::vector<std::vector<std::uint8_t>> EmulatedUsbCard::commands() const {
    std::lock_guard lock(m_mutex);
    return m_commands;
}
std::vector<EmulatedUsbCard::ControlRequest> EmulatedUsbCard::stringRequests() const {
    std::lock_guard lock(m_mutex);
    return m_stringRequests;
}
int EmulatedUsbCard::claims() const {
    std::lock_guard lock(m_mutex);
    return m_claims;
}
int EmulatedUsbCard::releases() const {
    std::lock_guard lock(m_mutex);
    return m_releases;
}

gboolean EmulatedUsbCard::OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
    return static_cast<EmulatedUsbCard*>(self)->Handle(client);
}

gboolean EmulatedUsbCard::Handle(UMockdevIoctlClient* client) {
    std::lock_guard lock(m_mutex);
    const gulong request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
        UMockdevIoctlData* caps = umockdev_ioctl_data_resolve(arg, 0, sizeof(guint32), nullptr);
        const guint32 value = USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
                              USBDEVFS_CAP_REAP_AFTER_DISCONNECT | USBDEVFS_CAP_ZERO_PACKET;
        std::memcpy(caps->data, &value, sizeof value);
        g_object_unref(caps);
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    }
    case USBDEVFS_DISCONNECT_CLAIM:
        // Detaches a kernel driver, then claims; another program's claim still refuses it.
        if (m_claimRefused) {
            umockdev_ioctl_client_complete(client, -1, EBUSY);
        } else {
            m_kernelDriverBound = false;
            ++m_claims;
            umockdev_ioctl_client_complete(client, 0, 0);
        }
        return TRUE;
    case USBDEVFS_CLAIMINTERFACE:
        if (m_claimRefused || m_kernelDriverBound) {
            umockdev_ioctl_client_complete(client, -1, EBUSY);
        } else {
            ++m_claims;
            umockdev_ioctl_client_complete(client, 0, 0);
        }
        return TRUE;
    case USBDEVFS_RELEASEINTERFACE:
        ++m_releases;
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    case USBDEVFS_CLEAR_HALT:
    case USBDEVFS_RESETEP:
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    case USBDEVFS_SUBMITURB:
        Submit(client, arg);
        return TRUE;
    case USBDEVFS_REAPURB:
    case USBDEVFS_REAPURBNDELAY:
        Reap(client, arg);
        return TRUE;
    case USBDEVFS_DISCARDURB:
        Discard(client, arg);
        return TRUE;
    default:
        return FALSE;
    }
}

void EmulatedUsbCard::Submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    if (m_unplugged) {
        umockdev_ioctl_client_complete(client, -1, ENODEV);
        return;
    }
    auto* urb = ClientPointer<struct usbdevfs_urb>(arg);
    const auto length = static_cast<std::size_t>(std::max(urb->buffer_length, 0));
    const bool in = (urb->endpoint & kDirIn) != 0;
    Urb taken{urb, {}, 0, 0, urb->type == USBDEVFS_URB_TYPE_CONTROL};
    // What goes out: the setup packet of a control request, or a bulk write's data.
    std::vector<std::uint8_t> bytes;
    if (taken.control || !in) {
        const auto* buffer = static_cast<const std::uint8_t*>(urb->buffer);
        bytes.assign(buffer, buffer + length);
    }
    if (taken.control) {
        // GET_DESCRIPTOR of a string: wValue = 3 << 8 | index, wIndex = language.
        const bool stringRequest =
            bytes.size() >= kSetupSize && bytes[0] == 0x80 && bytes[1] == 6 && bytes[3] == 3;
        const auto language = static_cast<std::uint16_t>(bytes[4] | (bytes[5] << 8));
        const auto wanted = static_cast<std::uint16_t>(bytes[6] | (bytes[7] << 8));
        const auto found = stringRequest ? m_strings.find(bytes[2]) : m_strings.end();
        if (stringRequest) {
            m_stringRequests.push_back({bytes[2], language, wanted});
        }
        if (found == m_strings.end()) {
            taken.status = -EPIPE; // the device stalls the request
        } else {
            const std::size_t n = std::min<std::size_t>(wanted, found->second.size());
            taken.answer.assign(found->second.begin(),
                                found->second.begin() + static_cast<std::ptrdiff_t>(n));
            taken.actualLength = static_cast<int>(n);
        }
        m_done.push_back(std::move(taken));
    } else if (m_silent) {
        m_waiting.push_back(std::move(taken));
    } else if (!in) {
        taken.actualLength = static_cast<int>(bytes.size());
        if (!m_spec.endpoints.empty() && urb->endpoint == m_spec.endpoints[0].address) {
            m_commands.push_back(bytes);
            RunCommand(bytes);
        }
        m_done.push_back(std::move(taken));
    } else {
        const bool answerPipe =
            m_spec.endpoints.size() > 1 && urb->endpoint == m_spec.endpoints[1].address;
        if (answerPipe && !m_answer.empty()) {
            const std::size_t n = std::min(length, m_answer.size());
            taken.answer.assign(m_answer.begin(),
                                m_answer.begin() + static_cast<std::ptrdiff_t>(n));
            m_answer.erase(m_answer.begin(), m_answer.begin() + static_cast<std::ptrdiff_t>(n));
            taken.actualLength = static_cast<int>(n);
            m_done.push_back(std::move(taken));
        } else {
            m_waiting.push_back(std::move(taken)); // nothing to say: the card NAKs
        }
    }
    umockdev_ioctl_client_complete(client, 0, 0);
}

void EmulatedUsbCard::Reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    if (m_done.empty()) {
        umockdev_ioctl_client_complete(client, -1, EAGAIN);
        return;
    }
    Urb done = std::move(m_done.front());
    m_done.pop_front();
    struct usbdevfs_urb* urb = done.urb;
    urb->actual_length = done.actualLength;
    urb->status = done.status;
    if (!done.answer.empty()) {
        auto* buffer = static_cast<std::uint8_t*>(urb->buffer) + (done.control ? kSetupSize : 0);
        std::memcpy(buffer, done.answer.data(), done.answer.size());
    }
    *ClientPointer<void*>(arg) = urb; // where the reaped URB is handed back
    umockdev_ioctl_client_complete(client, 0, 0);
}

void EmulatedUsbCard::Discard(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    const auto* urb = ClientPointer<struct usbdevfs_urb>(arg);
    const auto it = std::find_if(m_waiting.begin(), m_waiting.end(),
                                 [&](const Urb& u) { return u.urb == urb; });
    if (it == m_waiting.end()) {
        umockdev_ioctl_client_complete(client, -1, EINVAL);
        return;
    }
    Urb cancelled = std::move(*it);
    m_waiting.erase(it);
    cancelled.status = -ENOENT;
    cancelled.answer.clear();
    cancelled.actualLength = 0;
    m_done.push_back(std::move(cancelled));
    umockdev_ioctl_client_complete(client, 0, 0);
}

std::uint16_t EmulatedUsbCard::ChipExchange(std::uint16_t word) {
    const std::uint16_t answer = m_chipAnswer;
    const auto address = static_cast<std::uint8_t>((word >> 8) & 0x7F);
    if (word & 0x8000) {
        m_registers[address] = static_cast<std::uint16_t>(word & 0xFF);
        m_chipAnswer = 0;
    } else {
        m_chipAnswer = m_registers[address];
    }
    return answer;
}

void EmulatedUsbCard::RunCommand(const std::vector<std::uint8_t>& bytes) {
    if (bytes.empty()) {
        return;
    }
    switch (bytes[0]) {
    case 0:
        m_answer.insert(m_answer.end(), {m_spec.revisionMajor, m_spec.revisionMinor});
        break;
    case 1:
        m_answer.insert(m_answer.end(), {m_wordDelay, m_staticBits});
        break;
    case 11:
        if (bytes.size() >= 2) {
            m_wordDelay = bytes[1];
        }
        break;
    case 12:
        if (bytes.size() >= 2) {
            m_staticBits = bytes[1];
        }
        break;
    case 13:
    case 14: {
        if (bytes.size() < 3) {
            break;
        }
        const std::size_t n = std::min<std::size_t>(bytes[2], (bytes.size() - 3) / 2);
        for (std::size_t k = 0; k < n; ++k) {
            const auto word =
                static_cast<std::uint16_t>((bytes[3 + 2 * k] << 8) | bytes[4 + 2 * k]);
            std::uint16_t answer = bytes[1] == 1 ? ChipExchange(word) : 0xFFFF;
            if (bytes[0] == 14) {
                answer = static_cast<std::uint16_t>(~answer);
            }
            m_answer.push_back(static_cast<std::uint8_t>(answer >> 8));
            m_answer.push_back(static_cast<std::uint8_t>(answer & 0xFF));
        }
        break;
    }
    default:
        break;
    }
}

} // namespace qts::test
