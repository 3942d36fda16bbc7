#pragma once

// The TLS settings of the toolkit's interface; they live with the upper layer that uses them.
#include "toolkit/ul/tlssettings.h"
