#pragma once
// Where the tests find the reference Syzygy tables, and a fixture that loads them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tablebases/registry.h"

namespace syzygy_test {

// OSTRAVIK_TEST_DATA, else tests/data in the repository.
inline std::string DataDirectory() {
    const char* env = std::getenv("OSTRAVIK_TEST_DATA");
    return env && *env ? std::string(env) : std::string(OSTRAVIK_SOURCE_DIR) + "/tests/data";
}

inline std::string SyzygyDirectory() { return DataDirectory() + "/syzygy"; }

inline bool HaveTables() { return std::filesystem::exists(SyzygyDirectory() + "/KQvK.rtbw"); }

// Loads the reference tables once for a suite and forgets them afterwards, so that no other test
// sees tablebases it did not ask for.
class LoadedTables : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (HaveTables()) {
            ::testing::internal::CaptureStdout();
            InitTablebases(SyzygyDirectory());
            ::testing::internal::GetCapturedStdout();
        }
    }
    static void TearDownTestSuite() { InitTablebases(""); }
    void SetUp() override {
        if (!HaveTables()) GTEST_SKIP() << "Syzygy tables not found: " << SyzygyDirectory();
    }
};

} // namespace syzygy_test
