#include "app/systemlocale.h"

namespace qts {

std::string ShortDateLetters(const QString& qtFormat) {
    std::string out;
    const qsizetype n = qtFormat.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = qtFormat[i];
        if (c == QLatin1Char('\'')) {
            // Quoted literal text; '' is a quote.
            ++i;
            while (i < n) {
                if (qtFormat[i] == QLatin1Char('\'')) {
                    if (i + 1 < n && qtFormat[i + 1] == QLatin1Char('\'')) {
                        out += '\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                out += qtFormat[i].toLatin1();
                ++i;
            }
            continue;
        }
        qsizetype run = 1;
        while (i + run < n && qtFormat[i + run] == c) {
            ++run;
        }
        if (c == QLatin1Char('d')) {
            out += run >= 2 ? "dd" : "d"; // day names become the number
        } else if (c == QLatin1Char('M')) {
            out += run >= 2 ? "MM" : "M";
        } else if (c == QLatin1Char('y')) {
            out += run >= 3 ? "yyyy" : "yy";
        } else {
            const char l = c.toLatin1();
            out.append(static_cast<std::size_t>(run), l ? l : ' ');
        }
        i += run;
    }
    return out;
}

NumberLocale NumberLocaleFrom(const QLocale& locale) {
    NumberLocale out;
    const QString point = locale.decimalPoint();
    const char c = point.isEmpty() ? '.' : point[0].toLatin1();
    out.decimalSeparator = c ? c : '.';
    out.shortDateFormat = ShortDateLetters(locale.dateFormat(QLocale::ShortFormat));
    return out;
}

} // namespace qts
