/*
 * Checks that the path source_root() returns exists where the tests run.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "kelvio/base/version.hpp"

TEST(Build, SourceRootExists) { EXPECT_TRUE(std::filesystem::exists(kelvio::source_root())); }
