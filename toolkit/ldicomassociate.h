#pragma once

// The associate of the toolkit's interface; it lives with the upper layer that encodes it.
#include "toolkit/ul/associate.h"
