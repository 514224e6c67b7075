/*
 * Wipes secret text wherever it is given up: moving cleanses what the source still holds, and
 * assignment and destruction cleanse the old bytes.
 */
#include "tk/prompter.hpp"

#include <openssl/crypto.h>

namespace kelvio::tk {

Secret::Secret(Secret&& o) noexcept : s_(std::move(o.s_)) { o.wipe(); }

Secret& Secret::operator=(Secret&& o) noexcept {
    if (this != &o) {
        wipe();
        s_ = std::move(o.s_);
        o.wipe();
    }
    return *this;
}

Secret::~Secret() { wipe(); }

void Secret::wipe() noexcept {
    if (!s_.empty()) OPENSSL_cleanse(s_.data(), s_.size());
    s_.clear();
}

}  // namespace kelvio::tk
