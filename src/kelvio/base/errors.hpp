#pragma once
// Failure kinds shared by every module. Each carries the Turkish message that
// the user sees; what() never contains a password.
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "kelvio/base/marks.hpp"

namespace kelvio {

// A message that quotes data marks it (marks.hpp): what() gives the text
// plain, for the command line, the log and files; marked() gives it as
// composed, for a window that shows it in another language.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message)
        : std::runtime_error(marks::plain(message)),
          marked_(marks::has_marks(message) ? std::make_shared<const std::string>(message) : nullptr) {}
    // A message that a window words apart from its plain text: `shown`
    // (marked) names in our own words what `message` names by an internal
    // word that the files, the log and the command line keep.
    Error(const std::string& message, const std::string& shown)
        : std::runtime_error(marks::plain(message)), marked_(std::make_shared<const std::string>(shown)) {}
    std::string marked() const { return marked_ ? *marked_ : std::string(what()); }

private:
    std::shared_ptr<const std::string> marked_;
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

// A failure's own text, for a message that names it: what() of a
// std::exception; something else carries no text and is named `unknown`.
inline std::string failure_message(const std::exception_ptr& e, std::string_view unknown = "bilinmeyen hata") {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return ex.what();
    } catch (...) {
        return std::string(unknown);
    }
}

// A failure's text as its composer marked it, for a window: marked() of our
// failures, what() of any other std::exception.
inline std::string marked_message(const std::exception& e) {
    if (const auto* ours = dynamic_cast<const Error*>(&e)) return ours->marked();
    return e.what();
}
inline std::string marked_failure_message(const std::exception_ptr& e, std::string_view unknown = "bilinmeyen hata") {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return marked_message(ex);
    } catch (...) {
        return std::string(unknown);
    }
}

}  // namespace kelvio
