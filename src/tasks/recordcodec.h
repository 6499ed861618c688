#pragma once
// One record of a log as one JSON line, the form `log --json` writes, the broker carries and the
// subscriber and the log reader take back:
//   {"index":1,"t":0.0,"time":"2027-01-03T14:34:54.211Z","SUPPLY_OUT":3.29987,...,"ROT_OUT":30.0,
//    "new_data":true,"alarm":false,"STATUS":0,"sample_period_ms":5.005,"avg_cnt":8}
// A log's first record also says where the readings come from (CaptureInfo):
//    ...,"interface":"USB-SPI card","card":"simulated","simulated":true,
//    "program":"qts48517-cli 1.0","registers":"0000 0014 ..."}
// Readers that know no such members pass over them, so every record stays a record.
// The one encoder and the one decoder of it.
#include "core/outputreading.h"
#include "protocol/channels.h"
#include "tasks/captureinfo.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qts::tasks {

// The part's own rate while the record was taken: its sample period and averaging count.
struct PartRate {
    double samplePeriodMs = 0.0;
    int avgCount = 0;
};

struct JsonRecord {
    std::optional<std::int64_t> index; // 1 for a run's first record
    std::optional<double> t;           // seconds since the run's first record
    std::string time;                  // the pass's UTC as UtcText writes it; empty when absent
    std::array<double, kOutputCount> values{}; // in OutputChannels() order
    bool newData = false; // at least one output carried fresh data (the datalog's "New")
    bool alarm = false;   // at least one output carried the error/alarm flag
    std::int32_t status = 0;
    std::optional<PartRate> rate; // nothing: the record does not say
    std::string topic;            // the bench a subscriber took it from; empty: written without one
    std::optional<CaptureInfo> capture; // on a log's first record; nothing on the others
};

// The record of one pass: values at their counts' resolution unless fullPrecision.
JsonRecord RecordOf(std::int64_t index, double t, const OutputReading& pass,
                    const std::optional<PartRate>& rate = std::nullopt, bool fullPrecision = false);

// A capture's members as the first record carries them, as an object of their own (a bench's
// status), and back; nothing when the object holds none of them.
nlohmann::ordered_json CaptureJson(const CaptureInfo& capture);
std::optional<CaptureInfo> CaptureFromJson(const nlohmann::json& object);

// The line, ended by "\n". The topic, when there is one, comes first.
std::string EncodeRecord(const JsonRecord& record);

// The record a line holds; nothing when the line is no record: not one flat JSON object, or an
// output or new_data missing (why, when given, then says which: "no YINCL_OUT"). Members this
// record does not have are passed over.
std::optional<JsonRecord> DecodeRecord(std::string_view line, std::string* why = nullptr);

} // namespace qts::tasks
