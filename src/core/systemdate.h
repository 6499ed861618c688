#pragma once
// The short date format of the user's locale as the operating system gives it, in the date
// pattern letters of NumberLocale (d, dd, M to MMMM, yy, yyyy, quoted text). The program and the
// command-line tool both take it from here, so their datalog headers carry the same date.
#include <ctime>
#include <string>

namespace qts {

// The local date and time now, as the system's time zone has it.
std::tm LocalNow();

// A C library date format (nl_langinfo(D_FMT): "%m/%d/%Y", "%d.%m.%Y") in pattern letters
// ("MM/dd/yyyy", "dd.MM.yyyy"). Conversions it does not know become "M/d/yyyy" as a whole.
std::string PatternFromStrftime(const std::string& format);

// A Windows short date picture (LOCALE_SSHORTDATE: "M/d/yyyy", "dd.MM.yy") in pattern letters:
// day names become the day's number, and other text is quoted.
std::string PatternFromWindowsPicture(const std::string& picture);

// The user's short date format now: LC_TIME (LC_ALL, LANG) on Linux, the user's regional
// setting on Windows; "M/d/yyyy" when the system gives none.
std::string SystemShortDateFormat();

} // namespace qts
