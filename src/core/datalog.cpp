#include "core/datalog.h"

namespace qts {

DatalogFormat ChooseDatalogFormat(const NumberLocale& locale) {
    const std::string probe = FormatGeneral(1.9, locale);
    if (probe.size() >= 2 && probe[1] == ',') {
        return {'\t', ".txt"};
    }
    return {',', ".csv"};
}

std::string DatalogFilePath(const std::string& folder, const std::string& stem,
                            const std::string& index, const std::string& extension) {
    std::string path = folder;
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    return path + stem + "_" + index + extension;
}

std::string DatalogHeader(const DatalogHeaderInfo& info, char sep) {
    const std::string s(1, sep);
    const std::string crlf = "\r\n";
    std::string out;
    out += "QTS 48517 Datalog File" + crlf;
    out += "Date" + s + info.date + crlf;
    out += "LoopDelay" + s + info.loopDelay + " mS" + crlf;
    out += "Smpl Prd" + s + info.samplePeriod + " mS" + crlf;
    out += "Avg Cnt" + s + info.avgCount + crlf;
    if (info.selfTestOn) {
        out += "Self Test On" + crlf;
    }
    out += "Index" + s + "Supply" + s + "X Accel" + s + "Y Accel" + s + "ADC In" + s + "Temp" + s +
           "X Incl" + s + "Y Incl" + s + "New  " + s + "Error" + s + "Status" + crlf;
    out += s + "V" + s + "G" + s + "G" + s + "V" + s + "dgrC" + s + "dgr" + s + "dgr" + crlf;
    return out;
}

std::string DatalogRecord(std::int32_t pass, const std::array<double, 10>& regval,
                          const std::string& newDataCaption, const std::string& alarmCaption,
                          std::int32_t statusValue, const NumberLocale& locale, char sep) {
    std::string out = FormatGeneral(pass, locale);
    for (int r = 1; r <= 7; ++r) {
        out += sep;
        out += FormatGeneral(regval[static_cast<std::size_t>(r)], locale);
    }
    out += sep;
    out += newDataCaption;
    out += sep;
    out += alarmCaption;
    out += sep;
    out += std::to_string(statusValue);
    return out;
}

std::string NextFileIndex(const std::string& indexText, const NumberLocale& locale) {
    return FormatGeneral(NumericValue(indexText) + 1.0, locale);
}

DatalogFile::~DatalogFile() { Close(); }

bool DatalogFile::Open(const std::string& path) {
    Close();
    m_file = std::fopen(path.c_str(), "wb");
    return m_file != nullptr;
}

bool DatalogFile::Write(const std::string& text) {
    if (!m_file) {
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), m_file) == text.size();
    return std::fflush(m_file) == 0 && written;
}

bool DatalogFile::Close() {
    if (!m_file) {
        return true;
    }
    const bool ok = std::fclose(m_file) == 0;
    m_file = nullptr;
    return ok;
}

} // namespace qts
