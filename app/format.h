#pragma once

#include <cstdarg>
#include <cstddef>
#include <ctime>
#include <string>
#include <vector>

// printf-style text, as the station's formats are written. Unlike glibc, a zero flag on a string
// conversion ("%03s", "%04s") pads with '0' on the left, as the Windows run-time does.
// (No printf format attribute: the compiler would warn on those very "%03s" patterns.)
std::string Format(const char* fmt, ...);
std::string FormatV(const char* fmt, va_list args);

// A peer's value as a line to the operator shows it: at most the first nAtMost bytes, "..." after
// a cut. A hostile megabyte value would otherwise fill the log and the status list.
std::string Excerpt(const std::string& value, std::size_t nAtMost = 80);

// The local time of a moment, thread-safe; false when the clock value cannot be converted.
bool LocalTime(std::time_t now, std::tm& out);
// The local time of a moment as a name part, "YYYYMMDD-HHMMSS" ("00000000-000000" without a clock).
std::string TimeStamp(std::time_t now);

// "A", "A and B", "A, B and C".
std::string ListInWords(const std::vector<std::string>& items);
