#pragma once
// An umockdev testbed for one test: emulated /sys and /dev, torn down with the object. Must be
// created before the code under test looks at devices (libusb enumerates at start-up).
#include <umockdev.h>

#include <string>

namespace qts::test {

class Testbed {
public:
    Testbed() : m_bed(umockdev_testbed_new()) {}
    ~Testbed() { g_clear_object(&m_bed); }
    Testbed(const Testbed&) = delete;
    Testbed& operator=(const Testbed&) = delete;

    UMockdevTestbed* get() const { return m_bed; }
    std::string rootDir() const {
        gchar* dir = umockdev_testbed_get_root_dir(m_bed);
        std::string out = dir ? dir : "";
        g_free(dir);
        return out;
    }
    // Routes ioctls on devNode ("/dev/...") to handler; call before adding the device.
    bool attach(const std::string& devNode, UMockdevIoctlBase* handler) {
        return umockdev_testbed_attach_ioctl(m_bed, devNode.c_str(), handler, nullptr) != FALSE;
    }
    bool add(const std::string& description) {
        return umockdev_testbed_add_from_string(m_bed, description.c_str(), nullptr) != FALSE;
    }

private:
    UMockdevTestbed* m_bed;
};

} // namespace qts::test
