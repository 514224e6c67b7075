// libFuzzer target: the machine parameter file reader. Reading never fails on
// content; every parameter's number is finite or a MathError, and the
// parameters read as a tool block build a finite tool.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "kelvio/base/errors.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/machine/machine.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kelvio;
    const auto path = fuzz::put_file("fuzz.mcf", fuzz::bytes_of(data, size));
    const Machine m = load_machine(utf8_of(path));
    (void)m.ident();
    try {
        FUZZ_CHECK(std::isfinite(m.dist_pre()) && std::isfinite(m.dist_post()) && std::isfinite(m.pp_var(0)));
    } catch (const MathError&) {
    }
    for (const auto& [key, value] : m.params) {
        FUZZ_CHECK(m.s(key) == value);
        try {
            FUZZ_CHECK(std::isfinite(m.f(key, 1.0)));
        } catch (const MathError&) {
        }
    }
    try {
        const Tool t = tool_from_values(m.params);
        FUZZ_CHECK(std::isfinite(t.diameter) && std::isfinite(t.sec_dist) && std::isfinite(t.a_max));
        (void)t.depth_rejection(5.0, true, true);
    } catch (const MathError&) {
    }
    return 0;
}
