#pragma once
// Every number shown in a window or written to a file goes through here.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qts {

// The system's number conventions; the application fills it from the system locale, tests fix it.
struct NumberLocale {
    char decimalSeparator = '.';
    // Date pattern: d, dd, M, MM, MMM (short month name), MMMM (month name), yy, yyyy; text
    // between single quotes is copied as it stands ('' is a quote).
    std::string shortDateFormat = "M/d/yyyy";
    std::array<std::string, 12> shortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::array<std::string, 12> monthNames{"January",   "February", "March",    "April",
                                           "May",       "June",     "July",     "August",
                                           "September", "October",  "November", "December"};
};

// Rounds to the nearest integer, halves to the even neighbour (2.5 -> 2, 3.5 -> 4, -2.5 -> -2).
std::int64_t RoundHalfEven(double value);

// General number format: up to 15 significant digits, the locale's decimal separator, no
// thousands separator, no trailing zeros; scientific notation only for very large or small values.
std::string FormatGeneral(double value, const NumberLocale& locale);

// The general number format of a value that holds a single-precision result (a count times a
// single-precision scale): the shortest decimal that reads back as the same single-precision
// value, so -1 x 0.025 shows as "-0.025" rather than the "-0.025000000372529" of its double.
std::string FormatGeneralSingle(double value, const NumberLocale& locale);

// Fixed patterns "0", "0.0", "0.000", "0.0000", "0.00000000", "0.######": '0' is a digit always
// shown, '#' one shown only when not a trailing zero. At least one digit before the point;
// "0.######" keeps the point for whole values (25 -> "25.").
std::string FormatPattern(double value, std::string_view pattern, const NumberLocale& locale);

// The numeric value of a text the way the windows read it: leading blanks skipped, the longest
// leading number taken ('.' as the point), anything else after it ignored; no number gives 0.
double NumericValue(std::string_view text);

// The text as a number when the whole text (blanks around it allowed) is one, in the locale's
// decimal separator; otherwise nothing. "Is it a number" checks of the windows use this.
std::optional<double> ParseNumber(std::string_view text, const NumberLocale& locale);

// A whole text as one finite number with '.' as the point whatever the locale, as command lines
// and recorded files write it; blanks, tabs and CR around it allowed, a leading '+' too.
std::optional<double> ParsePlainNumber(std::string_view text);

// The text without the blanks, tabs and CRs around it.
std::string_view TrimBlanks(std::string_view text);

// A figure of merit: `digits` significant digits (1..15), the locale's decimal separator,
// scientific ("3.162E-05") below 0.001 and from 1E+06 in magnitude, fixed otherwise.
std::string FormatSignificant(double value, int digits, const NumberLocale& locale);

// A figure of merit as every window, table, plot label and report writes it: four significant
// digits, always with an exponent ("9.621E-04", "1.027E-03"), so figures side by side read
// alike; "none" for one that could not be worked out.
std::string FormatFigure(double value, const NumberLocale& locale);

// A measured value with its uncertainty, as a metrologist writes it: the uncertainty to two
// significant digits and the value to the same decimal place ("0.4012 ± 0.0013",
// "1.000000 ± 0.000018"); with one exponent for both outside 0.001 to 1E+06
// ("(-2.4 ± 1.3)E-05"). An uncertainty of zero or none leaves the value as FormatFigure has it.
std::string FormatMeasured(double value, double uncertainty, const NumberLocale& locale);

// A date in the locale's short date format.
std::string FormatShortDate(int year, int month, int day, const NumberLocale& locale);

} // namespace qts
