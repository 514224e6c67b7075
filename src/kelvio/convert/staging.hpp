#pragma once
// The output of one conversion, put in place whole or not at all.
//
// A run writes into a hidden staging folder inside the output folder. Only
// when the run succeeds are the entries it wrote (the job folder, or whatever
// a plug-in post wrote) moved over the entries of the same names, each by an
// atomic exchange where the file system has one; a failed run, or a failed
// move, leaves every earlier entry of the output folder as it was. Staging
// folders of runs that were killed are removed by the next run into the same
// folder.
#include <filesystem>
#include <string>
#include <vector>

namespace kelvio {

// Staging folders are named this followed by random letters.
inline constexpr std::string_view STAGING_PREFIX = ".kelvio-run-";

class StagedOutput {
public:
    // Creates the output folder when it is missing and a fresh staging folder
    // in it, held for this run.
    explicit StagedOutput(const std::string& out_dir);
    // Removes the staging folder with whatever it still holds (the earlier
    // entries after a commit, the unfinished output otherwise) and, without a
    // commit, the folders the constructor created when they are empty.
    ~StagedOutput();
    StagedOutput(const StagedOutput&) = delete;
    StagedOutput& operator=(const StagedOutput&) = delete;

    // The folder the post writes under, as text.
    const std::string& dir() const { return staging_text_; }
    // Moves every entry of the staging folder into the output folder; on a
    // failure the entries already moved are put back and the failure passes on.
    void commit();
    // The path that a file written under dir() has after the commit (also
    // every such path inside a message).
    std::string final_path(const std::string& written) const;

private:
    std::string out_text_;
    std::filesystem::path out_;
    std::string name_;
    std::filesystem::path staging_;
    std::string staging_text_;
    std::vector<std::filesystem::path> created_;  // missing folders made, outermost first
    int lock_fd_ = -1;
    bool committed_ = false;
};

}  // namespace kelvio
