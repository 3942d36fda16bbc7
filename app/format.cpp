#include "app/format.h"

#include <cstdio>
#include <cstring>
#include <cstdint>
#include <cstddef>
#include <cwchar>

namespace {

// The shape is a C string: va_start on a reference parameter is undefined.
std::string PrintOne(const char* shape, ...)
{
    va_list args, copy;
    va_start(args, shape);
    va_copy(copy, args);
    char small[128];
    int n = std::vsnprintf(small, sizeof small, shape, args);
    va_end(args);
    std::string out;
    if (n < 0) {
        va_end(copy);
        return out;
    }
    if (static_cast<std::size_t>(n) < sizeof small) {
        out.assign(small, static_cast<std::size_t>(n));
    } else {
        out.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(&out[0], out.size(), shape, copy);
        out.resize(static_cast<std::size_t>(n));
    }
    va_end(copy);
    return out;
}

// One conversion, its argument taken from args by the type the conversion names.
struct Conversion {
    std::string flags;
    int width = -1;
    int precision = -1;
    std::string length;
    char conversion = 0;
};

std::string Rebuild(const Conversion& s, bool withZero)
{
    std::string out = "%";
    for (char f : s.flags)
        if (f != '0' || withZero) out += f;
    if (s.width >= 0) out += std::to_string(s.width);
    if (s.precision >= 0) out += "." + std::to_string(s.precision);
    out += s.length;
    out += s.conversion;
    return out;
}

std::string Convert(Conversion& s, va_list& args)
{
    const std::string& L = s.length;
    switch (s.conversion) {
    case 'd': case 'i':
        if (L == "ll") return PrintOne(Rebuild(s, true).c_str(), va_arg(args, long long));
        if (L == "l") return PrintOne(Rebuild(s, true).c_str(), va_arg(args, long));
        if (L == "z" || L == "t") return PrintOne(Rebuild(s, true).c_str(), va_arg(args, std::ptrdiff_t));
        if (L == "j") return PrintOne(Rebuild(s, true).c_str(), va_arg(args, std::intmax_t));
        return PrintOne(Rebuild(s, true).c_str(), va_arg(args, int));
    case 'u': case 'o': case 'x': case 'X':
        if (L == "ll") return PrintOne(Rebuild(s, true).c_str(), va_arg(args, unsigned long long));
        if (L == "l") return PrintOne(Rebuild(s, true).c_str(), va_arg(args, unsigned long));
        if (L == "z" || L == "t") return PrintOne(Rebuild(s, true).c_str(), va_arg(args, std::size_t));
        if (L == "j") return PrintOne(Rebuild(s, true).c_str(), va_arg(args, std::uintmax_t));
        return PrintOne(Rebuild(s, true).c_str(), va_arg(args, unsigned));
    case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
        if (L == "L") return PrintOne(Rebuild(s, true).c_str(), va_arg(args, long double));
        return PrintOne(Rebuild(s, true).c_str(), va_arg(args, double));
    case 'c':
        if (L == "l") return PrintOne(Rebuild(s, false).c_str(), static_cast<std::wint_t>(va_arg(args, int)));
        return PrintOne(Rebuild(s, false).c_str(), va_arg(args, int));
    case 'p':
        return PrintOne(Rebuild(s, false).c_str(), va_arg(args, void*));
    case 's': {
        if (L == "l") return PrintOne(Rebuild(s, false).c_str(), va_arg(args, const wchar_t*));
        const char* text = va_arg(args, const char*);
        if (!text) text = "(null)";
        bool zero = s.flags.find('0') != std::string::npos && s.flags.find('-') == std::string::npos;
        std::string out = PrintOne(Rebuild(s, false).c_str(), text);
        if (zero) {
            // The padding vsnprintf added is the part beyond the (precision-cut) text.
            std::size_t len = std::strlen(text);
            if (s.precision >= 0 && static_cast<std::size_t>(s.precision) < len) len = static_cast<std::size_t>(s.precision);
            if (out.size() > len) out.replace(0, out.size() - len, out.size() - len, '0');
        }
        return out;
    }
    default:
        return {};
    }
}

}  // namespace

std::string FormatV(const char* fmt, va_list ap)
{
    std::string out;
    if (!fmt) return out;
    va_list args;
    va_copy(args, ap);
    for (const char* p = fmt; *p;) {
        if (*p != '%') {
            const char* q = std::strchr(p, '%');
            std::size_t n = q ? static_cast<std::size_t>(q - p) : std::strlen(p);
            out.append(p, n);
            p += n;
            continue;
        }
        ++p;
        if (*p == '%') {
            out += '%';
            ++p;
            continue;
        }
        Conversion s;
        while (*p && std::strchr("-+ #0", *p)) s.flags += *p++;
        if (*p == '*') {
            s.width = va_arg(args, int);
            if (s.width < 0) {
                s.flags += '-';
                s.width = -s.width;
            }
            ++p;
        } else {
            while (*p >= '0' && *p <= '9') s.width = (s.width < 0 ? 0 : s.width * 10) + (*p++ - '0');
        }
        if (*p == '.') {
            ++p;
            s.precision = 0;
            if (*p == '*') {
                s.precision = va_arg(args, int);
                ++p;
            } else {
                while (*p >= '0' && *p <= '9') s.precision = s.precision * 10 + (*p++ - '0');
            }
        }
        if (s.precision < 0) s.precision = -1;
        while (*p && std::strchr("hlLjzt", *p)) s.length += *p++;
        if (!*p) break;
        s.conversion = *p++;
        // %n writes through a pointer: never from a format text.
        if (s.conversion == 'n') {
            (void)va_arg(args, void*);
            continue;
        }
        out += Convert(s, args);
    }
    va_end(args);
    return out;
}

std::string Format(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::string out = FormatV(fmt, args);
    va_end(args);
    return out;
}

bool LocalTime(std::time_t now, std::tm& out)
{
#ifdef _WIN32
    return localtime_s(&out, &now) == 0;
#else
    return localtime_r(&now, &out) != nullptr;
#endif
}

std::string TimeStamp(std::time_t now)
{
    std::tm t{};
    if (!LocalTime(now, t))
        return "00000000-000000";
    return Format("%04d%02d%02d-%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                  t.tm_sec);
}

std::string Excerpt(const std::string& value, std::size_t nAtMost)
{
    return value.size() <= nAtMost ? value : value.substr(0, nAtMost) + "...";
}

std::string ListInWords(const std::vector<std::string>& items)
{
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            text += i + 1 == items.size() ? " and " : ", ";
        text += items[i];
    }
    return text;
}
