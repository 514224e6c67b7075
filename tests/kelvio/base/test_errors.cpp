#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>
#include <string>

#include "kelvio/base/errors.hpp"

using namespace kelvio;

// A failure's text for a message: its own for every std::exception, the
// caller's word for anything else.
TEST(FailureMessage, OwnTextOrTheCallersWordForTheUnknown) {
    const auto of = [](auto thrown) {
        try {
            throw thrown;
        } catch (...) {
            return std::current_exception();
        }
    };
    EXPECT_EQ(failure_message(of(NotFound("Dosya yok: a.jbx"))), "Dosya yok: a.jbx");
    EXPECT_EQ(failure_message(of(std::logic_error("logic"))), "logic");
    EXPECT_EQ(failure_message(of(42)), "bilinmeyen hata");
    EXPECT_EQ(failure_message(of(42), "Bilinmeyen hata"), "Bilinmeyen hata");
    EXPECT_EQ(failure_message(of(std::runtime_error("")), "Bilinmeyen hata"), "");
}
