#pragma once
// The test seams of the file layer, set for one scope: a failed assertion,
// which leaves the test at once, cannot leave one set for the tests after it.
#include <filesystem>
#include <functional>
#include <utility>

#include "kelvio/base/fileio.hpp"

namespace kelvio::test {

// `set` installs the seam's function; an empty function removes it.
template <auto set, class Fn>
class ScopedSeam {
public:
    explicit ScopedSeam(Fn fn) { set(std::move(fn)); }
    ~ScopedSeam() { set(Fn{}); }
    ScopedSeam(const ScopedSeam&) = delete;
    ScopedSeam& operator=(const ScopedSeam&) = delete;
};

// Every durable write first asks the function about its target; a non-zero
// errno value fails that write.
using ScopedWriteFault = ScopedSeam<&set_write_fault, std::function<int(const std::filesystem::path& target)>>;
// Every durable write calls the function with its temporary just before the
// temporary replaces the target.
using ScopedBeforeReplace =
    ScopedSeam<&set_before_replace, std::function<void(const std::filesystem::path& temporary)>>;
// Every durable write calls the function with its temporary as soon as it is made.
using ScopedTemporaryMade =
    ScopedSeam<&set_temporary_made, std::function<void(const std::filesystem::path& temporary)>>;

}  // namespace kelvio::test
