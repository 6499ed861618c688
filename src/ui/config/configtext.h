#pragma once
// Small text helpers shared by the part configuration windows.
#include "core/numberformat.h"

#include <QString>

#include <cstdint>
#include <optional>

class QKeyEvent;

namespace qts {

// "h" and the value in upper-case hexadecimal without leading zeros: 0 -> "h0", 0x8000 -> "h8000".
QString HexBox(std::int64_t value);
// Upper-case hexadecimal without leading zeros, no prefix.
QString HexDigits(std::int64_t value);
// A whole number as plain decimal text.
QString DecimalText(std::int64_t value, const NumberLocale& locale);
// The text as a number when all of it is one.
std::optional<double> NumberIn(const QString& text, const NumberLocale& locale);

// The key codes the text boxes react to on key release.
enum KeyCode : int {
    kKeyOther = 0,
    kKeyEnter = 13,
    kKeyLeft = 37,
    kKeyUp = 38,
    kKeyRight = 39,
    kKeyDown = 40,
};
// The key code of a Qt key (Return and keypad Enter are both Enter).
int KeyCodeOf(int qtKey);
inline bool IsArrowKey(int keyCode) {
    return keyCode >= kKeyLeft && keyCode <= kKeyDown;
}

} // namespace qts
