#include "core/systemdate.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <clocale>
#include <langinfo.h>
#include <locale.h>
#endif

namespace qts {

namespace {

const char* const kFallback = "M/d/yyyy";

// Literal text in a pattern: other characters between quotes, a quote as ''.
void AppendLiteral(std::string& out, const std::string& text) {
    bool quoted = false;
    for (char c : text) {
        if (c == '\'') {
            if (quoted) {
                out += '\'';
                quoted = false;
            }
            out += "''";
            continue;
        }
        if (!quoted) {
            out += '\'';
            quoted = true;
        }
        out += c;
    }
    if (quoted) {
        out += '\'';
    }
}

} // namespace

std::string PatternFromStrftime(const std::string& format) {
    std::string out;
    std::string literal;
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c != '%') {
            literal += c;
            continue;
        }
        if (i + 1 >= format.size()) {
            return kFallback;
        }
        char field = format[++i];
        if ((field == 'E' || field == 'O' || field == '-' || field == '_' || field == '0') &&
            i + 1 < format.size()) {
            field = format[++i]; // alternative numerals or padding: the same field
        }
        const char* letters = nullptr;
        switch (field) {
        case 'd':
            letters = "dd";
            break;
        case 'e':
            letters = "d";
            break;
        case 'm':
            letters = "MM";
            break;
        case 'b':
        case 'h':
            letters = "MMM";
            break;
        case 'B':
            letters = "MMMM";
            break;
        case 'y':
            letters = "yy";
            break;
        case 'Y':
            letters = "yyyy";
            break;
        case 'D':
            letters = "MM'/'dd'/'yy";
            break;
        case 'F':
            letters = "yyyy'-'MM'-'dd";
            break;
        case '%':
            literal += '%';
            continue;
        default:
            return kFallback; // a weekday or an era: not in a datalog's date
        }
        AppendLiteral(out, literal);
        literal.clear();
        out += letters;
    }
    AppendLiteral(out, literal);
    return out.empty() ? kFallback : out;
}

std::string PatternFromWindowsPicture(const std::string& picture) {
    std::string out;
    std::string literal;
    std::size_t i = 0;
    while (i < picture.size()) {
        const char c = picture[i];
        if (c == '\'' && i + 1 < picture.size() && picture[i + 1] == '\'') {
            literal += '\''; // '' is one quote
            i += 2;
            continue;
        }
        if (c == '\'') {
            // Quoted text; '' inside it is one quote.
            ++i;
            while (i < picture.size()) {
                if (picture[i] == '\'') {
                    if (i + 1 < picture.size() && picture[i + 1] == '\'') {
                        literal += '\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                literal += picture[i++];
            }
            continue;
        }
        std::size_t run = 1;
        while (i + run < picture.size() && picture[i + run] == c) {
            ++run;
        }
        i += run;
        std::string letters;
        if (c == 'd') {
            letters = run >= 2 ? "dd" : "d";
        } else if (c == 'M') {
            letters = std::string(run > 4 ? 4 : run, 'M');
        } else if (c == 'y') {
            letters = run >= 3 ? "yyyy" : "yy";
        } else if (c == 'g') {
            continue; // the era is left out
        } else {
            literal += std::string(run, c);
            continue;
        }
        AppendLiteral(out, literal);
        literal.clear();
        out += letters;
    }
    AppendLiteral(out, literal);
    return out.empty() ? kFallback : out;
}

std::string SystemShortDateFormat() {
#ifdef _WIN32
    wchar_t picture[LOCALE_NAME_MAX_LENGTH + 80] = {};
    const int n = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SSHORTDATE, picture,
                                  static_cast<int>(sizeof picture / sizeof picture[0]));
    if (n <= 1) {
        return kFallback;
    }
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, picture, -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes <= 1 ||
        WideCharToMultiByte(CP_UTF8, 0, picture, -1, utf8.data(), bytes, nullptr, nullptr) <= 0) {
        return kFallback;
    }
    utf8.resize(static_cast<std::size_t>(bytes - 1));
    return PatternFromWindowsPicture(utf8);
#else
    // A locale object of its own: the process's own locale (numbers!) is left as it is.
    locale_t user = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
    if (user == static_cast<locale_t>(nullptr)) {
        user = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(nullptr));
    }
    if (user == static_cast<locale_t>(nullptr)) {
        return kFallback;
    }
    const char* format = nl_langinfo_l(D_FMT, user);
    std::string pattern =
        format != nullptr && *format != '\0' ? PatternFromStrftime(format) : std::string(kFallback);
    freelocale(user);
    return pattern;
#endif
}

std::tm LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    return local;
}

} // namespace qts
