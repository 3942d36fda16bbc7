#pragma once

#include <cstdarg>
#include <ctime>
#include <string>

// printf-style text, as the station's formats are written. Unlike glibc, a zero flag on a string
// conversion ("%03s", "%04s") pads with '0' on the left, as the Windows run-time does.
// (No printf format attribute: the compiler would warn on those very "%03s" patterns.)
std::string Format(const char* fmt, ...);
std::string FormatV(const char* fmt, va_list args);

// The local time of a moment, thread-safe; false when the clock value cannot be converted.
bool LocalTime(std::time_t now, std::tm& out);
