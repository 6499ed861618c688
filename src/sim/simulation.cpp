#include "sim/simulation.h"

#include "core/numberformat.h"
#include "sim/simcontrols.h"
#include "sim/simlinks.h"
#include "sim/simparport.h"
#include "sim/simusbcard.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>

namespace qts::sim {

Simulation::Simulation(Clock& clock, const SimOptions& options)
    : m_chip(std::make_unique<SimChip>(clock)), m_cards(std::make_unique<SimUsbCards>(*m_chip)),
      m_port(std::make_unique<SimParallelPort>(*m_chip, SimParallelPort::kDefaultBase)),
      m_cardLink(std::make_unique<SimCardLink>(*m_cards)),
      m_portLink(std::make_unique<SimPortLink>(*m_port)) {
    m_chip->SetPhysics(options.physics);
    m_chip->SetNoiseEnabled(options.noise);
    m_chip->SetPartErrors(options.errors);
    if (!options.traceFile.empty()) {
        m_traceFailed = !m_chip->SetTraceFile(options.traceFile);
    }
    m_controls = std::make_unique<SimControls>(*this, clock);
    if (options.profile) {
        SimProfile profile = *options.profile;
        profile.loop = options.profileLoop;
        m_controls->PlayProfile(profile);
    }
}

Simulation::~Simulation() = default;

SimChip& Simulation::chip() {
    return *m_chip;
}
SimUsbCards& Simulation::cards() {
    return *m_cards;
}
SimParallelPort& Simulation::port() {
    return *m_port;
}
EzUsbDriver& Simulation::usbDriver() {
    return *m_cardLink;
}
PortIo& Simulation::portIo() {
    return *m_portLink;
}
SimCardLink& Simulation::cardLink() {
    return *m_cardLink;
}
SimPortLink& Simulation::portLink() {
    return *m_portLink;
}
SimControls& Simulation::controls() {
    return *m_controls;
}

namespace {

struct Option {
    std::string_view name;
    std::string_view valueHint;
    std::string_view help;
};

constexpr Option kOptions[] = {
    {"--sim-tilt", "X,Y", "tilt of the board about X and Y in degrees, each -90 to 90"},
    {"--sim-rotation", "DEG", "rotation of the board in degrees"},
    {"--sim-temp", "C", "temperature of the part in degrees Celsius"},
    {"--sim-supply", "V", "supply voltage in volts, 0 or more"},
    {"--sim-noise", "on|off", "measurement noise on the outputs (on unless told)"},
    {"--sim-errors", "typical|none",
     "the part's offsets, scale, cross-axis, bow, hysteresis and averaging response (none "
     "unless told; typical: src/sim/README.md)"},
    {"--sim-trace", "FILE", "append every SPI word exchanged (sent, received) to FILE"},
    {"--sim-profile", "FILE",
     "play back a board recording: CSV of time, tilts, rotation, temp, supply"},
    {"--sim-profile-loop", "on|off", "start the profile again at its end (off unless told)"},
};

const Option* FindOption(std::string_view name) {
    for (const Option& o : kOptions) {
        if (o.name == name) {
            return &o;
        }
    }
    return nullptr;
}

// Stores the value of one option; false when it is not a valid value.
bool Apply(std::string_view name, std::string_view value, SimOptions& options) {
    SimPhysics& p = options.physics;
    if (name == "--sim-tilt") {
        const auto comma = value.find(',');
        if (comma == std::string_view::npos) {
            return false;
        }
        const auto x = ParsePlainNumber(value.substr(0, comma));
        const auto y = ParsePlainNumber(value.substr(comma + 1));
        if (!x || !y || std::fabs(*x) > 90.0 || std::fabs(*y) > 90.0) {
            return false;
        }
        p.tiltXDeg = *x;
        p.tiltYDeg = *y;
        return true;
    }
    if (name == "--sim-noise") {
        const std::string_view v = TrimBlanks(value);
        if (v != "on" && v != "off") {
            return false;
        }
        options.noise = v == "on";
        return true;
    }
    if (name == "--sim-errors") {
        return PartErrorsNamed(std::string(TrimBlanks(value)), options.errors);
    }
    if (name == "--sim-profile-loop") {
        const std::string_view v = TrimBlanks(value);
        if (v != "on" && v != "off") {
            return false;
        }
        options.profileLoop = v == "on";
        return true;
    }
    if (name == "--sim-trace") {
        if (value.empty()) {
            return false;
        }
        options.traceFile = std::string(value);
        return true;
    }
    const auto number = ParsePlainNumber(value);
    if (!number) {
        return false;
    }
    if (name == "--sim-rotation") {
        p.rotationDeg = *number;
    } else if (name == "--sim-temp") {
        if (*number < -273.15) {
            return false;
        }
        p.temperatureC = *number;
    } else if (name == "--sim-supply") {
        if (*number < 0) {
            return false;
        }
        p.supplyV = *number;
    } else {
        return false;
    }
    return true;
}

} // namespace

bool ParseSimOption(int argc, char** argv, int& i, SimOptions& options, std::string& error) {
    error.clear();
    if (i < 0 || i >= argc || argv[i] == nullptr) {
        return false;
    }
    const std::string_view arg = argv[i];
    // Both "--sim-temp 30" and "--sim-temp=30".
    const auto equals = arg.find('=');
    const std::string_view name = arg.substr(0, equals);
    const Option* option = FindOption(name);
    if (option == nullptr) {
        return false;
    }
    std::string_view value;
    int used = 1;
    if (equals != std::string_view::npos) {
        value = arg.substr(equals + 1);
    } else if (i + 1 < argc && argv[i + 1] != nullptr) {
        value = argv[i + 1];
        used = 2;
    } else {
        error = std::string(name) + " needs a value: " + std::string(option->valueHint);
        return false;
    }
    if (name == "--sim-profile") {
        SimProfile profile;
        std::string why;
        if (!LoadSimProfile(std::string(value), profile, why)) {
            error = std::string(name) + " \"" + std::string(value) + "\" refused: " + why;
            return false;
        }
        options.profile = std::move(profile);
        i += used;
        return true;
    }
    if (!Apply(name, value, options)) {
        error = std::string(name) + ": \"" + std::string(value) + "\" is not a valid value (" +
                std::string(option->valueHint) + ": " + std::string(option->help) + ")";
        return false;
    }
    i += used;
    return true;
}

std::string SimOptionsHelp() {
    std::string text;
    for (const Option& o : kOptions) {
        std::string left = "  " + std::string(o.name) + " " + std::string(o.valueHint);
        if (left.size() < 24) {
            left.resize(24, ' ');
        } else {
            left += ' ';
        }
        text += left + std::string(o.help) + "\n";
    }
    return text;
}

} // namespace qts::sim
