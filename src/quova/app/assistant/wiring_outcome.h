// How a wiring proposal reads once it is planned, and what became of it: one line per proposed change as the
// model and the confirm card show it, the effects between two part maps, and the outcome of applying, refusing
// or rejecting a proposal as a transcript line and a note for the model's next request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quova/app/assistant/wiring_proposal.h"
#include "quova/app/racks/part_map/part_map.h"

namespace quova_app_assistant {

/// The bank a change concerns; number 0 when it is not known.
struct BankLabel {
    std::string product;
    std::optional<std::string> label;
    std::uint16_t number = 0;
    bool new_bank = false;
    friend bool operator==(const BankLabel&, const BankLabel&) = default;
};

/// One planned line of a proposal.
struct ProposedChange {
    std::string voice_key;
    std::string part_name;
    BankLabel bank;
    std::optional<std::string> replaces;  // the dedicated plug-in the change discards
    ProposedAction action;
    std::optional<std::uint8_t> channel_after;
    std::optional<std::uint8_t> channel_before;
    bool parked = false;      // leaving emptied the bank, which is parked with its state
    bool from_edits = false;  // the part is only in the turn's edited source

    [[nodiscard]] std::string line_in(Lang lang) const;
    friend bool operator==(const ProposedChange&, const ProposedChange&) = default;
};

/// What a turn leaves for the musician to accept or reject.
struct WiringProposal {
    std::vector<ProposedChange> changes;  // 1 to 8
    std::string quoted_request;
    WiringStamp stamp;  // the wiring as it was when the request was sent
    /// The same turn changed the score; the proposal applies only once those edits are in.
    bool waits_for_edits = false;
    /// Accepting it failed because the wiring changed since.
    bool invalidated = false;
    friend bool operator==(const WiringProposal&, const WiringProposal&) = default;
};

/// "{label} (Bank {n})" with a label that is not blank, else "Bank {n}".
[[nodiscard]] std::string bank_text_in(Lang lang, std::uint16_t number, const std::optional<std::string>& label);
/// "Ch {n}", or "Ch –" without a channel.
[[nodiscard]] std::string channel_text_in(Lang lang, std::optional<std::uint8_t> channel);

namespace sound_label {
struct GeneralMidi {
    friend bool operator==(const GeneralMidi&, const GeneralMidi&) = default;
};
struct Instrument {
    std::string name;
    friend bool operator==(const Instrument&, const Instrument&) = default;
};
struct Bank {
    std::string product;
    std::optional<std::string> label;
    std::uint16_t number = 0;
    friend bool operator==(const Bank&, const Bank&) = default;
};
}  // namespace sound_label
using SoundLabel = std::variant<sound_label::GeneralMidi, sound_label::Instrument, sound_label::Bank>;

/// What plays a part, and on which channel.
struct RouteLabel {
    SoundLabel sound;
    std::optional<std::uint8_t> channel;

    [[nodiscard]] static RouteLabel of(const quova_app_racks_part_map::PartRoute& route);
    /// "GM · Ch 3", "{instrument} · Ch 3", "Bank 2 · {product} · Ch 3".
    [[nodiscard]] std::string text_in(Lang lang) const;
    friend bool operator==(const RouteLabel&, const RouteLabel&) = default;
};

namespace effect {
struct Added {
    std::string part;
    RouteLabel route;
    friend bool operator==(const Added&, const Added&) = default;
};
/// What became of a removed part's sound.
namespace fate {
struct Plain {
    RouteLabel route;
    friend bool operator==(const Plain&, const Plain&) = default;
};
struct ChannelFree {
    std::optional<std::string> label;
    std::uint16_t number = 0;
    std::uint8_t channel = 0;
    friend bool operator==(const ChannelFree&, const ChannelFree&) = default;
};
struct ChannelKept {
    std::optional<std::string> label;
    std::uint16_t number = 0;
    std::uint8_t channel = 0;
    friend bool operator==(const ChannelKept&, const ChannelKept&) = default;
};
struct BankParked {
    std::string product;
    std::optional<std::string> label;
    std::uint16_t number = 0;
    friend bool operator==(const BankParked&, const BankParked&) = default;
};
struct InstrumentParked {
    std::string name;
    friend bool operator==(const InstrumentParked&, const InstrumentParked&) = default;
};
}  // namespace fate
using RemovedFate =
    std::variant<fate::Plain, fate::ChannelFree, fate::ChannelKept, fate::BankParked, fate::InstrumentParked>;
struct Removed {
    std::string part;
    RemovedFate fate;
    friend bool operator==(const Removed&, const Removed&) = default;
};
struct Changed {
    std::string part;
    RouteLabel before;
    RouteLabel after;
    friend bool operator==(const Changed&, const Changed&) = default;
};
/// The effects left out of a long list.
struct More {
    std::size_t count = 0;
    friend bool operator==(const More&, const More&) = default;
};
}  // namespace effect

struct WiringEffect {
    std::variant<effect::Added, effect::Removed, effect::Changed, effect::More> kind;

    [[nodiscard]] std::string text_in(Lang lang) const;
    friend bool operator==(const WiringEffect&, const WiringEffect&) = default;
};

/// A list shows at most this many effects, the last standing for the rest when there are more.
inline constexpr std::size_t kMaxShownEffects = 12;

/// What changed for the parts with a voice key between two part maps: parts added, removed (and what became of
/// their sound) and parts whose sound or channel changed.
[[nodiscard]] std::vector<WiringEffect> wiring_effects(const quova_app_racks_part_map::PartMap& before,
                                                       const quova_app_racks_part_map::PartMap& after);

namespace outcome_kind {
/// The turn's score edits were applied and the parts came out wired like this.
struct AfterEdits {
    std::vector<WiringEffect> effects;
    friend bool operator==(const AfterEdits&, const AfterEdits&) = default;
};
struct Applied {
    std::vector<WiringEffect> effects;
    friend bool operator==(const Applied&, const Applied&) = default;
};
struct NotApplied {
    std::string model_text;  // English
    std::string user_text;   // the UI language
    friend bool operator==(const NotApplied&, const NotApplied&) = default;
};
struct Incomplete {
    std::vector<WiringEffect> effects;
    std::optional<std::string> refusal;
    std::size_t done = 0;
    std::size_t total = 0;
    friend bool operator==(const Incomplete&, const Incomplete&) = default;
};
struct Rejected {
    friend bool operator==(const Rejected&, const Rejected&) = default;
};
}  // namespace outcome_kind

struct WiringOutcome {
    std::variant<outcome_kind::AfterEdits, outcome_kind::Applied, outcome_kind::NotApplied, outcome_kind::Incomplete,
                 outcome_kind::Rejected>
        kind;

    /// Some changes were applied; when none was and nothing changed, it is a refusal instead.
    [[nodiscard]] static WiringOutcome incomplete(std::vector<WiringEffect> effects, std::size_t done,
                                                  std::size_t total, std::optional<std::string> refusal);
    [[nodiscard]] static WiringOutcome not_applied(const ProposalError& error, Lang lang);
    /// The effects' texts, one a line.
    [[nodiscard]] static std::string lines_in(const std::vector<WiringEffect>& effects, Lang lang);

    /// The note the model reads in its next request, in English.
    [[nodiscard]] std::string model_note() const;
    /// The transcript's line.
    [[nodiscard]] std::string display_text_in(Lang lang) const;
    friend bool operator==(const WiringOutcome&, const WiringOutcome&) = default;
};

}  // namespace quova_app_assistant
