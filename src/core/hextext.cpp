#include "core/hextext.h"

namespace qts {

namespace {

std::int32_t HexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return 0; // forgiving: anything else is a 0 digit
}

// Sum of digit value x 16^position, position 0 being the last character.
std::int32_t HexDigitSum(std::string_view text) {
    std::int32_t sum = 0;
    std::int32_t weight = 1;
    for (auto it = text.rbegin(); it != text.rend(); ++it) {
        sum += HexDigitValue(*it) * weight;
        weight *= 16;
    }
    return sum;
}

} // namespace

std::int32_t HexToLong(std::string_view text) {
    if (text.empty() || text.size() > 4) {
        return 0;
    }
    return HexDigitSum(text);
}

std::int16_t HexToInt(std::string_view text) {
    if (text.empty() || text.size() > 4) {
        return 0;
    }
    std::int32_t sum = HexDigitSum(text);
    if (sum > 32767) {
        sum -= 65536;
    }
    return static_cast<std::int16_t>(sum);
}

} // namespace qts
