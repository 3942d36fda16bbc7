#pragma once

#include <functional>
#include <string>

class LDicomAssociate;

// Adds one event-tree entry under parent and returns the new entry's id.
using AddLogEntry = std::function<int(const std::string& text, int parent)>;

// Writes the contents of an associate request or accept under parent, entry by entry.
void DumpAssociate(const LDicomAssociate& associate, int parent, const AddLogEntry& add);

// "name (uid)" with the dictionary's name, empty when the dictionary does not know the UID.
std::string UidWithName(const std::string& uid);
