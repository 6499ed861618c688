#include "app/programstack.h"

#include "platform/linux/libusbdriver.h"
#include "platform/linux/linuxportaccess.h"
#include "platform/linux/ppdevportio.h"
#include "sim/simparport.h"
#include "sim/simusbcard.h"

namespace qts {

ProgramStack::ProgramStack(const CommandLine& commandLine, NumberLocale locale,
                           std::string programFolder)
    : m_delay(m_clock, m_loops, commandLine.nonEmpty) {
    EzUsbDriver* driver = nullptr;
    PortIo* port = nullptr;
    PortAccess* access = nullptr;
    if (commandLine.simulate) {
        m_simulation = std::make_unique<sim::Simulation>(m_clock, commandLine.simOptions);
        driver = &m_simulation->cards();
        port = &m_simulation->port();
        access = &m_simAccess;
    } else {
        m_usbDriver = std::make_unique<LibUsbEzUsbDriver>(kCardVendorId);
        m_ppdev = std::make_unique<PpdevPortIo>();
        // 0x8000 and above are held negative in PortAddress.
        m_linuxAccess = std::make_unique<LinuxPortAccess>(
            [this] { return static_cast<std::uint16_t>(m_state.PortAddress); }, *m_ppdev,
            m_prompter);
        driver = m_usbDriver.get();
        port = m_ppdev.get();
        access = m_linuxAccess.get();
    }
    m_lpt = std::make_unique<LptSpi>(m_state, m_delay, *port);
    m_ezusb = std::make_unique<EzUsb>(m_state, *driver, m_prompter);
    m_usbSpi = std::make_unique<UsbSpiDrivers>(m_state, *m_ezusb, m_prompter);
    m_regs = std::make_unique<RegisterAccess>(m_state, m_delay, *m_lpt, *m_usbSpi);
    m_services = std::unique_ptr<AppServices>(
        new AppServices{m_state, m_delay, *m_regs, *m_lpt, *m_ezusb, *m_usbSpi, *access, m_prompter,
                        m_osInfo, std::move(locale), std::move(programFolder)});
}

ProgramStack::~ProgramStack() = default;

} // namespace qts
