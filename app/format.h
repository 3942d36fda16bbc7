#pragma once

#include <cstdarg>
#include <string>

// printf-style text, as the station's formats are written. Unlike glibc, a zero flag on a string
// conversion ("%03s", "%04s") pads with '0' on the left, as the Windows run-time does.
std::string Format(const char* fmt, ...)
#if defined(__GNUC__) || defined(__clang__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
std::string FormatV(const char* fmt, va_list args);
