#include "core/numberformat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

// Everything here is locale-independent on purpose: the toolkit may switch the C library to the
// user's locale, so printf/strtod would change the decimal point behind our back. std::to_chars
// and std::from_chars never do.

namespace qts {

namespace {

// A finite double as 15 significant decimal digits (no trailing zeros) and the decimal exponent
// of the first digit: value = 0.d1d2d3... x 10^(exponent + 1).
struct Decimal {
    bool negative = false;
    std::string digits; // empty for zero
    int exponent = 0;
};

Decimal ToDecimal15(double value) {
    Decimal d;
    if (value == 0.0) {
        return d;
    }
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
    const std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
    std::size_t pos = 0;
    if (text[pos] == '-') {
        d.negative = true;
        ++pos;
    }
    const std::size_t e = text.find('e');
    for (std::size_t i = pos; i < e; ++i) {
        if (text[i] != '.') {
            d.digits.push_back(text[i]);
        }
    }
    d.exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
    while (!d.digits.empty() && d.digits.back() == '0') {
        d.digits.pop_back();
    }
    return d;
}

std::string NonFiniteText(double value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    return value < 0 ? "-Inf" : "Inf";
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Digits [intPart][fraction] parsed exactly by from_chars from a plain "ddd.ddde±dd" text.
double ParsePlain(const std::string& text) {
    double value = 0.0;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
    if (res.ec == std::errc::result_out_of_range) {
        // Overflow keeps its sign as infinity; underflow is zero.
        const bool negative = !text.empty() && text[0] == '-';
        const std::size_t e = text.find_first_of("eE");
        const bool hugeExponent = e != std::string::npos && text.find('-', e) == std::string::npos;
        if (hugeExponent) {
            return negative ? -std::numeric_limits<double>::infinity()
                            : std::numeric_limits<double>::infinity();
        }
        return negative ? -0.0 : 0.0;
    }
    return value;
}

std::string TwoDigits(int v) {
    std::string s = std::to_string(v % 100);
    return s.size() < 2 ? "0" + s : s;
}

} // namespace

std::int64_t RoundHalfEven(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    constexpr double kLimit = 9223372036854775807.0; // 2^63
    if (value >= kLimit) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (value <= -kLimit) {
        return std::numeric_limits<std::int64_t>::min();
    }
    // nearbyint rounds halves to even in the default rounding mode.
    return static_cast<std::int64_t>(std::nearbyint(value));
}

std::string FormatGeneralSingle(double value, const NumberLocale& locale) {
    const auto single = static_cast<float>(value);
    if (!std::isfinite(value) || !std::isfinite(single)) {
        return FormatGeneral(value, locale); // nothing single precision about it
    }
    // to_chars without a precision gives the shortest text that reads back as the same float.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, single);
    double shortest = 0.0;
    std::from_chars(buf, res.ptr, shortest);
    return FormatGeneral(shortest, locale);
}

std::string FormatGeneral(double value, const NumberLocale& locale) {
    if (!std::isfinite(value)) {
        return NonFiniteText(value);
    }
    const Decimal d = ToDecimal15(value);
    if (d.digits.empty()) {
        return "0";
    }
    std::string out = d.negative ? "-" : "";
    const int nd = static_cast<int>(d.digits.size());
    if (d.exponent < -4 || d.exponent >= 15) {
        // 1.5E-05, 1E+15: mantissa, then an exponent of at least two digits.
        out += d.digits[0];
        if (nd > 1) {
            out += locale.decimalSeparator;
            out += d.digits.substr(1);
        }
        out += 'E';
        out += d.exponent < 0 ? '-' : '+';
        const int mag = std::abs(d.exponent);
        out += mag < 10 ? "0" + std::to_string(mag) : std::to_string(mag);
        return out;
    }
    if (d.exponent < 0) {
        out += '0';
        out += locale.decimalSeparator;
        out.append(static_cast<std::size_t>(-d.exponent - 1), '0');
        out += d.digits;
        return out;
    }
    const int intDigits = d.exponent + 1;
    if (nd <= intDigits) {
        out += d.digits;
        out.append(static_cast<std::size_t>(intDigits - nd), '0');
    } else {
        out += d.digits.substr(0, static_cast<std::size_t>(intDigits));
        out += locale.decimalSeparator;
        out += d.digits.substr(static_cast<std::size_t>(intDigits));
    }
    return out;
}

std::string FormatPattern(double value, std::string_view pattern, const NumberLocale& locale) {
    if (!std::isfinite(value)) {
        return NonFiniteText(value);
    }
    // The pattern: digits before the point (at least one is always shown), then '0' places that
    // are always shown followed by '#' places shown only when not trailing zeros.
    const std::size_t point = pattern.find('.');
    const bool hasPoint = point != std::string_view::npos;
    int required = 0;
    int optional = 0;
    if (hasPoint) {
        for (char c : pattern.substr(point + 1)) {
            if (c == '0') {
                ++required;
            } else if (c == '#') {
                ++optional;
            }
        }
    }
    const int decimals = required + optional;

    // Round the 15-digit decimal form half away from zero at the last shown place, as the
    // system's formatting does (2.5 -> "3", 1.005 -> "1.01").
    const Decimal d = ToDecimal15(value);
    // Digit string of |value| x 10^decimals, as an integer: integer part and fraction together.
    std::string scaled; // most significant first
    bool roundUp = false;
    if (!d.digits.empty()) {
        const int keep = d.exponent + 1 + decimals; // digits of d.digits that survive
        if (keep >= 0) {
            for (int i = 0; i < keep; ++i) {
                scaled += i < static_cast<int>(d.digits.size())
                              ? d.digits[static_cast<std::size_t>(i)]
                              : '0';
            }
            roundUp = keep < static_cast<int>(d.digits.size()) &&
                      d.digits[static_cast<std::size_t>(keep)] >= '5';
        }
    }
    if (scaled.empty()) {
        scaled = "0";
    }
    if (roundUp) {
        int i = static_cast<int>(scaled.size()) - 1;
        while (i >= 0 && scaled[static_cast<std::size_t>(i)] == '9') {
            scaled[static_cast<std::size_t>(i)] = '0';
            --i;
        }
        if (i < 0) {
            scaled.insert(scaled.begin(), '1');
        } else {
            ++scaled[static_cast<std::size_t>(i)];
        }
    }
    if (static_cast<int>(scaled.size()) < decimals + 1) {
        scaled.insert(0, static_cast<std::size_t>(decimals + 1 - static_cast<int>(scaled.size())),
                      '0');
    }
    std::string intPart = scaled.substr(0, scaled.size() - static_cast<std::size_t>(decimals));
    std::string fraction = scaled.substr(scaled.size() - static_cast<std::size_t>(decimals));
    const std::size_t firstNonZero = intPart.find_first_not_of('0');
    intPart = firstNonZero == std::string::npos ? "0" : intPart.substr(firstNonZero);
    while (static_cast<int>(fraction.size()) > required && fraction.back() == '0') {
        fraction.pop_back();
    }

    const bool allZero = intPart == "0" && fraction.find_first_not_of('0') == std::string::npos;
    std::string out = d.negative && !allZero ? "-" : "";
    out += intPart;
    if (hasPoint) {
        out += locale.decimalSeparator;
        out += fraction;
    }
    return out;
}

double NumericValue(std::string_view text) {
    // Blanks, tabs and line feeds are skipped wherever they are, as the system's Val does.
    std::string s;
    for (char c : text) {
        if (!IsBlank(c)) {
            s.push_back(c);
        }
    }
    if (s.size() >= 2 && s[0] == '&' &&
        (s[1] == 'H' || s[1] == 'h' || s[1] == 'O' || s[1] == 'o')) {
        const bool hex = s[1] == 'H' || s[1] == 'h';
        std::uint64_t v = 0;
        int digits = 0;
        for (std::size_t i = 2; i < s.size() && digits < 16; ++i) {
            const char c = s[i];
            int dv = -1;
            if (IsDigit(c)) {
                dv = c - '0';
            } else if (hex && c >= 'A' && c <= 'F') {
                dv = c - 'A' + 10;
            } else if (hex && c >= 'a' && c <= 'f') {
                dv = c - 'a' + 10;
            }
            if (dv < 0 || (!hex && dv > 7)) {
                break;
            }
            v = v * (hex ? 16 : 8) + static_cast<std::uint64_t>(dv);
            ++digits;
        }
        // Radix literals are 16-bit when they fit, else 32-bit, with the top bit as the sign.
        if (v <= 0xFFFF) {
            return v > 0x7FFF ? static_cast<double>(static_cast<std::int64_t>(v) - 0x10000)
                              : static_cast<double>(v);
        }
        if (v <= 0xFFFFFFFF) {
            return v > 0x7FFFFFFF
                       ? static_cast<double>(static_cast<std::int64_t>(v) - 0x100000000LL)
                       : static_cast<double>(v);
        }
        return 0.0;
    }

    std::string plain;
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
        if (s[i] == '-') {
            plain += '-';
        }
        ++i;
    }
    bool anyDigit = false;
    while (i < s.size() && IsDigit(s[i])) {
        plain += s[i++];
        anyDigit = true;
    }
    if (i < s.size() && s[i] == '.') {
        plain += '.';
        ++i;
        while (i < s.size() && IsDigit(s[i])) {
            plain += s[i++];
            anyDigit = true;
        }
    }
    if (!anyDigit) {
        return 0.0;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E' || s[i] == 'd' || s[i] == 'D')) {
        std::string exponent = "e";
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '-' || s[j] == '+')) {
            exponent += s[j++];
        }
        bool expDigit = false;
        while (j < s.size() && IsDigit(s[j])) {
            exponent += s[j++];
            expDigit = true;
        }
        if (expDigit) {
            plain += exponent;
        }
    }
    if (plain[0] == '.' || (plain[0] == '-' && plain.size() > 1 && plain[1] == '.')) {
        plain.insert(plain[0] == '-' ? 1 : 0, "0");
    }
    return ParsePlain(plain);
}

std::optional<double> ParseNumber(std::string_view text, const NumberLocale& locale) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsBlank(text[begin])) {
        ++begin;
    }
    while (end > begin && IsBlank(text[end - 1])) {
        --end;
    }
    const std::string_view t = text.substr(begin, end - begin);

    std::string plain;
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) {
        if (t[i] == '-') {
            plain += '-';
        }
        ++i;
    }
    plain += '0'; // so that ".5" parses
    bool anyDigit = false;
    while (i < t.size() && IsDigit(t[i])) {
        plain += t[i++];
        anyDigit = true;
    }
    if (i < t.size() && t[i] == locale.decimalSeparator) {
        plain += '.';
        ++i;
        while (i < t.size() && IsDigit(t[i])) {
            plain += t[i++];
            anyDigit = true;
        }
    }
    if (!anyDigit) {
        return std::nullopt;
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        plain += 'e';
        ++i;
        if (i < t.size() && (t[i] == '-' || t[i] == '+')) {
            plain += t[i++];
        }
        bool expDigit = false;
        while (i < t.size() && IsDigit(t[i])) {
            plain += t[i++];
            expDigit = true;
        }
        if (!expDigit) {
            return std::nullopt;
        }
    }
    if (i != t.size()) {
        return std::nullopt;
    }
    const double value = ParsePlain(plain);
    if (!std::isfinite(value)) {
        return std::nullopt; // too large for a double is no usable number
    }
    return value;
}

std::string FormatShortDate(int year, int month, int day, const NumberLocale& locale) {
    const std::string& f = locale.shortDateFormat;
    const auto monthIndex = static_cast<std::size_t>(month >= 1 && month <= 12 ? month - 1 : 0);
    std::string out;
    std::size_t i = 0;
    while (i < f.size()) {
        const char c = f[i];
        if (c == '\'' && i + 1 < f.size() && f[i + 1] == '\'') {
            out += '\'';
            i += 2;
            continue;
        }
        if (c == '\'') {
            // Quoted literal text; '' inside or outside quotes is one quote.
            ++i;
            while (i < f.size()) {
                if (f[i] == '\'') {
                    if (i + 1 < f.size() && f[i + 1] == '\'') {
                        out += '\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                out += f[i++];
            }
            continue;
        }
        std::size_t run = 1;
        while (i + run < f.size() && f[i + run] == c) {
            ++run;
        }
        if (c == 'd') {
            out += run >= 2 ? TwoDigits(day) : std::to_string(day);
        } else if (c == 'M') {
            if (run >= 4) {
                out += locale.monthNames[monthIndex];
            } else if (run == 3) {
                out += locale.shortMonthNames[monthIndex];
            } else {
                out += run == 2 ? TwoDigits(month) : std::to_string(month);
            }
        } else if (c == 'y') {
            if (run >= 3) {
                std::string y = std::to_string(year);
                out += y.size() < 4 ? std::string(4 - y.size(), '0') + y : y;
            } else {
                out += TwoDigits(year);
            }
        } else {
            out.append(run, c);
        }
        i += run;
    }
    return out;
}

std::string_view TrimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

std::optional<double> ParsePlainNumber(std::string_view text) {
    text = TrimBlanks(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() ||
        !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::string FormatSignificant(double value, int digits, const NumberLocale& locale) {
    if (!std::isfinite(value)) {
        return NonFiniteText(value);
    }
    digits = std::clamp(digits, 1, 15);
    const double magnitude = std::abs(value);
    char text[64];
    if (magnitude != 0.0 && (magnitude < 1e-3 || magnitude >= 1e6)) {
        std::snprintf(text, sizeof text, "%.*E", digits - 1, value);
    } else {
        // Decimals that leave `digits` significant ones: after the zeros that follow the point
        // below 1, after the whole digits above.
        int decimals = digits;
        if (magnitude >= 1.0) {
            decimals = digits - (static_cast<int>(std::floor(std::log10(magnitude))) + 1);
        } else if (magnitude > 0.0) {
            decimals = digits - static_cast<int>(std::floor(std::log10(magnitude))) - 1;
        } else {
            decimals = digits - 1;
        }
        std::snprintf(text, sizeof text, "%.*f", std::max(0, decimals), value);
    }
    std::string out = text;
    for (char& c : out) {
        if (c == '.') {
            c = locale.decimalSeparator;
        }
    }
    return out;
}

std::string FormatFigure(double value, const NumberLocale& locale) {
    if (!std::isfinite(value)) {
        return "none";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.3E", value);
    std::string out = text;
    std::replace(out.begin(), out.end(), '.', locale.decimalSeparator);
    return out;
}

std::string FormatMeasured(double value, double uncertainty, const NumberLocale& locale) {
    static const std::string kPlusMinus = " \xc2\xb1 ";
    if (!std::isfinite(value)) {
        return "none";
    }
    if (!std::isfinite(uncertainty) || uncertainty <= 0) {
        return FormatFigure(value, locale);
    }
    const auto fixed = [&](double v, int decimals) {
        char text[64];
        std::snprintf(text, sizeof text, "%.*f", decimals, v);
        std::string out = text;
        if (out.find_first_not_of("-0.") == std::string::npos && out[0] == '-') {
            out.erase(0, 1); // a value that rounds to zero has no sign
        }
        std::replace(out.begin(), out.end(), '.', locale.decimalSeparator);
        return out;
    };
    // The decimals that give the uncertainty two significant digits; rounding may carry it
    // into the next decade (0.0995 to 0.10), which then needs one decimal less.
    const auto decimalsFor = [](double u) {
        int decimals = 1 - static_cast<int>(std::floor(std::log10(u)));
        const double scale = std::pow(10.0, decimals);
        if (std::round(u * scale) >= 100) {
            --decimals;
        }
        return decimals;
    };
    const double largest = std::max(std::fabs(value), uncertainty);
    if (largest >= 1e-3 && largest < 1e6) {
        const int decimals = std::clamp(decimalsFor(uncertainty), 0, 15);
        return fixed(value, decimals) + kPlusMinus + fixed(uncertainty, decimals);
    }
    const int exponent = static_cast<int>(std::floor(std::log10(largest)));
    const double scale = std::pow(10.0, -exponent);
    const int decimals = std::clamp(decimalsFor(uncertainty * scale), 0, 15);
    char power[16];
    std::snprintf(power, sizeof power, "E%+03d", exponent);
    return "(" + fixed(value * scale, decimals) + kPlusMinus +
           fixed(uncertainty * scale, decimals) + ")" + power;
}

} // namespace qts
