// The tool built without libmosquitto: the MQTT options are there and say so.
#include "cli/exitcodes.h"
#include "cli/mqttcommands.h"

namespace qts::cli {

namespace {

[[noreturn]] void NotBuiltIn() {
    throw DeviceError("MQTT is not built into this qts48517-cli (libmosquitto was not found "
                      "when it was built)");
}

} // namespace

bool MqttBuiltIn() {
    return false;
}

std::unique_ptr<MqttLog> StartMqttLog(const MqttArguments& /*args*/, const BenchStatus& /*status*/,
                                      const std::string& /*outputPath*/, std::ostream& /*err*/) {
    NotBuiltIn();
}

int RunSubscribe(const MqttArguments& /*mqtt*/, const SubscribeArguments& /*args*/,
                 std::ostream& /*out*/, std::ostream& /*err*/,
                 const std::function<bool()>& /*stopRequested*/, bool /*errIsTerminal*/) {
    NotBuiltIn();
}

} // namespace qts::cli
