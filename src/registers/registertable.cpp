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

double SamplePeriodMs(int smplPrd) {
    const int ns = FieldValue(smplPrd, SmplPrdBits::Multiplier);
    if (FieldSet(smplPrd, SmplPrdBits::TimeBase)) {
        return (ns + 1) * 7.568 + 0.122;
    }
    return ns * 0.24414 + 0.122;
}

} // namespace qts
