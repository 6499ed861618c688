#include "registers/registertable.h"

namespace qts {

namespace {
// clang-format off
constexpr RegisterTableData kTable = {{
    // Index Label          Addr  N  Len  2C     Scale        Offset   R     W      EC     ND     Unit
    { 0, "ENDURANCE",    0x00, 2, 16, false, 0.0f,        0.0f,    true, false, false, false, ""},
    { 1, "SUPPLY_OUT",   0x02, 2, 14, false, 0.000305176f, 0.0f,   true, false, true,  true,  "V"},
    { 2, "XACCL_OUT",    0x04, 2, 14, true,  0.00024414f, 0.0f,    true, false, true,  true,  "G"},
    { 3, "YACCL_OUT",    0x06, 2, 14, true,  0.00024414f, 0.0f,    true, false, true,  true,  "G"},
    { 4, "AUX_ADC",      0x08, 2, 12, false, 0.0006105f,  0.0f,    true, false, true,  true,  "V"},
    { 5, "TEMP_OUT",     0x0A, 2, 12, false, -0.47f,      625.66f, true, false, true,  true,  "dgrC"},
    { 6, "XINCL_OUT",    0x0C, 2, 14, true,  0.025f,      0.0f,    true, false, true,  true,  "dgr"},
    { 7, "YINCL_OUT",    0x0E, 2, 14, true,  0.025f,      0.0f,    true, false, true,  true,  "dgr"},
    { 8, "ROT_OUT",      0x10, 2, 14, true,  0.025f,      0.0f,    true, false, false, false, "dgr"},
    { 9, "ACCL_NULL",    0x12, 2, 12, true,  0.025f,      0.0f,    true, true,  false, false, ""},
    {10, "YACCL_NULL",   0x14, 2, 12, true,  0.025f,      0.0f,    true, true,  false, false, ""},
    {11, "XINCL_NULL",   0x16, 2, 14, true,  0.025f,      0.0f,    true, true,  false, false, ""},
    {12, "YINCL_NULL",   0x18, 2, 14, true,  0.025f,      0.0f,    true, true,  false, false, ""},
    {13, "ROT_NULL",     0x1A, 2, 14, true,  0.025f,      0.0f,    true, true,  false, false, ""},
    {14, "RESERVED_1C",  0x1C, 2, 16, false, 0.025f,      0.0f,    true, false, false, false, ""},
    {15, "RESERVED_1E",  0x1E, 2, 16, false, 0.025f,      0.0f,    true, false, false, false, ""},
    {16, "ALM_MAG1",     0x20, 2, 16, false, 1.0f,        0.0f,    true, true,  false, false, ""},
    {17, "ALM_MAG2",     0x22, 2, 16, false, 1.0f,        0.0f,    true, true,  false, false, ""},
    {18, "ALM_SMPL1",    0x24, 2,  8, false, 1.0f,        0.0f,    true, true,  false, false, ""},
    {19, "ALM_SMPL2",    0x26, 2,  8, false, 1.0f,        0.0f,    true, true,  false, false, ""},
    {20, "ALM_CTRL",     0x28, 2, 16, false, 1.0f,        0.0f,    true, true,  false, false, ""},
    {21, "reserved_2A",  0x2A, 2, 16, false, 1.0f,        0.0f,    true, false, false, false, ""},
    {22, "reserved_2C",  0x2C, 2, 16, false, 1.0f,        0.0f,    true, false, false, false, ""},
    {23, "reserved_2E",  0x2E, 2, 16, false, 1.0f,        0.0f,    true, false, false, false, ""},
    {24, "AUX_DAC",      0x30, 2, 12, false, 0.0006105f,  0.0f,    true, true,  false, false, ""},
    {25, "GPIO_CTRL",    0x32, 2, 10, false, 1.0f,        0.0f,    true, true,  false, false, ""},
    {26, "MSC_CTRL",     0x34, 2, 11, false, 1.0f,        0.0f,    true, true,  false, false, ""},
    {27, "SMPL_PRD",     0x36, 2,  8, false, 1.0f,        0.0f,    true, true,  false, false, ""},
    {28, "AVG_CNT",      0x38, 2,  4, false, 1.0f,        0.0f,    true, true,  false, false, ""},
    {29, "SLP_CNT",      0x3A, 2,  8, false, 1.0f,        0.0f,    true, true,  false, false, ""},
    {30, "STATUS",       0x3C, 2, 10, false, 1.0f,        0.0f,    true, false, false, false, ""},
    {31, "COMMAND",      0x3E, 2,  8, false, 1.0f,        0.0f,    true, true,  false, false, ""},
}};
// clang-format on
} // namespace

const RegisterTableData& RegisterTable() { return kTable; }

const RegisterTableData& InitRegisterTable() { return kTable; }

double SamplePeriodMs(int smplPrd) {
    const int ns = smplPrd & 127;
    if (smplPrd > 127) {
        return (ns + 1) * 7.568 + 0.122;
    }
    return ns * 0.24414 + 0.122;
}

} // namespace qts
