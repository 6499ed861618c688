/*
 * Lays out a ReportContent as JSON whose keys keep the order they are set in. The verdicts are
 * worked out once and feed both the overall verdict and the list of limits, so the two cannot
 * disagree. The plan's results are copied in unchanged beside the log analysis.
 */
#include "report/model/reportjson.h"

#include "protocol/channels.h"

#include <cmath>

namespace qts {

namespace {

// JSON has no NaN or infinity, so a figure or bound that is not finite becomes null.
nlohmann::ordered_json NumberOrNull(double value) {
    return std::isfinite(value) ? nlohmann::ordered_json(value) : nlohmann::ordered_json(nullptr);
}

template <typename T> nlohmann::ordered_json Optional(const std::optional<T>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

// Empty text in these fields stands for something not known, which null says plainly. The identity
// fields are written directly instead and stay empty strings.
nlohmann::ordered_json TextOrNull(const std::string& text) {
    return text.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(text);
}

} // namespace

nlohmann::ordered_json ReportObject(const ReportContent& content) {
    nlohmann::ordered_json j;
    j["caption"] = content.caption;
    j["software_version"] = content.version;
    j["created_utc"] = content.createdUtc;
    j["dut"] = content.identity.dut;
    j["serial"] = content.identity.serial;
    j["operator"] = content.identity.operatorName;
    j["notes"] = content.identity.notes;
    const std::vector<LimitVerdict> verdicts = ContentVerdicts(content);
    j["verdict"] = std::string(OverallText(Overall(verdicts)));
    nlohmann::ordered_json span;
    span["source"] = content.source;
    span["description"] = TextOrNull(content.spanText);
    span["start_utc"] = TextOrNull(content.startUtc);
    span["duration_s"] = Optional(content.durationS);
    span["records"] = content.result.records;
    span["used"] = content.result.used;
    span["capture_hz"] = Optional(content.rates.captureHz);
    span["part_hz"] = Optional(content.rates.PartHz());
    j["span"] = span;
    nlohmann::ordered_json capture;
    capture["interface"] = TextOrNull(content.interfaceName);
    capture["card"] = TextOrNull(content.card);
    capture["simulated"] = content.simulated;
    capture["setup"] = TextOrNull(content.setupLine);
    j["capture"] = capture;
    nlohmann::ordered_json limits = nlohmann::ordered_json::array();
    for (const LimitVerdict& v : verdicts) {
        nlohmann::ordered_json l;
        // The channel indexes the outputs directly, so a limit must carry a real output index, not
        // the -1 of an unknown name.
        l["channel"] =
            std::string(OutputChannels()[static_cast<std::size_t>(v.limit.channel)].name);
        l["figure"] = std::string(LimitFigureKey(v.limit.figure));
        l["value"] = NumberOrNull(v.value);
        l["upper_bound"] = NumberOrNull(v.bound);
        l["max"] = v.limit.most;
        l["unit"] = FigureUnit(v.limit.figure, v.limit.channel);
        l["verdict"] = std::string(VerdictText(v));
        l["reason"] = TextOrNull(v.why);
        limits.push_back(l);
    }
    j["product"] = TextOrNull(content.product);
    j["limits"] = limits;
    j["analysis"] = tasks::AnalysisObject(content.result);
    // Without a run the key is left out altogether, not set to null.
    if (content.plan.is_object()) {
        j["plan"] = content.plan;
    }
    return j;
}

std::string ReportJson(const ReportContent& content) {
    // The dump throws on text that is not valid UTF-8, which applies to typed notes and names too.
    return ReportObject(content).dump(2) + "\n";
}

} // namespace qts
