// The desktop's open and save dialogs, behind an interface so that the application also runs inside a test. A
// dialog is modal: the call returns when the musician has chosen or cancelled.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace platform {

/// One entry of a dialog's file-type list: its name and the extensions it shows, without dots.
struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
};

struct DialogError {
    /// Why no dialog could be shown, as a full sentence.
    std::string text;
    [[nodiscard]] const std::string& message() const { return text; }
};

class FileDialogs {
  public:
    virtual ~FileDialogs() = default;
    /// The file chosen to open; none when the musician cancelled.
    virtual base::Result<std::optional<std::filesystem::path>, DialogError> open_file(
        const std::vector<FileFilter>& filters) = 0;
    /// The files chosen to open together, in the dialog's order; empty when the musician cancelled. A desktop
    /// whose dialog picks one file at a time answers with that one.
    virtual base::Result<std::vector<std::filesystem::path>, DialogError> open_files(
        const std::vector<FileFilter>& filters) {
        auto chosen = TRY(open_file(filters));
        return chosen ? std::vector<std::filesystem::path>{std::move(*chosen)} : std::vector<std::filesystem::path>{};
    }
    /// The file chosen to write, `proposed_name` offered first; replacing a file that exists is confirmed in the
    /// dialog. None when the musician cancelled.
    virtual base::Result<std::optional<std::filesystem::path>, DialogError> save_file(
        const std::vector<FileFilter>& filters, const std::string& proposed_name) = 0;
    /// Asks whether an existing file may be replaced: true only when the musician agreed.
    virtual base::Result<bool, DialogError> confirm_replace(const std::filesystem::path& path) = 0;
    /// Asks once whether several existing files may be replaced together: true only when the musician agreed. A
    /// desktop without such a question asks about each file in turn.
    virtual base::Result<bool, DialogError> confirm_replace_files(const std::vector<std::filesystem::path>& paths) {
        for (const auto& path : paths) {
            if (!TRY(confirm_replace(path))) {
                return false;
            }
        }
        return true;
    }
};

/// The dialogs of this desktop: zenity, started with an argument list (never through a shell).
[[nodiscard]] std::unique_ptr<FileDialogs> zenity_file_dialogs();

}  // namespace platform
