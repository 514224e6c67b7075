#pragma once
// The failure a record accessor passes on for a value of the job without a
// finite result (see MathFailures in model.hpp): a MathError whose message
// names the key, so that whoever reports it can add where the record stands.
#include "kelvio/base/errors.hpp"

namespace kelvio {

class ValueMathError : public MathError {
public:
    using MathError::MathError;
};

}  // namespace kelvio
