#pragma once
// The presenters' port to message, question, input and file boxes: Tk boxes
// in the program, a scripted fake in tests. No Tk here.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kelvio/base/secret.hpp"

namespace kelvio::tk {

// Text typed into a masked box; its bytes are wiped when it goes.
using Secret = kelvio::Secret;

enum class MessageKind { Info, Warning, Error };

struct FileType {
    std::string label;                  // "Kelvio post"
    std::vector<std::string> patterns;  // {"*.PP"}
};

class Prompter {
public:
    virtual ~Prompter() = default;
    virtual void message(MessageKind kind, const std::string& title, const std::string& text) = 0;
    virtual bool ask_yes_no(const std::string& title, const std::string& text) = 0;
    // true = yes, false = no, nullopt = cancel
    virtual std::optional<bool> ask_yes_no_cancel(const std::string& title, const std::string& text) = 0;
    virtual bool ask_ok_cancel(const std::string& title, const std::string& text) = 0;
    // nullopt when the box is cancelled.
    virtual std::optional<std::string> ask_string(const std::string& title, const std::string& prompt,
                                                  const std::string& initial = {}) = 0;
    virtual std::optional<Secret> ask_secret(const std::string& title, const std::string& prompt) = 0;
    virtual std::optional<std::filesystem::path> open_file(const std::string& title,
                                                           const std::vector<FileType>& types,
                                                           const std::filesystem::path& initial_dir = {}) = 0;
    virtual std::optional<std::filesystem::path> save_file(const std::string& title,
                                                           const std::vector<FileType>& types,
                                                           const std::filesystem::path& initial_dir = {},
                                                           const std::string& initial_file = {},
                                                           const std::string& default_ext = {}) = 0;
    virtual std::optional<std::filesystem::path> choose_folder(const std::string& title,
                                                               const std::filesystem::path& initial_dir = {}) = 0;

    void info(const std::string& title, const std::string& text) { message(MessageKind::Info, title, text); }
    void warning(const std::string& title, const std::string& text) { message(MessageKind::Warning, title, text); }
    void error(const std::string& title, const std::string& text) { message(MessageKind::Error, title, text); }
};

// The declarations of every box of the port, for the class body of a
// prompter that implements them all: written once, so that no prompter's
// boxes (nor the default arguments a caller of that prompter gets) drift
// from the port's.
#define KELVIO_PROMPTER_BOXES                                                                                    \
    void message(MessageKind kind, const std::string& title, const std::string& text) override;                 \
    bool ask_yes_no(const std::string& title, const std::string& text) override;                                \
    std::optional<bool> ask_yes_no_cancel(const std::string& title, const std::string& text) override;          \
    bool ask_ok_cancel(const std::string& title, const std::string& text) override;                             \
    std::optional<std::string> ask_string(const std::string& title, const std::string& prompt,                  \
                                          const std::string& initial = {}) override;                            \
    std::optional<Secret> ask_secret(const std::string& title, const std::string& prompt) override;             \
    std::optional<std::filesystem::path> open_file(const std::string& title, const std::vector<FileType>& types, \
                                                   const std::filesystem::path& initial_dir = {}) override;     \
    std::optional<std::filesystem::path> save_file(const std::string& title, const std::vector<FileType>& types, \
                                                   const std::filesystem::path& initial_dir = {},               \
                                                   const std::string& initial_file = {},                        \
                                                   const std::string& default_ext = {}) override;               \
    std::optional<std::filesystem::path> choose_folder(const std::string& title,                                \
                                                       const std::filesystem::path& initial_dir = {}) override

}  // namespace kelvio::tk
