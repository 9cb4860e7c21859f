// Grouping several parts into banks: a bank holds sixteen channels, so the chosen parts are split into
// chunks, one bank instance each, previewed before the musician confirms and planned one after another.
// Also the plug-in state budget a bank template must fit and the notice for instances left uncreated.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "quova/app/wiring/bank_slots.h"
#include "quova/app/wiring/wiring_op.h"
#include "quova/app/wiring/wiring_state.h"

namespace quova_app_wiring {

/// A template's saved state alone may take this much ...
inline constexpr std::uint64_t kMaxTemplateStateBytes = 64ull * 1024 * 1024;
/// ... and with everything the session keeps, this much.
inline constexpr std::uint64_t kMaxSessionStateBytes = 96ull * 1024 * 1024;

struct GroupLine {
    std::string part_name;
    std::string chunk_label;
    std::optional<std::string> replaces_dedicated;
    std::uint8_t channel = 1;
    [[nodiscard]] std::string text(Lang lang) const;
};

struct GroupChunk {
    std::string label;
    std::vector<std::uint8_t> channels;  // one per part, in part order
    WiringOp op;
    /// "{label} (Ch a–b)", or "(Ch a)" for one channel.
    [[nodiscard]] std::string range(Lang lang) const;
};

struct GroupPreview {
    std::vector<GroupLine> lines;
    std::vector<GroupChunk> chunks;
    std::vector<std::pair<std::string, std::string>> skipped;  // part name, reason

    [[nodiscard]] std::vector<WiringOp> ops() const;
    [[nodiscard]] std::optional<std::string> split_summary(Lang lang) const;
    [[nodiscard]] std::vector<std::string> replaced_dedicated(Lang lang) const;
};

[[nodiscard]] GroupPreview group_preview(Lang lang, const WiringState& state, const Catalog& catalog,
                                         std::vector<std::size_t> parts, const BankTarget& target);
/// Wanted channels first, in part order, then the lowest free one; none when the parts do not fit.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> group_channels(
    UsedChannels used, std::span<const std::optional<std::uint8_t>> wanted);

/// The plug-in state the session keeps, leaving out the dedicated instruments of the parts a template takes.
[[nodiscard]] std::uint64_t session_state_bytes(const WiringState& state, std::span<const std::size_t> parts);
[[nodiscard]] std::optional<WiringRefusal> template_state_refusal(Lang lang, const WiringState& state,
                                                                  std::span<const std::size_t> parts,
                                                                  std::uint64_t template_bytes);
/// The notice for the ops left in the queue when one op of a group was refused.
[[nodiscard]] std::string abandoned_group_notice(Lang lang, const WiringState& state,
                                                 std::span<const WiringOp> remaining);

}  // namespace quova_app_wiring
