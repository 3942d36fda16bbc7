#pragma once

// Association control (PS3.8 7.1, PS3.7 D.3): what this side puts in its A-ASSOCIATE-RQ and
// -AC, and what it accepts in the peer's A-ASSOCIATE-AC.

#include "toolkit/ul/associate.h"
#include "toolkit/ul/pdu.h"

#include <cstdint>

namespace ul {

// The request that goes out for the caller's: checked (1 to 128 contexts, odd ids, each with an
// abstract syntax and a transfer syntax) and given the default maximum length when it has none.
// Returns 0 or NET_ERROR_PARAMETER.
int MakeRequest(const LDicomAssociate& caller, LDicomAssociate& request);

// The accept that answers the peer's request with the caller's choices: one answer per proposed
// context in the order proposed, a context the caller did not answer rejected by the provider,
// and a transfer syntax the peer did not propose for its context refused.
LDicomAssociate MakeAccept(const LDicomAssociate& request, const LDicomAssociate& choices);

// Completes the peer's A-ASSOCIATE-AC from our request: the accept names contexts by id only,
// so their abstract syntaxes are those we proposed, and a context it does not answer counts as
// rejected. Returns 0, or the A-ABORT reason for an accept that answers a context we never
// proposed or accepts a transfer syntax we did not propose for it.
uint8_t CompleteAccept(const LDicomAssociate& request, AssociatePdu& accept);

} // namespace ul
