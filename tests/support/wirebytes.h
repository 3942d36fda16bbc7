#pragma once

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <cstdint>
#include <string>
#include <vector>

class DcmDataset;

// A data set's bytes as a peer puts them on the wire after the command (no meta information),
// in the transfer syntax; empty when it cannot be represented in it.
std::vector<uint8_t> DataSetBytes(DcmDataset& ds, E_TransferSyntax ts);
// The same for the data set of a file, in explicit VR little endian; empty when unreadable.
std::vector<uint8_t> FileDataSetBytes(const std::string& strPath);
