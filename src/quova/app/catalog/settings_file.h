// Writing one of the plug-in settings files: a temporary sibling named with the extension "json.tmp", flushed,
// then renamed over the target, so that a crash leaves either the old file or the new one.
#pragma once

#include <filesystem>
#include <string_view>

namespace quova_app_catalog {

/// Creates missing parent folders first; false at the first step that fails, the previous file left as it was.
bool write_settings_file(const std::filesystem::path& file, std::string_view bytes);

}  // namespace quova_app_catalog
