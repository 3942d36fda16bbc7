#pragma once

#include <string>

// Makes text one harmless file or folder name on every platform the station runs on, whatever a
// device or an operator put into it: separators, control characters and the characters Windows
// forbids become '_', as do leading and trailing spaces and the names "." and ".."; a Windows
// device name (CON, NUL, COM1 …, with or without an extension) gets a leading '_'; and the name
// is cut to what a file system takes, keeping a ".dcm" extension. An empty text stays empty.
std::string SafePathComponent(const std::string& text);
