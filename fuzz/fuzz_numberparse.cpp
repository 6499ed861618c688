// The text boxes' number reading on any text, in both decimal separators, and the formats the
// windows then put back into the boxes.
#include "core/numberformat.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte picks the system's decimal separator, the rest is the typed text.
    qts::NumberLocale locale;
    locale.decimalSeparator = (data[0] & 1) != 0 ? ',' : '.';
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

    const double leading = qts::NumericValue(text);
    static_cast<void>(qts::RoundHalfEven(leading));
    const std::optional<double> number = qts::ParseNumber(text, locale);
    if (!number) {
        return 0;
    }
    static_cast<void>(qts::RoundHalfEven(*number));
    for (const char* pattern : {"0", "0.0", "0.000", "0.0000", "0.00000000", "0.######"}) {
        static_cast<void>(qts::FormatPattern(*number, pattern, locale));
    }
    const std::string shown = qts::FormatGeneral(*number, locale);
    // A box that shows a number it read must read it again.
    if (std::isfinite(*number) && !qts::ParseNumber(shown, locale)) {
        std::abort();
    }
    return 0;
}
