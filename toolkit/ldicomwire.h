#pragma once

// The engine's own wire decoding for code outside the toolkit that meets DICOM on the wire: the
// PDUs that OnReceive hands over, and C-STORE data sets taken raw through a data sink.

#include "toolkit/ul/dimse.h" // ul::Command, ul::DecodeCommand, the command field values
#include "toolkit/ul/datasink.h" // DicomDataSink
#include "toolkit/ul/pdu.h"   // ul::Pdv, ul::DecodePData, the PDU header and byte order
