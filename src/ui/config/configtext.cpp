#include "ui/config/configtext.h"

#include "ui/common/windowhelpers.h"

#include <cstdio>

namespace qts {

QString HexDigits(std::int64_t value) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%llX", static_cast<unsigned long long>(value));
    return QString::fromLatin1(buffer);
}

QString HexBox(std::int64_t value) {
    return QStringLiteral("h") + HexDigits(value);
}

QString DecimalText(std::int64_t value, const NumberLocale& locale) {
    return Q(FormatPattern(static_cast<double>(value), "0", locale));
}

std::optional<double> NumberIn(const QString& text, const NumberLocale& locale) {
    return ParseNumber(S(text), locale);
}

int KeyCodeOf(int qtKey) {
    switch (qtKey) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return kKeyEnter;
    case Qt::Key_Left:
        return kKeyLeft;
    case Qt::Key_Up:
        return kKeyUp;
    case Qt::Key_Right:
        return kKeyRight;
    case Qt::Key_Down:
        return kKeyDown;
    default:
        return kKeyOther;
    }
}

} // namespace qts
