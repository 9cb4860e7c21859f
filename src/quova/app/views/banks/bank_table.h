// The table of one bank in the Banks window: its header with name, product and state, the output mode, the
// captions that explain it, one row per MIDI channel with the part, score channel, output, instrument label and
// status, the pickers of a row's channel, output and part, and the bank's actions. Every change is a wiring op
// planned at once; the table never edits a rack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gui/ui.h"
#include "quova/app/views/banks/banks_ui.h"

namespace quova_app_views_banks {

enum class RowStatus : std::uint8_t { Clash, Faulted, Frozen, Rerouting, Reserved, Parked, Playing, Free };

/// One MIDI channel of the bank.
struct TableRow {
    /// Members on this channel: part index and the part's name (else its voice key).
    std::vector<std::pair<std::size_t, std::string>> members;
    std::optional<std::string> reserved;  // the voice key of a reserved channel
    std::optional<std::string> label;
    std::uint32_t output_bus = 0;
    std::optional<std::string> output_label;  // none for the downmix of all buses or an empty row
    std::optional<std::uint8_t> score_channel;
    RowStatus status = RowStatus::Free;
    std::uint8_t channel = 1;  // 1 to 16
};

/// What is known about the bank this frame.
struct BankFacts {
    bool faulted = false;
    bool frozen = false;
    bool rerouting = false;
    bool parked = false;
};

[[nodiscard]] std::vector<TableRow> table_rows(const quova_app_racks::InstrumentRack& rack,
                                               const std::vector<quova_app_catalog::InstrumentInfo>& catalog,
                                               const BankFacts& facts, const quova_app_shell::ShellState& shell);

/// Where a part plays now: "{product} (dedicated)", "{bank} · Ch {}", "GM · Ch {}" or "GM".
[[nodiscard]] std::string current_wiring(const quova_app_shell::ShellState& shell,
                                         const std::vector<quova_app_catalog::InstrumentInfo>& catalog,
                                         std::size_t part);
/// What a swap of two parts' slots does.
[[nodiscard]] std::string swap_hint(const quova_app_shell::ShellState& shell, std::size_t a, std::size_t b);

/// Some member of the rack plays a frozen part.
[[nodiscard]] bool plays_frozen_part(const quova_app_shell::ShellState& shell,
                                     const quova_app_racks::InstrumentRack& rack);
/// Why the table's wiring controls are disabled: playback first, then a frozen part of a loaded bank.
[[nodiscard]] std::optional<std::string> lock_reason(const quova_app_shell::ShellState& shell,
                                                     const quova_app_racks::InstrumentRack& bank, bool parked);

/// What a text field of the bank views does with its text this frame.
struct FieldOutcome {
    /// The field has focus: the text is kept as the edit in progress.
    bool keep = false;
    /// The field lost focus with a text that differs from the current one, white space aside.
    std::optional<std::string> commit;
};
/// Escape abandons the edit; typing only white space around the current text commits nothing.
[[nodiscard]] FieldOutcome field_outcome(bool focused, bool escape, bool lost_focus, std::string typed,
                                         std::string_view current);

void table_ui(gui::Ui& ui, BanksUi& state, const quova_app_shell::ShellState& shell, const BanksContext& context,
              quova_app_racks::RackId selected, quova_app_shell::InstrumentRequests& requests);

}  // namespace quova_app_views_banks
