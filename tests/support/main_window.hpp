#pragma once
// A scratch folder and settings file for the main window's GUI suites.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "app/main/main.hpp"
#include "tk/fakes.hpp"

namespace kelvio::testing {

// Each test gets its own folder with the window's settings file in it; the
// settings file name is put back and the folder removed afterwards.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // A parameterised test's names hold '/': one folder, not a path.
        std::string name = std::string(info->test_suite_name()) + "-" + std::to_string(::getpid()) + "-" + info->name();
        std::replace(name.begin(), name.end(), '/', '_');
        dir = std::filesystem::temp_directory_path() / ("kelvio-" + name);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        saved = app::CFG_FILE;
        app::CFG_FILE = dir / "settings.json";
    }
    void TearDown() override {
        app::CFG_FILE = saved;
        std::filesystem::remove_all(dir);
    }
    std::filesystem::path dir, saved;
    tk::FakePrompter prompter;
};

}  // namespace kelvio::testing
