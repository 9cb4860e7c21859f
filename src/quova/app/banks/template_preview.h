// What applying a template to the open score would do: which part plays on which channel of the new bank
// (parts are matched by part name, then instrument, then score channel), which channels and chosen parts stay
// unmatched, which parts cannot join and why, and the wiring change an accepted preview becomes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "quova/app/banks/bank_template.h"
#include "quova/app/wiring/wiring_op.h"
#include "quova/app/wiring/wiring_state.h"

namespace quova_app_banks {

using quova_app_wiring::NewBankPlugin;

/// The rule that matched a part to a channel, in the order the rules are tried.
enum class MatchBasis : std::uint8_t { PartName, Instrument, ScoreChannel };

struct TemplateLine {
    std::string slot_name;
    std::string part_name;
    std::optional<std::string> replaces_dedicated;
    std::size_t part = 0;
    MatchBasis matched_by = MatchBasis::PartName;
    std::uint8_t channel = 1;
    friend bool operator==(const TemplateLine&, const TemplateLine&) = default;
};

struct TemplatePreview {
    std::string template_id;
    std::string bank_label;
    std::string plugin_name;
    std::vector<TemplateLine> lines;
    std::vector<std::pair<std::uint8_t, std::string>> unmatched_slots;
    std::vector<std::string> unmatched_parts;
    std::vector<std::pair<std::string, std::string>> skipped_parts;
    std::vector<quova_app_wiring::TemplateAssignment> assignments;
    std::optional<std::string> blocked;
    std::optional<std::string> state_refusal;
    std::optional<NewBankPlugin> resolved_plugin;
    std::optional<std::string> bank_name;
    bool shared_output = false;

    /// The change to apply while the shell's counters still equal these; none when the preview cannot apply.
    [[nodiscard]] std::optional<quova_app_wiring::WiringChangeSet> change_set_at(
        std::uint64_t wiring_revision, std::uint64_t parts_revision,
        std::optional<quova_app_racks::SharedPluginState> state) const;
    /// "{part} · {product}" for each line that replaces a dedicated instrument.
    [[nodiscard]] std::vector<std::string> replaced_dedicated(Lang lang) const;
};

[[nodiscard]] TemplatePreview preview(Lang lang, const quova_app_wiring::WiringState& state,
                                      const quova_app_wiring::Catalog& catalog,
                                      const std::variant<NewBankPlugin, std::string>& resolved,
                                      const BankTemplate& bank_template,
                                      const std::optional<std::vector<std::size_t>>& chosen);

/// Words compared without case, accents or extra white space; an empty name matches nothing.
[[nodiscard]] bool same_name(std::string_view a, std::string_view b);
/// A lower-case accented Latin letter as its plain letter; any other character as it is.
[[nodiscard]] char32_t fold_accent(char32_t c);

}  // namespace quova_app_banks
