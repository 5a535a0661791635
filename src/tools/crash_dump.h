#pragma once
// Faults on purpose, to check the crash handler from outside (the hidden "--crash-test <kind>"
// argument): "segv", "bus", "ill", "fpe", "abort", "stack" (a runaway recursion) and "thread" (a
// segmentation fault on a search thread). Each is a genuine fault of its kind, not a sent signal.

#include <string_view>

// Does not return for a known kind; returns 1 for any other text.
int CrashOnPurpose(std::string_view kind);
