#pragma once
// Reading single values of a data set as the station always has: text trimmed, numbers as the
// first value's whole part.
#include <cstdint>
#include <string>

class LDicomDS;

// The element's text without surrounding blanks (and padding NULs); empty when missing or longer
// than any such value can be (1024 bytes).
std::string ReadDsText(LDicomDS& ds, uint32_t tag);
// The first value as a whole number (a fraction is cut at the point); false when the element
// is missing, as long as ReadDsText refuses, or holds no number.
bool ReadDsInt(LDicomDS& ds, uint32_t tag, int* value);
