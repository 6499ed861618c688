#include "registers/registertable.h"

namespace qts {

namespace {

constexpr RegisterEntry EntryFrom(const RegisterDef& reg) {
    return {reg.index,
            reg.name.data(), // the map's names are literals, so they end in a null
            reg.address,
            kRegisterBytes,
            static_cast<std::int16_t>(reg.dataBits),
            reg.twosComplement,
            reg.scale,
            reg.offset,
            true, // every register reads
            reg.writable(),
            reg.errorAlarmFlag,
            reg.newDataFlag,
            reg.units.data()};
}

RegisterTableData BuildTable() {
    RegisterTableData table{};
    const auto& map = RegisterMap();
    for (std::size_t i = 0; i < table.size(); ++i) {
        table[i] = EntryFrom(map[i]);
    }
    return table;
}

} // namespace

const RegisterTableData& RegisterTable() {
    static const RegisterTableData table = BuildTable();
    return table;
}

const RegisterTableData& InitRegisterTable() {
    return RegisterTable();
}

std::size_t LastFlaggedOutput() {
    static const std::size_t last = [] {
        std::size_t found = 0;
        for (int r = SUPPLY_OUT; r <= ROT_OUT; ++r) {
            const RegisterEntry& row = RegisterTable()[static_cast<std::size_t>(r)];
            if (row.NDflag || row.ECflag) {
                found = static_cast<std::size_t>(r - SUPPLY_OUT);
            }
        }
        return found;
    }();
    return last;
}

double SamplePeriodMs(int smplPrd) {
    return SmplPrdPeriodMs(smplPrd);
}

double CountInUnits(const RegisterEntry& entry, std::int32_t count) {
    return static_cast<double>(static_cast<float>(count)) * static_cast<double>(entry.RegScale) +
           static_cast<double>(entry.RegOffset);
}

double UnitsInCounts(const RegisterEntry& entry, double value) {
    return (value - static_cast<double>(entry.RegOffset)) / static_cast<double>(entry.RegScale);
}

} // namespace qts
