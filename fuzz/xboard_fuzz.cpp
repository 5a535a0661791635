/*
 * Passes each libFuzzer input to FuzzXBoard and returns its result.
 */
#include "xboard_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::FuzzXBoard(data, size);
}
