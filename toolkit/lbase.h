#pragma once

// Start and stop of the toolkit: codec registration and library logging.
class LBase {
public:
    static int LoadLibraries(unsigned flags);
    static int UnloadLibraries(unsigned flags);
    static void SetErrorListDepth(int depth);
};
