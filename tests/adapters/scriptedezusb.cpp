#include "tests/adapters/scriptedezusb.h"

#include <algorithm>
#include <cstring>

namespace qts::test {

ScriptedEzUsb::Device ScriptedEzUsb::Card(std::uint16_t vendor, std::uint16_t product,
                                          std::uint16_t pipe3Size) {
    Device d;
    d.descriptor[0] = 18;
    d.descriptor[1] = 1;
    d.descriptor[8] = static_cast<std::uint8_t>(vendor);
    d.descriptor[9] = static_cast<std::uint8_t>(vendor >> 8);
    d.descriptor[10] = static_cast<std::uint8_t>(product);
    d.descriptor[11] = static_cast<std::uint8_t>(product >> 8);
    d.strings[1] = StringDescriptor(u"Maker");
    d.strings[2] = StringDescriptor(u"Card");
    SetPipe(d, 0, 0x02, 64);
    SetPipe(d, 1, 0x82, 64);
    SetPipe(d, 2, 0x04, 64);
    SetPipe(d, 3, 0x88, pipe3Size);
    return d;
}

std::vector<std::uint8_t> ScriptedEzUsb::StringDescriptor(const std::u16string& text) {
    std::vector<std::uint8_t> d{static_cast<std::uint8_t>(2 + 2 * text.size()), 3};
    for (char16_t c : text) {
        d.push_back(static_cast<std::uint8_t>(c));
        d.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return d;
}

void ScriptedEzUsb::SetPipe(Device& device, int pipe, std::uint8_t endpoint,
                            std::uint16_t packetSize) {
    const std::size_t at = 16 + 20 * static_cast<std::size_t>(pipe);
    device.pipeTable[at] = static_cast<std::uint8_t>(packetSize);
    device.pipeTable[at + 1] = static_cast<std::uint8_t>(packetSize >> 8);
    device.pipeTable[at + 2] = endpoint;
}

DeviceHandle ScriptedEzUsb::Open(const std::string& deviceName) {
    Call call;
    call.kind = Call::Open;
    call.name = deviceName;
    call.ok = devices.count(deviceName) != 0;
    if (call.ok && refuse && refuse(call)) {
        call.ok = false;
    }
    if (call.ok) {
        call.handle = m_next++;
        m_handles[call.handle] = deviceName;
        ++m_openNow;
    }
    calls.push_back(call);
    return call.handle;
}

void ScriptedEzUsb::Close(DeviceHandle handle) {
    Call call;
    call.kind = Call::Close;
    call.handle = handle;
    call.ok = m_handles.erase(handle) != 0;
    if (call.ok) {
        --m_openNow;
    }
    calls.push_back(call);
}

bool ScriptedEzUsb::IoControl(DeviceHandle handle, std::uint32_t code, const void* in,
                              std::uint32_t inSize, void* out, std::uint32_t outSize,
                              std::uint32_t& bytesReturned) {
    bytesReturned = 0;
    Call call;
    call.handle = handle;
    call.code = code;
    const auto* inBytes = static_cast<const std::uint8_t*>(in);
    call.in.assign(inBytes, inBytes + inSize);
    call.outSize = outSize;
    auto* outBytes = static_cast<std::uint8_t*>(out);
    if (code == kIoctlBulkWrite) {
        call.out.assign(outBytes, outBytes + outSize);
    }
    const auto h = m_handles.find(handle);
    if (h != m_handles.end()) {
        call.name = h->second;
    }
    calls.push_back(call);
    Call& recorded = calls.back();

    if (h == m_handles.end() || (refuse && refuse(recorded))) {
        return false;
    }
    Device& device = devices[h->second];
    auto reply = [&](const std::uint8_t* data, std::size_t size) {
        const std::size_t n = std::min<std::size_t>(size, outSize);
        std::memcpy(outBytes, data, n);
        bytesReturned = static_cast<std::uint32_t>(n);
        recorded.ok = true;
        return true;
    };
    switch (code) {
    case kIoctlGetDeviceDescriptor:
        return reply(device.descriptor.data(), device.descriptor.size());
    case kIoctlGetPipeInfo:
        return reply(device.pipeTable.data(), device.pipeTable.size());
    case kIoctlGetStringDescriptor: {
        const auto s = device.strings.find(inSize > 0 ? inBytes[0] : -1);
        if (s == device.strings.end()) {
            return false;
        }
        return reply(s->second.data(), s->second.size());
    }
    case kIoctlBulkWrite:
        bytesReturned = outSize;
        recorded.ok = true;
        return true;
    case kIoctlBulkRead: {
        if (device.reads.empty()) {
            return false;
        }
        const std::vector<std::uint8_t> answer = device.reads.front();
        device.reads.pop_front();
        return reply(answer.data(), answer.size());
    }
    default:
        return false;
    }
}

std::vector<ScriptedEzUsb::Call> ScriptedEzUsb::Requests(std::uint32_t code) const {
    std::vector<Call> out;
    for (const Call& c : calls) {
        if (c.kind == Call::Io && c.code == code) {
            out.push_back(c);
        }
    }
    return out;
}

std::vector<std::vector<std::uint8_t>> ScriptedEzUsb::BulkWrites() const {
    std::vector<std::vector<std::uint8_t>> out;
    for (const Call& c : Requests(kIoctlBulkWrite)) {
        out.push_back(c.out);
    }
    return out;
}

std::vector<std::uint32_t> ScriptedEzUsb::BulkReadSizes() const {
    std::vector<std::uint32_t> out;
    for (const Call& c : Requests(kIoctlBulkRead)) {
        out.push_back(c.outSize);
    }
    return out;
}

int ScriptedEzUsb::Opens() const {
    return static_cast<int>(std::count_if(
        calls.begin(), calls.end(), [](const Call& c) { return c.kind == Call::Open && c.ok; }));
}

} // namespace qts::test
