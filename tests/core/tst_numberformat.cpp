// Numbers and dates as the windows and the datalog show them, and the texts read back as numbers.
#define DOCTEST_CONFIG_IMPLEMENT_WITH_MAIN
#include "core/numberformat.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

using namespace qts;

namespace {

NumberLocale LocaleWith(char separator, const char* dateFormat = "M/d/yyyy") {
    NumberLocale l;
    l.decimalSeparator = separator;
    l.shortDateFormat = dateFormat;
    return l;
}

// What a register read leaves for a count: the count in single precision times the
// single-precision scale, plus the single-precision offset, in double.
double Scaled(int count, float scale, float offset) {
    return static_cast<double>(static_cast<float>(count)) * static_cast<double>(scale) +
           static_cast<double>(offset);
}

} // namespace

TEST_CASE("round half even") {
    struct Case {
        const char* row;
        double value;
        std::int64_t rounded;
    };
    const Case cases[] = {
        {"2.5", 2.5, std::int64_t{2}},
        {"3.5", 3.5, std::int64_t{4}},
        {"0.5", 0.5, std::int64_t{0}},
        {"-2.5", -2.5, std::int64_t{-2}},
        {"-3.5", -3.5, std::int64_t{-4}},
        {"2.4999", 2.4999, std::int64_t{2}},
        {"2.5001", 2.5001, std::int64_t{3}},
        {"-0.4", -0.4, std::int64_t{0}},
        {"NaN", std::nan(""), std::int64_t{0}},
        {"huge", 1e300, std::numeric_limits<std::int64_t>::max()},
        {"huge negative", -1e300, std::numeric_limits<std::int64_t>::min()},
    };
    for (const Case& c : cases) {
        SUBCASE(c.row) {
            CHECK(static_cast<std::int64_t>(RoundHalfEven(c.value)) == c.rounded);
        }
    }
}

TEST_CASE("general") {
    struct Case {
        const char* row;
        double value;
        char separator;
        const char* text;
    };
    const Case cases[] = {
        {"TEMP_OUT 1278", Scaled(1278, -0.47f, 625.66f), '.', "24.999974668026"},
        {"6 x 0.025 single precision", Scaled(6, 0.025f, 0.0f), '.', "0.150000002235174"},
        {"6 x 0.025 comma", Scaled(6, 0.025f, 0.0f), ',', "0,150000002235174"},
        {"1.9 comma", 1.9, ',', "1,9"},
        {"whole", 100.0, '.', "100"},
        {"single-precision error shows", Scaled(-400, 0.025f, 0.0f), '.', "-10.0000001490116"},
        {"zero", 0.0, '.', "0"},
        {"negative zero", -0.0, '.', "0"},
        {"15 digits rounded", 2.0 / 3.0, '.', "0.666666666666667"},
        {"15 whole digits", 123456789012345.0, '.', "123456789012345"},
        {"16 whole digits", 1e15, '.', "1E+15"},
        {"large with mantissa", 123456789012345678.0, ',', "1,23456789012346E+17"},
        {"three exponent digits", 1e100, '.', "1E+100"},
        {"small fixed", 0.0001, '.', "0.0001"},
        {"smaller scientific", 0.00001, '.', "1E-05"},
        {"negative small", -1.5e-7, '.', "-1.5E-07"},
    };
    for (const Case& c : cases) {
        SUBCASE(c.row) {
            CHECK(FormatGeneral(c.value, LocaleWith(c.separator)) == c.text);
        }
    }
}

TEST_CASE("general single") {
    struct Case {
        const char* row;
        double value;
        char separator;
        const char* text;
    };
    const Case cases[] = {
        {"XINCL_OUT -1", Scaled(-1, 0.025f, 0.0f), '.', "-0.025"},
        {"6 x 0.025", Scaled(6, 0.025f, 0.0f), '.', "0.15"},
        {"6 x 0.025 comma", Scaled(6, 0.025f, 0.0f), ',', "0,15"},
        {"-400 x 0.025 whole", Scaled(-400, 0.025f, 0.0f), '.', "-10"},
        // The double product of a large count lies between floats: the nearest one is shown.
        {"4095 x 0.025", Scaled(4095, 0.025f, 0.0f), '.', "102.375"},
        {"TEMP_OUT 1278", Scaled(1278, -0.47f, 625.66f), '.', "24.999975"},
        {"small stays scientific", Scaled(1, 1e-5f, 0.0f), '.', "1E-05"},
        {"zero", 0.0, '.', "0"},
        {"negative zero", -0.0, '.', "0"},
        {"beyond single precision", 1e300, '.', "1E+300"},
    };
    for (const Case& c : cases) {
        SUBCASE(c.row) {
            CHECK(FormatGeneralSingle(c.value, LocaleWith(c.separator)) == c.text);
        }
    }
}

TEST_CASE("pattern") {
    struct Case {
        const char* row;
        double value;
        const char* pattern;
        char separator;
        const char* text;
    };
    const Case cases[] = {
        {"whole keeps the point", 25.0, "0.######", '.', "25."},
        {"optional places trimmed", Scaled(6, 0.025f, 0.0f), "0.######", '.', "0.15"},
        {"optional places rounded", 0.9999996, "0.######", '.', "1."},
        {"digit before the point", 0.5, "0.######", '.', "0.5"},
        {"TEMP_OUT three places", Scaled(1278, -0.47f, 625.66f), "0.000", '.', "25.000"},
        {"comma", 3.25, "0.000", ',', "3,250"},
        {"comma optional places", 25.0, "0.######", ',', "25,"},
        {"four places", -10.0, "0.0000", '.', "-10.0000"},
        {"eight places", 1e-8, "0.00000000", '.', "0.00000001"},
        {"eight places exact", 1.23456789, "0.00000000", '.', "1.23456789"},
        {"one place carries", 999.95, "0.0", '.', "1000.0"},
        {"half away from zero", 2.5, "0", '.', "3"},
        {"negative half away from zero", -2.5, "0", '.', "-3"},
        {"whole rounded", 123456.7, "0", '.', "123457"},
        {"large whole", 1e20, "0", '.', "100000000000000000000"},
        {"tiny negative shows no minus", -0.0004, "0.000", '.', "0.000"},
        {"zero", 0.0, "0.0", '.', "0.0"},
    };
    for (const Case& c : cases) {
        SUBCASE(c.row) {
            CHECK(FormatPattern(c.value, c.pattern, LocaleWith(c.separator)) == c.text);
        }
    }
}

TEST_CASE("numeric value") {
    struct Case {
        const char* row;
        const char* text;
        double value;
    };
    const Case cases[] = {
        {"plain", "10", 10.0},
        {"leading blanks, trailing text", "  12abc", 12.0},
        {"no number", "abc", 0.0},
        {"empty", "", 0.0},
        {"lone minus", "-", 0.0},
        {"exponent", "1.5e2", 150.0},
        {"incomplete exponent ignored", "1e", 1.0},
        {"negative fraction", "-3.25", -3.25},
        {"leading point", ".5", 0.5},
        {"comma ends the number", "1,5", 1.0},
        {"inner blanks skipped", "1 2", 12.0},
        {"hex prefix", "&HFF", 255.0},
        {"hex word is signed", "&HFFFF", -1.0},
        {"octal prefix", "&O17", 15.0},
    };
    for (const Case& c : cases) {
        SUBCASE(c.row) {
            CHECK(NumericValue(c.text) == c.value);
        }
    }
}

TEST_CASE("parse number") {
    struct Case {
        const char* row;
        const char* text;
        char separator;
        bool isNumber;
        double value;
    };
    const Case cases[] = {
        {"integer", "12", '.', true, 12.0},
        {"blanks around, sign", " -3.5 ", '.', true, -3.5},
        {"plus sign", "+7", '.', true, 7.0},
        {"leading point", ".5", '.', true, 0.5},
        {"trailing point", "5.", '.', true, 5.0},
        {"exponent", "1e3", '.', true, 1000.0},
        {"negative exponent", "25E-1", '.', true, 2.5},
        {"comma locale", "1,5", ',', true, 1.5},
        {"point in comma locale", "1.5", ',', false, 0.0},
        {"empty", "", '.', false, 0.0},
        {"only blanks", "   ", '.', false, 0.0},
        {"lone minus", "-", '.', false, 0.0},
        {"minus point", "-.", '.', false, 0.0},
        {"letters", "abc", '.', false, 0.0},
        {"trailing letter", "12a", '.', false, 0.0},
        {"incomplete exponent", "1e", '.', false, 0.0},
        {"two points", "1.2.3", '.', false, 0.0},
        {"inner blank", "1 2", '.', false, 0.0},
        {"beyond double", "1e999", '.', false, 0.0},
    };
    for (const Case& c : cases) {
        SUBCASE(c.row) {
            const std::optional<double> parsed = ParseNumber(c.text, LocaleWith(c.separator));
            CHECK(parsed.has_value() == c.isNumber);
            if (c.isNumber && parsed) {
                CHECK(*parsed == c.value);
            }
        }
    }
}

TEST_CASE("significant") {
    struct Case {
        const char* row;
        double value;
        int digits;
        std::string text;
    };
    const Case cases[] = {
        {"small is scientific", 3.16227766e-5, 4, "3.162E-05"},
        {"below one keeps the digits after the zeros", 0.05, 2, "0.050"},
        {"below one", 0.0123456, 4, "0.01235"},
        {"above one", 12.3456, 4, "12.35"},
        {"whole digits beyond the count", 123456.7, 4, "123457"},
        {"large is scientific", -1.5e6, 3, "-1.50E+06"},
        {"zero", 0.0, 4, "0.000"},
        {"not a number", std::nan(""), 4, FormatGeneral(std::nan(""), {})},
    };
    for (const Case& c : cases) {
        SUBCASE(c.row) {
            CHECK(FormatSignificant(c.value, c.digits, {}) == c.text);
            NumberLocale comma;
            comma.decimalSeparator = ',';
            std::string withComma = c.text;
            std::replace(withComma.begin(), withComma.end(), '.', ',');
            CHECK(FormatSignificant(c.value, c.digits, comma) == withComma);
        }
    }
}

TEST_CASE("a figure of merit is written alike on either side of 0.001") {
    struct Case {
        const char* row;
        double value;
        std::string text;
    };
    const Case cases[] = {
        {"below a thousandth", 9.62134e-4, "9.621E-04"},
        {"above a thousandth", 1.02654e-3, "1.027E-03"},
        {"rounds up into the next decade", 9.99951e-4, "1.000E-03"},
        {"above one", 31.6227766, "3.162E+01"},
        {"negative", -2.5e-6, "-2.500E-06"},
        {"zero", 0.0, "0.000E+00"},
        {"not a number", std::nan(""), "none"},
        {"infinite", HUGE_VAL, "none"},
    };
    for (const Case& c : cases) {
        SUBCASE(c.row) {
            CHECK(FormatFigure(c.value, {}) == c.text);
            NumberLocale comma;
            comma.decimalSeparator = ',';
            std::string withComma = c.text;
            std::replace(withComma.begin(), withComma.end(), '.', ',');
            CHECK(FormatFigure(c.value, comma) == withComma);
        }
    }
}

TEST_CASE("a measured value is written to its uncertainty's two digits") {
    struct Case {
        const char* row;
        double value;
        double uncertainty;
        std::string text;
    };
    const Case cases[] = {
        {"a scale error", 0.40121, 0.0012641, "0.4012 \xc2\xb1 0.0013"},
        {"one g, a tiny spread", 0.99999743, 1.753e-5, "0.999997 \xc2\xb1 0.000018"},
        {"rounds up to one", 0.9999996, 1.753e-5, "1.000000 \xc2\xb1 0.000018"},
        {"the uncertainty carries into the next decade", 2.5, 0.0996, "2.50 \xc2\xb1 0.10"},
        {"larger than one", 89.95412, 0.2871, "89.95 \xc2\xb1 0.29"},
        {"an uncertainty above ten", 1234.5, 37.2, "1234 \xc2\xb1 37"},
        {"a negative value", -0.00041, 0.0013, "-0.0004 \xc2\xb1 0.0013"},
        {"a value that rounds to zero has no sign", -0.00004, 0.0013, "0.0000 \xc2\xb1 0.0013"},
        {"both below a thousandth", -2.3804e-5, 1.2641e-5, "(-2.4 \xc2\xb1 1.3)E-05"},
        {"a large value", 2.51e7, 3.3e5, "(2.510 \xc2\xb1 0.033)E+07"},
        {"no uncertainty", 0.40121, 0.0, "4.012E-01"},
        {"an uncertainty that is not a number", 0.40121, std::nan(""), "4.012E-01"},
        {"no value", std::nan(""), 0.001, "none"},
    };
    for (const Case& c : cases) {
        SUBCASE(c.row) {
            CHECK(FormatMeasured(c.value, c.uncertainty, {}) == c.text);
            NumberLocale comma;
            comma.decimalSeparator = ',';
            std::string withComma = c.text;
            std::replace(withComma.begin(), withComma.end(), '.', ',');
            CHECK(FormatMeasured(c.value, c.uncertainty, comma) == withComma);
        }
    }
}

TEST_CASE("short date") {
    struct Case {
        const char* row;
        const char* format;
        const char* text;
    };
    const Case cases[] = {
        {"US", "M/d/yyyy", "3/7/2024"},
        {"German", "dd.MM.yyyy", "07.03.2024"},
        {"ISO short year", "yy-MM-dd", "24-03-07"},
        {"other characters copied", "d-M/yy", "7-3/24"},
        {"quoted text is not read as fields", "d 'day of' M", "7 day of 3"},
        {"doubled quote", "d''M", "7'3"},
        {"short month name", "d MMM yyyy", "7 Mar 2024"},
        {"month name", "MMMM d, yyyy", "March 7, 2024"},
    };
    for (const Case& c : cases) {
        SUBCASE(c.row) {
            const NumberLocale l = LocaleWith('.', c.format);
            CHECK(FormatShortDate(2024, 3, 7, l) == c.text);
        }
    }
}
