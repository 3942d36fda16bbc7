#pragma once

#include <cstdint>
#include <string>

// Fixed texts of the sending side: what the operator reads in the status line and the event tree.

// Status line for a C-ECHO response with a non-zero status ("" when the status has no text).
std::string EchoStatusText(uint16_t status);

// Whether a C-STORE response status means the archive keeps the image: success or one of the
// warnings that still mean "stored" (coercion, elements discarded, not matching the class).
bool IsStoreStatusStored(uint16_t status);

// "0x0112 no such object instance": a Storage Commitment Failure Reason (-1: none given).
std::string CommitmentFailureText(int reason);
