#pragma once
// Small helpers shared by the unit tests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <exception>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "kelvio/base/marks.hpp"
#include "kelvio/base/textnum.hpp"

namespace kelvio::test {

// Composed texts read plain, as the command line and the log read them: the
// data and counts they quote carry the marks of the window's translation.
inline std::vector<std::string> plain_texts(const std::vector<std::string>& texts) {
    std::vector<std::string> out;
    for (const auto& t : texts) out.push_back(marks::plain(t));
    return out;
}

// The message of the failure of kind E that fn raises; "wrong kind: ..." for
// any other failure and "no failure" when fn returns.
template <class E>
std::string failure_of(auto&& fn) {
    try {
        fn();
    } catch (const E& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("wrong kind: ") + e.what();
    }
    return "no failure";
}

// An empty scratch folder for the running test, named after the prefix, the
// process and the test, so parallel test runs never share one.
inline std::filesystem::path fresh_test_dir(const std::string& prefix) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        (prefix + "-" + std::to_string(::getpid()) + "-" + (info ? info->name() : "none"));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// A scratch folder with a random name, removed with everything in it when the
// object goes; several may live in one test.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "kelvio-test") {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() /
                (prefix + "-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace kelvio::test
