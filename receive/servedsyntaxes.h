#pragma once

#include <string>

// What this station serves to a device that associates with it, by the abstract syntax of a
// proposed presentation context. A context of any other service (query/retrieve, worklists,
// MPPS, print, ...) is answered "abstract syntax not supported".
enum class StationService {
    None,
    Verification,
    Storage,
    StorageCommitment,  // the reports an archive sends back
};

// The one table of served abstract syntaxes (servedsyntaxes.cpp): Verification, every storage
// SOP class the UID dictionary knows, and the Storage Commitment Push Model class. A class the
// dictionary does not know is a private one, taken for storage as a device's own classes are.
StationService ServiceOf(const std::string& strAbstract);
