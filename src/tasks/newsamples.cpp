/*
 * Merges passes until a whole sample is held: Take first forgets a partial sample that has been
 * overtaken, then stores this pass's new outputs, and once none is lacking writes them all back
 * into the caller's pass and starts empty.
 */
#include "tasks/newsamples.h"

#include "protocol/registermap.h"

namespace qts::tasks {

NewSampleCollector::NewSampleCollector() {
    for (std::size_t i = 0; i < OutputReading::kOutputs; ++i) {
        m_flagged[i] = RegisterMap()[static_cast<std::size_t>(SUPPLY_OUT) + i].newDataFlag;
    }
}

bool NewSampleCollector::Take(OutputReading& pass) {
    for (std::size_t i = 0; i < OutputReading::kOutputs; ++i) {
        // One output held and new again means a newer sample; keeping the other held values would
        // mix two samples.
        if (m_flagged[i] && pass.newDataFlags[i] && m_have[i]) {
            m_have.fill(false); // overtaken by a newer sample: start again with this one
            break;
        }
    }
    bool complete = true;
    for (std::size_t i = 0; i < OutputReading::kOutputs; ++i) {
        if (!m_flagged[i]) {
            continue;
        }
        if (pass.newDataFlags[i]) {
            m_have[i] = true;
            m_values[i] = pass.values[i];
            m_raw[i] = pass.raw[i];
        }
        complete = complete && m_have[i];
    }
    if (!complete) {
        return false;
    }
    for (std::size_t i = 0; i < OutputReading::kOutputs; ++i) {
        if (m_flagged[i]) {
            pass.values[i] = m_values[i];
            pass.raw[i] = m_raw[i];
            pass.newDataFlags[i] = true;
        }
    }
    pass.newData = true;
    m_have.fill(false);
    return true;
}

} // namespace qts::tasks
