#pragma once

#include <string>

// The send thread's copy of the current request's path; the destination loop sends it again to
// each further archive. Touched by the send thread only.
extern std::string g_strSendPath;
