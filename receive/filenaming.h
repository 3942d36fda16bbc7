#pragma once

#include <array>
#include <cstdint>
#include <string>

// Naming of a captured object from values of its own data set: the ten naming fields of [TAG],
// the two rules of [NameRule]; every composed name is made one safe path component
// (app/safepath.h), so that it stays inside the receive folder.

constexpr int NAME_FIELD_COUNT = 10;
using NameFieldValues = std::array<std::string, NAME_FIELD_COUNT>;

struct NameFieldKey {
    const char* key;         // [TAG] key holding the element tag; also the stem of its trim keys
    const char* defaultTag;  // empty: no element
    const char* format;      // non-null: formatted ("%03s") instead of trimmed
};
extern const NameFieldKey g_nameFields[NAME_FIELD_COUNT];

// Both counts select characters from their side; together they strip both ends.
std::string CutText(const std::string& text, const std::string& left, const std::string& right);

// A tag written as hexadecimal text, "0x" accepted; 0 (no element) for anything else.
uint32_t TagFromText(const std::string& text);

// The "Filename" rule: field values joined by "_", ".dcm" after the last; empty rule, empty name.
std::string ComposeFileName(const NameFieldValues& values, const std::string& rule);
// The "ExamID" rule, appended to subfolder: values joined by "_", no separator before the first
// non-empty one nor twice in a row.
void ComposeSubfolder(const NameFieldValues& values, const std::string& rule, std::string& subfolder);

// One step of "overwrite" renumbering on a file name: the four characters before its last seven
// are read as a number (leading digits only, 0 when none) and replaced by that number plus one,
// at least four digits wide.
std::string RenumberFileName(const std::string& name);

class LDicomDS;

// Reads the [TAG] and [NameRule] keys of iniPath (at every call) and names the data set: returns
// the file name and appends the subfolder. Both come out as safe path components. A data set
// that did not load names everything from empty fields.
std::string MakeFileName(const std::string& iniPath, LDicomDS& ds, std::string& subfolder);
