#include "app/settings.h"

std::string JoinPath(const std::string& a, const std::string& b)
{
    std::string out;
    out.reserve(a.size() + 1 + b.size());
    out += a;
    out += kPathSeparator;
    out += b;
    return out;
}

std::string CollapseSeparators(std::string path)
{
    const std::string twice(2, kPathSeparator);
    for (std::size_t at = path.find(twice); at != std::string::npos; at = path.find(twice, at))
        path.erase(at, 1);
    return path;
}
