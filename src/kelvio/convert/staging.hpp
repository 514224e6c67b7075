#pragma once
// The output of one conversion, put in place whole or not at all.
//
// A run writes into a hidden staging folder inside the output folder, as a
// fresh folder: its files go straight in and are made durable together
// before anything moves. Only when the run succeeds are the entries it wrote
// moved over the entries of the same names, each by an atomic exchange where
// the file system has one. The job folder (the one that holds the run's
// first file, the job list) is the run's only in part: the run replaces what
// it wrote there (the job list, and its subprogram folder whole) and keeps
// every other entry. Those entries are carried into the new job folder
// before the exchange (files as hard links, folders made anew), so that a
// run killed at any moment leaves either the earlier output or the new one,
// each with the operator's own files beside it. A failed run, or a failed
// move, leaves every earlier entry of the output folder as it was. Staging
// folders of runs that were killed are removed by the next run into the
// same folder, once an entry of the operator's that a run killed after its
// exchange left in one is back in the job folder. Runs into one output
// folder move their output into place one after the other (the folder is
// held while one does), so that a job folder always holds one run's whole
// output. A symbolic link where the run's job folder, subprogram folder or
// job list goes is refused, never replaced.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kelvio/base/fileio.hpp"

namespace kelvio {

// Staging folders are named this followed by random letters.
inline constexpr std::string_view STAGING_PREFIX = ".kelvio-run-";

class StagedOutput {
public:
    // Creates the output folder when it is missing and a fresh staging folder
    // in it, held for this run; files written under it on this thread from now
    // on go straight in (FreshFolderWrites). `out_dir` is the folder as given:
    // it is turned into the one form of output_folder (nc/output), which
    // every path of the run is composed from. A part of the path that is not
    // a folder, or a folder that cannot be written, fails naming the output
    // folder and the cause.
    explicit StagedOutput(const std::string& out_dir);
    // Removes the staging folder with whatever it still holds (the earlier
    // entries after a commit, the unfinished output otherwise) and, without a
    // commit, the folders the constructor created when they are empty.
    ~StagedOutput();
    StagedOutput(const StagedOutput&) = delete;
    StagedOutput& operator=(const StagedOutput&) = delete;

    // The output folder, as every path of the run and every message names it.
    const std::string& folder() const { return out_text_; }
    // The folder the post writes under, as text.
    const std::string& dir() const { return staging_text_; }
    // Makes the staging folder durable and moves its entries into the output
    // folder. `written` is the post's list of the files it wrote, the job list
    // first: the folder that holds it keeps the entries the run did not write.
    // An entry of the run whose place holds an entry of the other kind (a file
    // where its folder goes, a folder where its file goes) is refused before
    // anything moves, as is a symbolic link in the place of one of the run's
    // entries. On a failure the entries already moved are put back and the
    // failure passes on.
    void commit(const std::vector<std::string>& written);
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
    std::optional<FreshFolderWrites> fresh_;
};

}  // namespace kelvio
