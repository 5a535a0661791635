#pragma once
// The monotonic clock of the engine.

#include <cstdint>

// Milliseconds since an arbitrary fixed point; never goes backwards. Only differences are meaningful.
int64_t NowMilliseconds();
