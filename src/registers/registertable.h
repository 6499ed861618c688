#pragma once
#include <array>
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

// Row indices, named by the registers' labels. Row 9 is labelled "ACCL_NULL".
enum RegisterIndex : std::int16_t {
    ENDURANCE = 0,
    SUPPLY_OUT = 1,
    XACCL_OUT = 2,
    YACCL_OUT = 3,
    AUX_ADC = 4,
    TEMP_OUT = 5,
    XINCL_OUT = 6,
    YINCL_OUT = 7,
    ROT_OUT = 8,
    XACCL_NULL = 9,
    YACCL_NULL = 10,
    XINCL_NULL = 11,
    YINCL_NULL = 12,
    ROT_NULL = 13,
    RESERVED_1C = 14,
    RESERVED_1E = 15,
    ALM_MAG1 = 16,
    ALM_MAG2 = 17,
    ALM_SMPL1 = 18,
    ALM_SMPL2 = 19,
    ALM_CTRL = 20,
    reserved_2A = 21,
    reserved_2C = 22,
    reserved_2E = 23,
    AUX_DAC = 24,
    GPIO_CTRL = 25,
    MSC_CTRL = 26,
    SMPL_PRD = 27,
    AVG_CNT = 28,
    SLP_CNT = 29,
    STATUS = 30,
    COMMAND = 31,
};

inline constexpr int kRegisterCount = 32;
using RegisterTableData = std::array<RegisterEntry, kRegisterCount>;

// The filled register table. Constant for the whole run.
const RegisterTableData& RegisterTable();

// Returns the filled table; kept for the start-up sequence, which fills the table before any
// window opens. The table is a constant, so this only hands it out.
const RegisterTableData& InitRegisterTable();

// Sample period in milliseconds selected by a SMPL_PRD value (0 .. 255).
double SamplePeriodMs(int smplPrd);

} // namespace qts
