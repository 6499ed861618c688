#pragma once
// A log in memory for the report's tests: the two inclinations with white noise and TEMP_OUT, at
// the part's 200 Hz for a minute, with where it came from as a capture records it.
#include "protocol/registermap.h"
#include "tasks/logseries.h"

#include <random>

namespace qts::testing {

inline tasks::LogSeries NoisyLog(bool withCapture, std::size_t records = 12000) {
    tasks::LogSeries series;
    series.channels = {{"XINCL_OUT", "\xc2\xb0", {}},
                       {"YINCL_OUT", "\xc2\xb0", {}},
                       {"TEMP_OUT",
                        "\xc2\xb0"
                        "C",
                        {}}};
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 0.02);
    for (std::size_t i = 0; i < records; ++i) {
        series.times.push_back(static_cast<double>(i) * 0.005);
        series.channels[0].values.push_back(12.5 + noise(random));
        series.channels[1].values.push_back(-3.2 + 2.0 * noise(random));
        series.channels[2].values.push_back(25.0 + 0.001 * static_cast<double>(i % 3));
        series.newData.push_back(1);
    }
    series.records = records;
    series.samplePeriodS = 0.005;
    series.startUtc = "2027-01-03T10:00:00.000Z";
    if (withCapture) {
        tasks::CaptureInfo capture;
        capture.interfaceName = "USB-SPI card";
        capture.card = "simulated";
        capture.simulated = true;
        capture.programVersion = "1.0";
        std::array<std::uint16_t, kRegisterCount> words{};
        words[SMPL_PRD] = 0x0014; // 5.005 ms
        words[AVG_CNT] = 0x0004;
        words[XINCL_NULL] = 0x0010;
        capture.setupWords = words;
        series.capture = capture;
    }
    return series;
}

} // namespace qts::testing
