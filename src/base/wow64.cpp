#include "base/wow64.h"

bool IsWow64() { return false; }

double GetOSMajorVersion() { return 10.0; }
