#pragma once

#include <string>

#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

// "<a><separator><b>", nothing collapsed: the station's "%s\%s" joins on this platform.
std::string JoinPath(const std::string& a, const std::string& b);
// Every doubled separator made single, so that a root folder gives "/name", not "//name".
std::string CollapseSeparators(std::string path);
