#pragma once
// What every fuzz target shares: the tables built once per process and the check of an invariant.
//
// Each target is an inline entry function in a header of its own, so that the libFuzzer programs
// and the regression test of the unit-test runner feed inputs to the very same code.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "board/initialize.h"
#include "board/position.h"

namespace fuzz {

// A broken invariant. Thrown rather than aborted on: libFuzzer reports the uncaught exception as a
// crash with its input, a unit test reports it as the failure of one test.
inline void Check(bool condition, const std::string& what) {
    if (!condition) throw std::logic_error("fuzz check failed: " + what);
}

inline void SetUp() {
    static const bool built = (InitializeTables(), true);
    (void)built;
}

inline std::string Text(const uint8_t* data, size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

// 64-bit FNV-1a of the input: seeds the choices a target makes, so an input always replays alike.
inline uint64_t Fingerprint(const uint8_t* data, size_t size) {
    uint64_t hash = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 0x100000001B3ull;
    return hash;
}

// xorshift64*: a small generator private to a target.
class Random {
  public:
    explicit Random(uint64_t seed) : state(seed ? seed : 1) {}
    uint64_t Next() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545F4914F6CDD1Dull;
    }
    int Below(int bound) { return int(Next() % uint64_t(bound)); }

  private:
    uint64_t state;
};

} // namespace fuzz
