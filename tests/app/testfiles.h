#pragma once

#include <fstream>
#include <iterator>
#include <string>

// Whole-file helpers for the app tests: bytes in, bytes out, nothing translated.
inline void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
