#pragma once
// The broker side of the tool: log --mqtt publishes every record, subscribe takes them back.
// Built over src/publish where libmosquitto was found; otherwise both say so.
#include "cli/benchsubscriber.h"
#include "cli/exitcodes.h"
#include "tasks/captureinfo.h"
#include "tasks/logrun.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace qts::cli {

struct MqttArguments {
    std::string url;
    int qos = 1;
    std::string credentialsFile; // else QTS48517_MQTT_USERNAME / QTS48517_MQTT_PASSWORD
    std::string caFile;
    std::string spoolFolder; // empty: beside the output, else in the user's cache folder
    std::uint64_t spoolLimit = 256U << 20U;
    std::string spoolFull = "stop"; // or "drop-oldest"
    double drainS = 30.0;           // how long the end of a run waits for the broker
    std::string clientId;           // subscribe: the broker keeps this session across outages
};

// What the online status tells about the bench.
struct BenchStatus {
    std::string interface;
    DatalogHeaderInfo setup;
    std::string version;
    bool timeColumn = false; // the bench logs with the Time column and the Start line
    // Where the bench's readings come from, for the subscriber's timed datalogs.
    std::optional<tasks::CaptureInfo> capture;
};

// A log run's publishing: takes every record, waits between records by pumping the broker's
// answers, reports progress, and ends by waiting for the broker to have them all.
class MqttLog : public tasks::RecordSink {
public:
    // Pumps the broker's answers for up to seconds (instead of sleeping).
    virtual void Wait(double seconds) = 0;
    // "published 10, queued 0, acknowledged 10"
    virtual std::string ProgressText() const = 0;
    // Waits for the acknowledgements and says offline; throws DeviceError when records are
    // still in the spool.
    virtual void Finish(std::int64_t records, const std::function<bool()>& stop,
                        const std::function<void()>& progress) = 0;
};

// True when this build has the MQTT client.
bool MqttBuiltIn();

// Connects and starts publishing; the spool beside outputPath when one is given. Throws
// UsageError for a bad URL or option, DeviceError for a refused login or certificate.
std::unique_ptr<MqttLog> StartMqttLog(const MqttArguments& args, const BenchStatus& status,
                                      const std::string& outputPath, std::ostream& err);

// Takes the readings of the benches under the URL's topic (wildcards allowed) until the count
// or duration is reached or a stop is requested. Returns the exit code.
int RunSubscribe(const MqttArguments& mqtt, const SubscribeArguments& args, std::ostream& out,
                 std::ostream& err, const std::function<bool()>& stopRequested, bool errIsTerminal);

} // namespace qts::cli
