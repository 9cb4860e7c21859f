// File dialogs for the frame tests that save: every save goes to one path, an existing file there is replaced, and
// nothing is opened.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_dialogs.h"

namespace quova_app_frame {

class SaveTo final : public platform::FileDialogs {
  public:
    explicit SaveTo(std::filesystem::path path) : path_(std::move(path)) {}
    base::Result<std::optional<std::filesystem::path>, platform::DialogError> open_file(
        const std::vector<platform::FileFilter>&) override {
        return std::optional<std::filesystem::path>{};
    }
    base::Result<std::optional<std::filesystem::path>, platform::DialogError> save_file(
        const std::vector<platform::FileFilter>&, const std::string&) override {
        return std::optional<std::filesystem::path>(path_);
    }
    base::Result<bool, platform::DialogError> confirm_replace(const std::filesystem::path&) override { return true; }

  private:
    std::filesystem::path path_;
};

}  // namespace quova_app_frame
