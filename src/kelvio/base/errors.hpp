#pragma once
// Failure kinds shared by every module. Each carries the Turkish message that
// the user sees; what() never contains a password.
#include <stdexcept>
#include <string>

namespace kelvio {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// A value that is not acceptable (bad number, bad expression, bad file content).
class InvalidValue : public Error {
public:
    using Error::Error;
};

// A value expression that cannot be computed.
class ExprError : public InvalidValue {
public:
    using InvalidValue::InvalidValue;
};

// A DXF drawing that cannot be read.
class DxfError : public InvalidValue {
public:
    using InvalidValue::InvalidValue;
};

// Wrong or missing password, missing authorisation, data protection refused,
// or a file the operating system will not let us touch.
class PermissionDenied : public Error {
public:
    using Error::Error;
};

class NotFound : public Error {
public:
    using Error::Error;
};

class WrongKind : public Error {
public:
    using Error::Error;
};

class MissingKey : public Error {
public:
    using Error::Error;
};

// Square root of a negative, overflow, or a non-finite value where a number is needed.
class MathError : public Error {
public:
    using Error::Error;
};

// Any other failure of the operating system while reading or writing a file.
class IoError : public Error {
public:
    using Error::Error;
};

// Failure of a post-processor; it ends the conversion.
class PostError : public Error {
public:
    using Error::Error;
};

}  // namespace kelvio
