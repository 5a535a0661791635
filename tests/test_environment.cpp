// Builds the engine's tables once before any test runs.

#include <gtest/gtest.h>

#include "board/initialize.h"

namespace {

class TablesEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { InitializeTables(); }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new TablesEnvironment);

} // namespace
