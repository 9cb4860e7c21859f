// How every part of the open document is routed (which sound plays it, on which channel and output, and what
// is wrong with its wiring) and a summary of every shared rack and bank, parked banks included; the Instruments
// dialog shows it and the assistant receives it as compact JSON within a byte budget.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "quova/app/catalog/instrument_info.h"
#include "quova/app/racks/instrument_rack.h"
#include "quova/app/support/i18n.h"

namespace quova_app_racks_part_map {

using quova_app_catalog::InstrumentInfo;
using quova_app_racks::InstrumentRack;

/// The byte budget of the assistant's picture of the routing.
inline constexpr std::size_t kAssistantPartMapBudget = 6144;
/// Names in the JSON keep at most this many characters.
inline constexpr std::size_t kMaxPartMapNameChars = 64;

namespace sound {
struct GeneralMidi {
    friend bool operator==(const GeneralMidi&, const GeneralMidi&) = default;
};
struct Dedicated {
    std::string product;
    std::string format;  // "VST3" or "AUv2"
    friend bool operator==(const Dedicated&, const Dedicated&) = default;
};
/// A shared rack; number 0 and no name for one without bank data.
struct Bank {
    std::uint16_t number = 0;
    std::optional<std::string> name;
    std::string product;
    friend bool operator==(const Bank&, const Bank&) = default;
};
}  // namespace sound
using PartSound = std::variant<sound::GeneralMidi, sound::Dedicated, sound::Bank>;

namespace issue {
/// Another member of the same rack is wired to the same event bus and channel.
struct Clash {
    std::string with;
    friend bool operator==(const Clash&, const Clash&) = default;
};
/// The score's channel and the wired channel differ (both from 1).
struct Mismatch {
    std::uint8_t score = 0;
    std::uint8_t wired = 0;
    friend bool operator==(const Mismatch&, const Mismatch&) = default;
};
struct Frozen {
    friend bool operator==(const Frozen&, const Frozen&) = default;
};
struct Faulted {
    friend bool operator==(const Faulted&, const Faulted&) = default;
};
struct Rerouting {
    friend bool operator==(const Rerouting&, const Rerouting&) = default;
};
}  // namespace issue
using RouteIssue = std::variant<issue::Clash, issue::Mismatch, issue::Frozen, issue::Faulted, issue::Rerouting>;

struct PartRoute {
    std::optional<std::string> voice_key;
    std::string name;
    std::optional<std::uint8_t> score_channel;  // 1 to 16
    std::optional<std::string> score_program;
    PartSound sound;
    std::optional<std::uint8_t> wired_channel;  // from 1
    std::optional<std::string> output;
    std::optional<std::uint32_t> port;  // the member route's event bus
    std::vector<RouteIssue> issues;
    friend bool operator==(const PartRoute&, const PartRoute&) = default;
};

struct BankSummary {
    std::uint16_t number = 0;  // 0 for a shared rack without bank data
    std::optional<std::string> name;
    std::string product;
    std::uint8_t used = 0;  // distinct channels in use
    std::uint8_t capacity = 16;
    std::string admission;  // "curated", "override" or "grandfathered"
    std::vector<std::string> unplaced;
    bool parked = false;
    bool rerouting = false;
    bool shared_output = false;
    friend bool operator==(const BankSummary&, const BankSummary&) = default;
};

/// One part row of the document as the map reads it.
struct PartRow {
    std::string name;
    std::optional<std::string> voice_key;
    std::optional<std::uint8_t> score_channel;  // 1 to 16
    std::optional<std::string> score_program;
    bool frozen = false;
};

/// What the map is projected from.
struct PartMapSource {
    std::span<const PartRow> parts;
    std::span<const InstrumentRack> racks;
    std::span<const InstrumentRack> parked;
    std::span<const std::uint8_t> routed_part_channels;  // from 1; used only with one entry per part
    std::uint64_t routing_revision = 0;
    std::uint64_t parts_revision = 0;
    quova_app_support::i18n::Lang lang = quova_app_support::i18n::Lang::English;
};

struct PartMap {
    std::vector<PartRoute> parts;
    std::vector<BankSummary> banks;  // by number
    std::uint64_t routing_revision = 0;
    std::uint64_t parts_revision = 0;

    /// Marks the banks with these numbers, and their parts, as being re-routed; parked banks never are.
    void mark_rerouting(std::span<const std::uint16_t> numbers);
    /// The map with every name capped to 64 characters.
    [[nodiscard]] PartMap with_capped_names() const;
    /// The compact JSON: as many parts, then summaries, as fit the budget; over-long when even none fit.
    [[nodiscard]] std::string context_json(std::size_t budget) const;
};

[[nodiscard]] PartMap project(const PartMapSource& source, const std::vector<InstrumentInfo>& instruments);
[[nodiscard]] BankSummary bank_summary(const InstrumentRack& rack, const std::vector<InstrumentInfo>& instruments,
                                       bool parked);
/// The scanned product's name, else an Audio Unit's display name, else the bundle's file stem.
[[nodiscard]] std::string rack_product_name(const InstrumentRack& rack, const std::vector<InstrumentInfo>& instruments);
/// A text of at most 64 characters as it is; a longer one as its first 63 and "…".
[[nodiscard]] std::string cap(std::string_view text);

}  // namespace quova_app_racks_part_map
