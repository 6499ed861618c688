#pragma once
// New samples only, each once and whole, from passes read as fast as the waits allow: what the
// tool's log --new-only and the Python module's streams take as one sample.
#include "core/outputreading.h"

#include <array>
#include <cstdint>

namespace qts::tasks {

// Collects the newest sample across passes: an output's new-data flag comes once per sample,
// so a sample that arrives while a pass is being read shows its later outputs new in that pass
// and its earlier ones new in the next. The record is complete when every output that carries
// the flag has shown it once; a flag seen twice first means that sample was overtaken.
class NewSampleCollector {
public:
    NewSampleCollector();

    // True when `pass` completes a sample; it then holds the whole sample.
    bool Take(OutputReading& pass);

private:
    std::array<bool, OutputReading::kOutputs> m_flagged{};
    std::array<bool, OutputReading::kOutputs> m_have{};
    std::array<double, OutputReading::kOutputs> m_values{};
    std::array<std::uint16_t, OutputReading::kOutputs> m_raw{};
};

} // namespace qts::tasks
