#include "platform/linux/libusbdriver.h"

#include <libusb.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cstring>
#include <map>
#include <string_view>
#include <tuple>
#include <vector>

namespace qts {

namespace {

constexpr int kCardInterface = 0;
constexpr auto kMaxPipes = static_cast<std::size_t>(kPipeTableEntries);
constexpr std::size_t kDeviceDescriptorSize = 18;
constexpr std::uint16_t kFallbackLanguage = 0x0409; // English (United States)
constexpr std::uint32_t kMaxTransferSize = 4096;    // what the pipe table reports per transfer

struct Pipe {
    std::uint8_t address = 0;
    std::uint8_t attributes = 0;
    std::uint16_t maxPacketSize = 0;
    std::uint8_t interval = 0;
};

// The interface part of the pipe table header.
struct InterfaceInfo {
    std::uint8_t number = 0;
    std::uint8_t alternate = 0;
    std::uint8_t cls = 0;
    std::uint8_t subClass = 0;
    std::uint8_t protocol = 0;
};

void PutLe16(std::uint8_t* at, std::uint16_t v) {
    at[0] = static_cast<std::uint8_t>(v & 0xFF);
    at[1] = static_cast<std::uint8_t>(v >> 8);
}

void PutLe32(std::uint8_t* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF);
    }
}

std::uint32_t GetLe32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
           (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

// "Ezusb-N" (optionally with the Windows device prefix "\\.\") -> N; -1 for anything else.
int DeviceOrdinal(std::string_view name) {
    constexpr std::string_view windowsPrefix = "\\\\.\\";
    constexpr std::string_view stem = kEzUsbDeviceStem;
    if (name.starts_with(windowsPrefix)) {
        name.remove_prefix(windowsPrefix.size());
    }
    if (!name.starts_with(stem)) {
        return -1;
    }
    name.remove_prefix(stem.size());
    if (name.empty() || name.size() > 3) {
        return -1;
    }
    int n = -1;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), n);
    if (ec != std::errc{} || end != name.data() + name.size()) {
        return -1;
    }
    return n;
}

} // namespace

struct LibUsbEzUsbDriver::Impl {
    struct OpenDevice {
        libusb_device_handle* usb = nullptr;
        InterfaceInfo iface;
        std::vector<Pipe> pipes; // interface 0's endpoints in descriptor order
        int language = -1;       // first language of the string table, read on first need
    };

    libusb_context* ctx = nullptr;
    std::uint16_t vendorId = 0;
    unsigned timeoutMs = 1000;
    DeviceHandle nextHandle = 1;
    std::map<DeviceHandle, OpenDevice> open;

    ~Impl() {
        for (auto& [handle, device] : open) {
            CloseDevice(device);
        }
        open.clear();
        if (ctx) {
            libusb_exit(ctx);
        }
    }

    static void CloseDevice(OpenDevice& device) {
        if (device.usb) {
            libusb_release_interface(device.usb, kCardInterface);
            libusb_close(device.usb);
            device.usb = nullptr;
        }
    }

    // The attached devices with the card vendor identifier, in bus/address order, so that the
    // numbering stays the same between searches while nothing is plugged or unplugged.
    libusb_device* FindDevice(int ordinal, libusb_device**& list) const {
        const ssize_t count = libusb_get_device_list(ctx, &list);
        if (count < 0) {
            list = nullptr;
            return nullptr;
        }
        std::vector<libusb_device*> cards;
        for (ssize_t i = 0; i < count; ++i) {
            libusb_device_descriptor desc{};
            if (libusb_get_device_descriptor(list[i], &desc) == 0 && desc.idVendor == vendorId) {
                cards.push_back(list[i]);
            }
        }
        std::sort(cards.begin(), cards.end(), [](libusb_device* a, libusb_device* b) {
            return std::make_tuple(libusb_get_bus_number(a), libusb_get_device_address(a)) <
                   std::make_tuple(libusb_get_bus_number(b), libusb_get_device_address(b));
        });
        if (ordinal < 0 || static_cast<std::size_t>(ordinal) >= cards.size()) {
            return nullptr;
        }
        return cards[static_cast<std::size_t>(ordinal)];
    }

    static bool ReadPipes(libusb_device* device, OpenDevice& out) {
        libusb_config_descriptor* config = nullptr;
        if (libusb_get_active_config_descriptor(device, &config) != 0 || !config) {
            return false;
        }
        bool found = false;
        for (int i = 0; i < config->bNumInterfaces && !found; ++i) {
            const libusb_interface& iface = config->interface[i];
            if (iface.num_altsetting < 1) {
                continue;
            }
            const libusb_interface_descriptor& alt = iface.altsetting[0];
            if (alt.bInterfaceNumber != kCardInterface) {
                continue;
            }
            found = true;
            out.iface = {alt.bInterfaceNumber, alt.bAlternateSetting, alt.bInterfaceClass,
                         alt.bInterfaceSubClass, alt.bInterfaceProtocol};
            for (int e = 0; e < alt.bNumEndpoints; ++e) {
                const libusb_endpoint_descriptor& ep = alt.endpoint[e];
                out.pipes.push_back(
                    {ep.bEndpointAddress, ep.bmAttributes, ep.wMaxPacketSize, ep.bInterval});
            }
        }
        libusb_free_config_descriptor(config);
        return found;
    }

    OpenDevice* Find(DeviceHandle handle) {
        const auto it = open.find(handle);
        return it == open.end() ? nullptr : &it->second;
    }

    unsigned Timeout() const { return timeoutMs == 0 ? 1 : timeoutMs; } // 0 would wait forever

    bool DeviceDescriptor(OpenDevice& device, void* out, std::uint32_t outSize,
                          std::uint32_t& bytesReturned) {
        if (!out || outSize < kDeviceDescriptorSize) {
            return false;
        }
        libusb_device_descriptor d{};
        if (libusb_get_device_descriptor(libusb_get_device(device.usb), &d) != 0) {
            return false;
        }
        std::array<std::uint8_t, kDeviceDescriptorSize> raw{};
        raw[0] = d.bLength;
        raw[1] = d.bDescriptorType;
        PutLe16(&raw[2], d.bcdUSB);
        raw[4] = d.bDeviceClass;
        raw[5] = d.bDeviceSubClass;
        raw[6] = d.bDeviceProtocol;
        raw[7] = d.bMaxPacketSize0;
        PutLe16(&raw[kDeviceDescriptorVendorOffset], d.idVendor);
        PutLe16(&raw[kDeviceDescriptorProductOffset], d.idProduct);
        PutLe16(&raw[12], d.bcdDevice);
        raw[14] = d.iManufacturer;
        raw[15] = d.iProduct;
        raw[16] = d.iSerialNumber;
        raw[17] = d.bNumConfigurations;
        std::memcpy(out, raw.data(), raw.size());
        bytesReturned = static_cast<std::uint32_t>(raw.size());
        return true;
    }

    // A standard GET_DESCRIPTOR request, bounded by the driver's timeout like every request.
    int GetString(OpenDevice& device, std::uint8_t index, std::uint16_t language,
                  unsigned char* data, int length) const {
        return libusb_control_transfer(
            device.usb, LIBUSB_ENDPOINT_IN, LIBUSB_REQUEST_GET_DESCRIPTOR,
            static_cast<std::uint16_t>((LIBUSB_DT_STRING << 8) | index), language, data,
            static_cast<std::uint16_t>(length), Timeout());
    }

    // String descriptors other than the language table need a language: the one the request
    // names, else the device's first one.
    std::uint16_t Language(OpenDevice& device, const std::uint8_t* in, std::uint32_t inSize) {
        if (inSize >= 3) {
            const auto asked = static_cast<std::uint16_t>(in[1] | (in[2] << 8));
            if (asked != 0) {
                return asked;
            }
        }
        if (device.language < 0) {
            std::array<unsigned char, 4> table{};
            const int n = GetString(device, 0, 0, table.data(), static_cast<int>(table.size()));
            device.language = (n >= 4 && table[1] == LIBUSB_DT_STRING)
                                  ? (table[2] | (table[3] << 8))
                                  : kFallbackLanguage;
        }
        return static_cast<std::uint16_t>(device.language);
    }

    bool StringDescriptor(OpenDevice& device, const void* in, std::uint32_t inSize, void* out,
                          std::uint32_t outSize, std::uint32_t& bytesReturned) {
        if (!in || inSize < 1 || !out || outSize == 0) {
            return false;
        }
        const auto* request = static_cast<const std::uint8_t*>(in);
        const std::uint8_t index = request[0];
        const std::uint16_t language = index == 0 ? 0 : Language(device, request, inSize);
        // A string descriptor is at most 255 bytes long; asking for fewer returns its start.
        const int length = static_cast<int>(std::min<std::uint32_t>(outSize, 255));
        const int n = GetString(device, index, language, static_cast<unsigned char*>(out), length);
        if (n < 0) {
            return false;
        }
        bytesReturned = static_cast<std::uint32_t>(n);
        return true;
    }

    bool PipeTable(OpenDevice& device, void* out, std::uint32_t outSize,
                   std::uint32_t& bytesReturned) {
        if (!out || outSize < kPipeTableSize) {
            return false;
        }
        std::array<std::uint8_t, kPipeTableSize> table{};
        const std::size_t pipes = std::min(device.pipes.size(), kMaxPipes);
        // Header: length, interface number, alternate setting, class, subclass, protocol,
        // reserved, interface handle (4 bytes), number of pipes (4 bytes).
        PutLe16(&table[0],
                static_cast<std::uint16_t>(kPipeTableHeaderSize + kPipeEntrySize * pipes));
        table[2] = device.iface.number;
        table[3] = device.iface.alternate;
        table[4] = device.iface.cls;
        table[5] = device.iface.subClass;
        table[6] = device.iface.protocol;
        PutLe32(&table[12], static_cast<std::uint32_t>(pipes));
        // Entry: max packet size (2), endpoint address, interval, pipe type (4), pipe handle
        // (4), max transfer size (4), flags (4).
        for (std::size_t k = 0; k < pipes; ++k) {
            const Pipe& pipe = device.pipes[k];
            std::uint8_t* entry = &table[PipeEntryOffset(static_cast<int>(k))];
            PutLe16(entry + kPipeEntryMaxPacketOffset, pipe.maxPacketSize);
            entry[kPipeEntryEndpointOffset] = pipe.address;
            entry[3] = pipe.interval;
            PutLe32(entry + 4, pipe.attributes & LIBUSB_TRANSFER_TYPE_MASK);
            PutLe32(entry + 12, kMaxTransferSize);
        }
        std::memcpy(out, table.data(), table.size());
        bytesReturned = static_cast<std::uint32_t>(table.size());
        return true;
    }

    bool Bulk(OpenDevice& device, bool read, const void* in, std::uint32_t inSize, void* out,
              std::uint32_t outSize, std::uint32_t& bytesReturned) {
        if (!in || inSize < 4 || (!out && outSize > 0) || outSize > INT_MAX) {
            return false;
        }
        const std::uint32_t pipeNumber = GetLe32(static_cast<const std::uint8_t*>(in));
        if (pipeNumber >= device.pipes.size()) {
            return false;
        }
        const Pipe& pipe = device.pipes[pipeNumber];
        const bool pipeReads = (pipe.address & LIBUSB_ENDPOINT_DIR_MASK) == LIBUSB_ENDPOINT_IN;
        if (pipeReads != read) {
            return false;
        }
        int transferred = 0;
        int rc = LIBUSB_ERROR_NOT_SUPPORTED;
        auto* data = static_cast<unsigned char*>(out);
        const int length = static_cast<int>(outSize);
        switch (pipe.attributes & LIBUSB_TRANSFER_TYPE_MASK) {
        case LIBUSB_TRANSFER_TYPE_BULK:
            rc = libusb_bulk_transfer(device.usb, pipe.address, data, length, &transferred,
                                      Timeout());
            break;
        case LIBUSB_TRANSFER_TYPE_INTERRUPT:
            rc = libusb_interrupt_transfer(device.usb, pipe.address, data, length, &transferred,
                                           Timeout());
            break;
        default:
            return false;
        }
        bytesReturned = static_cast<std::uint32_t>(std::max(transferred, 0));
        return rc == 0;
    }
};

LibUsbEzUsbDriver::LibUsbEzUsbDriver(std::uint16_t vendorId, unsigned timeoutMs)
    : m_impl(std::make_unique<Impl>()) {
    m_impl->vendorId = vendorId;
    m_impl->timeoutMs = timeoutMs;
    if (libusb_init(&m_impl->ctx) != 0) {
        m_impl->ctx = nullptr; // every request then fails: no USB on this machine
    }
}

LibUsbEzUsbDriver::~LibUsbEzUsbDriver() = default;

DeviceHandle LibUsbEzUsbDriver::Open(const std::string& deviceName) {
    if (!m_impl->ctx) {
        return 0;
    }
    const int ordinal = DeviceOrdinal(deviceName);
    if (ordinal < 0) {
        return 0;
    }
    libusb_device** list = nullptr;
    libusb_device* device = m_impl->FindDevice(ordinal, list);
    Impl::OpenDevice opened;
    bool ok = device != nullptr && libusb_open(device, &opened.usb) == 0;
    if (ok && libusb_claim_interface(opened.usb, kCardInterface) != 0) {
        libusb_close(opened.usb);
        opened.usb = nullptr;
        ok = false;
    }
    if (ok) {
        Impl::ReadPipes(device, opened); // no interface 0 in the descriptors: an empty table
    }
    if (list) {
        libusb_free_device_list(list, 1);
    }
    if (!ok) {
        return 0;
    }
    const DeviceHandle handle = m_impl->nextHandle++;
    m_impl->open.emplace(handle, std::move(opened));
    return handle;
}

void LibUsbEzUsbDriver::Close(DeviceHandle handle) {
    const auto it = m_impl->open.find(handle);
    if (it == m_impl->open.end()) {
        return;
    }
    Impl::CloseDevice(it->second);
    m_impl->open.erase(it);
}

bool LibUsbEzUsbDriver::IoControl(DeviceHandle handle, std::uint32_t code, const void* in,
                                  std::uint32_t inSize, void* out, std::uint32_t outSize,
                                  std::uint32_t& bytesReturned) {
    bytesReturned = 0;
    Impl::OpenDevice* device = m_impl->Find(handle);
    if (!device) {
        return false;
    }
    switch (code) {
    case kIoctlGetDeviceDescriptor:
        return m_impl->DeviceDescriptor(*device, out, outSize, bytesReturned);
    case kIoctlGetStringDescriptor:
        return m_impl->StringDescriptor(*device, in, inSize, out, outSize, bytesReturned);
    case kIoctlGetPipeInfo:
        return m_impl->PipeTable(*device, out, outSize, bytesReturned);
    case kIoctlBulkRead:
        return m_impl->Bulk(*device, true, in, inSize, out, outSize, bytesReturned);
    case kIoctlBulkWrite:
        return m_impl->Bulk(*device, false, in, inSize, out, outSize, bytesReturned);
    default:
        return false;
    }
}

} // namespace qts
