#pragma once
// The register table the windows and register access work from, built from the register map:
// the row names (SMPL_PRD, COMMAND...) and kRegisterCount come with it.
#include "protocol/registermap.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace qts {

struct RegisterEntry {
    std::int16_t Index;
    const char* Label;
    std::int32_t BaseAddr;
    std::uint8_t NumBytes;
    std::int16_t ReadLen;
    bool TwosCompl;
    float RegScale;
    float RegOffset;
    bool ReadFlag;
    bool WriteFlag;
    bool ECflag;
    bool NDflag;
    const char* Unit; // unit the main window shows; empty for most rows
};

using RegisterTableData = std::array<RegisterEntry, kRegisterCount>;

// The filled register table. Constant for the whole run.
const RegisterTableData& RegisterTable();

// Returns the filled table; kept for the start-up sequence, which fills the table before any
// window opens. The table is a constant, so this only hands it out.
const RegisterTableData& InitRegisterTable();

// The index (0 .. 7 from SUPPLY_OUT) of the last output whose answer carries the new-data or
// the alarm flag: once it is read, the flags of a pass are known.
std::size_t LastFlaggedOutput();

// A count in the register's units, as every surface shows it: the count and the single-precision
// scale and offset of the table, summed in double precision.
double CountInUnits(const RegisterEntry& entry, std::int32_t count);
// The counts (unrounded) that a value in the register's units stands for.
double UnitsInCounts(const RegisterEntry& entry, double value);

// Sample period in milliseconds selected by a SMPL_PRD value (0 .. 255).
double SamplePeriodMs(int smplPrd);

} // namespace qts
