#pragma once
// Operating-system queries. The program only needs to know that the system is
// new enough and whether it runs as a 32-bit process on a 64-bit system; on
// every supported Linux the answers are fixed.

// False: the program is always built for the machine it runs on.
bool IsWow64();
// 10.0: every supported system is at least as new as the program requires.
double GetOSMajorVersion();
