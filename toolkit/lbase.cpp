#include "toolkit/lbase.h"

int LBase::LoadLibraries(unsigned) { return 0; }
int LBase::UnloadLibraries(unsigned) { return 0; }
void LBase::SetErrorListDepth(int) {}
