#include "plotlayout/plotaxis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace qts {

namespace {

// 10^e as the double nearest it: a product of tens is exact up to 10^22, and one division
// rounds once, where some C libraries' pow (mingw's) miss a decade by an ulp and put a tick or
// an axis end just inside the data.
double Decade(int e) {
    double power = 1.0;
    for (int i = 0; i < std::abs(e); ++i) {
        power *= 10.0;
    }
    return e < 0 ? 1.0 / power : power;
}

} // namespace

std::string PowerOfTen(int exponent) {
    static const char* const kDigits[] = {
        "\xe2\x81\xb0", "\xc2\xb9",     "\xc2\xb2",     "\xc2\xb3",     "\xe2\x81\xb4",
        "\xe2\x81\xb5", "\xe2\x81\xb6", "\xe2\x81\xb7", "\xe2\x81\xb8", "\xe2\x81\xb9"};
    if (exponent == 0) {
        return "1";
    }
    if (exponent == 1) {
        return "10";
    }
    std::string text = "10";
    if (exponent < 0) {
        text += "\xe2\x81\xbb"; // superscript minus
    }
    const std::string digits = std::to_string(std::abs(exponent));
    for (const char d : digits) {
        text += kDigits[d - '0'];
    }
    return text;
}

AxisRange NiceRange(double low, double high, bool log) {
    if (!std::isfinite(low) || !std::isfinite(high) || (log && (low <= 0.0 || high <= 0.0))) {
        return log ? AxisRange{1.0, 10.0} : AxisRange{0.0, 1.0};
    }
    if (high < low) {
        std::swap(low, high);
    }
    if (log) {
        double a = Decade(static_cast<int>(std::floor(std::log10(low))));
        double b = Decade(static_cast<int>(std::ceil(std::log10(high))));
        if (b <= a) {
            b = a * 10.0;
        }
        // Whole decades unless that leaves the data in a corner: then a little room only.
        if (low / a > 5.0 || b / high > 5.0) {
            // (low / a is 0.99999... where low is a decade itself: that digit is 1, never 0)
            a = std::min(a * std::max(1.0, std::floor(low / a + 1e-9)), low / 1.25);
            b = std::max(high * 1.25, a * 1.5);
        }
        return {a, b};
    }
    if (high - low <= 0.0) {
        const double pad = low == 0.0 ? 1.0 : std::abs(low) * 0.01;
        low -= pad;
        high += pad;
    }
    const double pad = (high - low) * 0.05;
    return {low - pad, high + pad};
}

namespace {

double NiceStep(double span, int wanted) {
    const double raw = span / std::max(wanted, 1);
    const double power = Decade(static_cast<int>(std::floor(std::log10(raw))));
    for (const double m : {1.0, 2.0, 5.0, 10.0}) {
        if (m * power >= raw) {
            return m * power;
        }
    }
    return 10.0 * power;
}

std::string Fixed(double value, int decimals, const NumberLocale& locale) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string s = text;
    if (s == "-0" || s.rfind("-0.", 0) == 0) {
        // A tick at zero shows no sign.
        bool zero = true;
        for (const char c : s.substr(1)) {
            zero = zero && (c == '0' || c == '.');
        }
        if (zero) {
            s.erase(0, 1);
        }
    }
    if (locale.decimalSeparator != '.') {
        std::replace(s.begin(), s.end(), '.', locale.decimalSeparator);
    }
    return s;
}

} // namespace

std::vector<AxisTick> AxisTicks(const AxisRange& range, bool log, const NumberLocale& locale) {
    std::vector<AxisTick> ticks;
    const double lo = std::min(range.low, range.high);
    const double hi = std::max(range.low, range.high);
    const double slack = 1e-9;
    if (log) {
        if (!(lo > 0.0) || !std::isfinite(hi)) {
            return ticks;
        }
        const int first = static_cast<int>(std::floor(std::log10(lo)));
        const int last = static_cast<int>(std::ceil(std::log10(hi)));
        const auto inside = [&](double v) {
            return v >= lo * (1 - slack) && v <= hi * (1 + slack);
        };
        // The fewest labelled digits of a decade that still give three labels inside (two
        // labels at the ends of a short axis leave the data between them unread).
        static constexpr std::array<std::array<bool, 10>, 3> kLabelled{
            {{false, true, false, false, false, false, false, false, false, false},
             {false, true, true, false, false, true, false, false, false, false},
             {false, true, true, true, true, true, true, true, true, true}}};
        const std::array<bool, 10>* labelled = &kLabelled.back();
        for (const auto& digits : kLabelled) {
            int count = 0;
            for (int e = first; e <= last && count < 3; ++e) {
                for (int m = 1; m <= 9; ++m) {
                    count += digits[static_cast<std::size_t>(m)] && inside(m * Decade(e));
                }
            }
            if (count >= 3) {
                labelled = &digits;
                break;
            }
        }
        for (int e = first; e <= last; ++e) {
            const double decade = Decade(e);
            for (int m = 1; m <= 9; ++m) {
                const double v = decade * m;
                if (!inside(v)) {
                    continue;
                }
                const bool major = (*labelled)[static_cast<std::size_t>(m)];
                std::string label;
                if (major) {
                    label = m == 1 ? PowerOfTen(e) : std::to_string(m) + "\xc2\xb7" + PowerOfTen(e);
                }
                ticks.push_back({v, major, label});
            }
        }
        return ticks;
    }
    if (!(hi > lo)) {
        return ticks;
    }
    const double step = NiceStep(hi - lo, 6);
    const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + slack)));
    const double minor = step / 5.0;
    const double start = std::ceil(lo / minor - slack) * minor;
    for (int i = 0;; ++i) {
        const double v = start + minor * i;
        if (v > hi + minor * slack || i > 500) {
            break;
        }
        const double k = v / step;
        const bool labelled = std::abs(k - std::round(k)) < 1e-6;
        const double value = labelled ? std::round(k) * step : v;
        ticks.push_back({value, labelled, labelled ? Fixed(value, decimals, locale) : ""});
    }
    return ticks;
}

} // namespace qts
