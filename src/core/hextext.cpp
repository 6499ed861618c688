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

// The windows hand their text over as UTF-8: the bytes that continue a multi-byte character
// belong to the character before them and take no digit position of their own.
bool IsContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

std::size_t CharacterCount(std::string_view text) {
    std::size_t count = 0;
    for (char c : text) {
        if (!IsContinuationByte(c)) {
            ++count;
        }
    }
    return count;
}

// Sum of digit value x 16^position, position 0 being the last character. Only called for texts
// of at most four characters, so the sum stays within 0 .. 65535.
std::int32_t HexDigitSum(std::string_view text) {
    std::int32_t sum = 0;
    std::int32_t weight = 1;
    for (auto it = text.rbegin(); it != text.rend(); ++it) {
        if (IsContinuationByte(*it)) {
            continue;
        }
        sum += HexDigitValue(*it) * weight; // a non-ASCII character is no digit: 0
        weight *= 16;
    }
    return sum;
}

} // namespace

std::int32_t HexToLong(std::string_view text) {
    if (text.empty() || CharacterCount(text) > 4) {
        return 0;
    }
    return HexDigitSum(text);
}

std::int16_t HexToInt(std::string_view text) {
    if (text.empty() || CharacterCount(text) > 4) {
        return 0;
    }
    std::int32_t sum = HexDigitSum(text);
    if (sum > 32767) {
        sum -= 65536;
    }
    return static_cast<std::int16_t>(sum);
}

} // namespace qts
