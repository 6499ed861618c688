#include "python/pydevice.h"

#include "core/appstate.h"
#include "core/settings.h"
#include "protocol/registermap.h"
#include "registers/registertable.h"
#include "session/interfacechoice.h"
#include "session/session.h"
#include "sim/simparport.h"
#include "sim/simulation.h"
#include "tasks/taskerror.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace qts::python {

namespace {

sim::SimOptions ParseSimOptions(const OpenOptions& options) {
    sim::SimOptions parsed;
    if (!options.simOptions.empty() && !options.simulate) {
        throw tasks::UsageError("the simulator keywords need simulate=True");
    }
    for (const auto& [name, value] : options.simOptions) {
        std::string nameText = name;
        std::string valueText = value;
        char* argv[] = {nameText.data(), valueText.data()};
        int i = 0;
        std::string error;
        if (!sim::ParseSimOption(2, argv, i, parsed, error)) {
            throw tasks::UsageError(error.empty() ? "no simulator option " + name : error);
        }
    }
    return parsed;
}

InterfaceChoice ChooseInterface(const std::string& text) {
    if (!text.empty()) {
        const auto choice = ParseInterfaceChoice(text);
        if (!choice) {
            throw tasks::UsageError("interface \"" + text +
                                    "\": give usb, usb:Ezusb-N (N 0 to 3), lpt or lpt:0xADDRESS");
        }
        return *choice;
    }
    // As the tool: the program's settings file in the current folder, else the first card.
    AppState settings;
    LoadSettings(settings, "Qts48517.cfg");
    if (auto choice = InterfaceFromSettings(settings.Interface, settings.PortAddress)) {
        return *choice;
    }
    return InterfaceChoice{};
}

OutputPass PassOf(const OutputReading& reading) {
    OutputPass pass;
    pass.seconds = reading.seconds;
    pass.values = AtResolution(reading.values);
    pass.newDataFlags = reading.newDataFlags;
    pass.newData = reading.newData;
    pass.alarm = reading.alarm;
    pass.status = reading.status;
    return pass;
}

} // namespace

const std::vector<std::pair<std::string, sim::SimFault>>& SimFaultNames() {
    static const std::vector<std::pair<std::string, sim::SimFault>> names = {
        {"card_unplugged", sim::SimFault::CardUnplugged},
        {"card_answers_short", sim::SimFault::CardAnswersShort},
        {"card_stalls", sim::SimFault::CardStalls},
        {"card_never_answers", sim::SimFault::CardNeverAnswers},
        {"port_gone", sim::SimFault::PortGone},
        {"supply_dip", sim::SimFault::SupplyDip},
        {"self_test_fails", sim::SimFault::SelfTestFails},
        {"new_data_stuck", sim::SimFault::NewDataStuck},
    };
    return names;
}

const std::vector<std::pair<std::string, sim::MotionPreset>>& MotionNames() {
    static const std::vector<std::pair<std::string, sim::MotionPreset>> names = {
        {"still", sim::MotionPreset::Still}, {"sway", sim::MotionPreset::Sway},
        {"spin", sim::MotionPreset::Spin},   {"shake", sim::MotionPreset::Shake},
        {"step", sim::MotionPreset::Step},
    };
    return names;
}

struct Device::Impl {
    explicit Impl(const OpenOptions& options) {
        const sim::SimOptions simOptions = ParseSimOptions(options);
        const InterfaceChoice choice = ChooseInterface(options.interface);
        timing.CalibrateBriefly();
        SessionSetup setup = options.simulate ? SessionSetup::Simulated(timing.clock(), simOptions)
                                              : SessionSetup::Hardware();
        setup.timing = &timing.timing();
        setup.clock = &timing.clock();
        // A stalled simulated card holds a read up as long as a real driver waits.
        setup.simulatedTimeoutsWait = true;
        session = MakeSession(setup);
        if (session->simulation() != nullptr && session->simulation()->TraceFailed()) {
            throw tasks::DeviceError("cannot open the trace file " + simOptions.traceFile);
        }
        session->Connect(choice);
    }

    // The simulated board moves on the clock; it is brought up to date before each access.
    void UpdateBoard() {
        if (session->simulation() != nullptr) {
            session->simulation()->controls().Update();
        }
    }

    SystemTiming timing;
    std::unique_ptr<Session> session;
};

Device::Device(const OpenOptions& options) : m_impl(std::make_unique<Impl>(options)) {}

Device::~Device() = default;

void Device::Close() {
    m_impl.reset();
}

bool Device::IsOpen() const {
    return m_impl != nullptr;
}

Device::Impl& Device::Open() {
    if (!m_impl) {
        throw tasks::UsageError("the device is closed");
    }
    m_impl->UpdateBoard();
    return *m_impl;
}

std::string Device::Where() const {
    return m_impl ? m_impl->session->Where() : std::string();
}

bool Device::Simulated() const {
    return m_impl && m_impl->session->simulation() != nullptr;
}

tasks::RegisterValue Device::Read(std::string_view name) {
    const std::int16_t row = tasks::RegisterRow(name);
    return tasks::DecodeRegister(row, Open().session->Read(row));
}

std::vector<tasks::RegisterValue> Device::ReadAll() {
    Session& device = *Open().session;
    std::vector<tasks::RegisterValue> all;
    all.reserve(kRegisterCount);
    for (std::int16_t row = 0; row < kRegisterCount; ++row) {
        all.push_back(tasks::DecodeRegister(row, device.Read(row)));
    }
    return all;
}

tasks::RegisterValue Device::Write(std::string_view name, std::string_view text, bool inUnits) {
    const std::int16_t row = tasks::RegisterRow(name);
    const std::uint16_t word = tasks::WriteWordFor(row, text, inUnits);
    return tasks::DecodeRegister(row, Open().session->WriteAndReadBack(row, word));
}

OutputReading Device::ReadPass() {
    return Open().session->ReadPass();
}

double Device::SamplePeriodS() {
    return tasks::ReadSamplePeriodS(*Open().session);
}

std::string Device::SetupText() {
    return tasks::SetupText(tasks::ReadSetup(*Open().session));
}

std::vector<tasks::SetupDifference> Device::LoadSetup(const tasks::Setup& setup) {
    return tasks::ApplySetup(*Open().session, setup);
}

std::vector<tasks::SetupDifference> Device::CompareWithPart(const tasks::Setup& setup) {
    return tasks::CompareSetup(*Open().session, setup);
}

sim::SimControls* Device::SimControls() {
    Impl& impl = Open();
    return impl.session->simulation() != nullptr ? &impl.session->simulation()->controls()
                                                 : nullptr;
}

Clock& Device::clock() {
    return Open().timing.clock();
}

Session& Device::session() {
    return *Open().session;
}

std::int64_t WriteLog(Device& device, const std::string& path, const tasks::LogOptions& options,
                      const tasks::LogHooks& hooks) {
    tasks::CheckLogOptions(options, true);
    return tasks::WriteLogFile(device.session(), path, options, device.clock(), hooks).written;
}

sim::SimPhysics WithSimOption(const sim::SimPhysics& board, const std::string& option,
                              const std::string& value) {
    sim::SimOptions options;
    options.physics = board;
    std::string name = option;
    std::string text = value;
    char* argv[] = {name.data(), text.data()};
    int i = 0;
    std::string error;
    if (!sim::ParseSimOption(2, argv, i, options, error)) {
        throw tasks::UsageError(error.empty() ? "no simulator option " + option : error);
    }
    return options.physics;
}

namespace {

tasks::PaceOptions PaceFor(Device& device, const StreamRequest& request) {
    if (request.count > 0 && request.durationS > 0) {
        throw tasks::UsageError("give count or duration, not both");
    }
    return tasks::CapturePace(request.count, request.durationS, request.intervalS, request.newOnly,
                              request.everySample, [&] { return device.SamplePeriodS(); });
}

} // namespace

StreamRun::StreamRun(Device& device, const StreamRequest& request)
    : m_device(device), m_log(PaceFor(device, request), device.clock()) {}

StreamRun::StepResult StreamRun::Step(StreamRecord& record) {
    if (m_log.Finished()) {
        return StepResult::Finished;
    }
    if (const double wait = m_log.WaitBeforePass(); wait > 0) {
        std::this_thread::sleep_for(std::chrono::duration<double>(std::min(kLongestWaitS, wait)));
        return StepResult::Waiting;
    }
    const double started = m_device.clock().Seconds();
    OutputReading reading;
    try {
        reading = m_device.ReadPass();
    } catch (const SessionError& e) {
        throw tasks::DeviceError(std::string(e.what()) + " (after " +
                                 std::to_string(m_log.Records()) + " records)");
    }
    const std::optional<tasks::PacedRecord> taken = m_log.Take(reading, started);
    if (!taken) {
        return StepResult::Waiting;
    }
    record.index = taken->index;
    record.t = taken->t;
    record.pass = PassOf(taken->pass);
    return StepResult::Record;
}

} // namespace qts::python
