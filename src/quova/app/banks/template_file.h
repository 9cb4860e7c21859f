// The text of bank-templates.json: strict reading (a key given twice or a value of the wrong type or range
// makes the whole file unreadable; missing keys take their defaults) and the indented form it is written in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "quova/app/banks/bank_template.h"

namespace quova_app_banks {

/// The version this build writes; 0 and 1 read as current.
inline constexpr std::uint32_t kTemplateFileVersion = 1;

struct TemplateFile {
    std::uint32_t version = 0;
    std::vector<BankTemplate> templates;
};

/// The JSON reader's error text, naming line and column on failure.
[[nodiscard]] base::Result<TemplateFile, std::string> parse_template_file(std::string_view text);
/// Version 1 and the templates; fails with the reason when a plug-in path is not UTF-8.
[[nodiscard]] base::Result<std::string, std::string> write_template_file(const std::vector<BankTemplate>& templates);

}  // namespace quova_app_banks
