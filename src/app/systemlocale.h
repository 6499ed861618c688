#pragma once
#include "core/numberformat.h"

#include <QLocale>

namespace qts {

// The decimal separator and short date format of a Qt locale, the date format written with our
// letters d, dd, M, MM, yy, yyyy (literal text kept, quotes dropped).
NumberLocale NumberLocaleFrom(const QLocale& locale);

std::string ShortDateLetters(const QString& qtFormat);

} // namespace qts
