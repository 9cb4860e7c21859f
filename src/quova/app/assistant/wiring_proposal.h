// What the model may ask of the wiring: the propose_wiring tool's definition and arguments, the gate that lets a
// call through only when the user's own message asked for a bank, channel or output change, finding the part a
// call names, the refusals worded for the model and for the musician, and the stamp that tells later whether the
// wiring moved since the request was sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "quova/app/catalog/instrument_info.h"
#include "quova/app/racks/part_map/part_map.h"
#include "quova/app/support/i18n.h"
#include "quova/app/wiring/wiring_op.h"
#include "quova/llm/tools/records.h"

namespace quova_app_assistant {

using quova_app_support::i18n::Lang;

/// One proposal (one confirm card) holds at most this many changes.
inline constexpr std::size_t kMaxProposalChanges = 8;

inline constexpr std::string_view kProposeWiringTool = "propose_wiring";
/// Every refused call begins so; the model is told nothing was proposed.
inline constexpr std::string_view kRefusedPrefix = "refused, nothing proposed: ";

namespace proposed {
/// Join an existing bank, on the channel given or one the planner picks.
struct AssignBank {
    std::uint16_t bank = 0;  // 1 to 65535
    std::optional<std::uint8_t> channel;
    friend bool operator==(const AssignBank&, const AssignBank&) = default;
};
/// Move a bank member to another channel of its bank.
struct SetChannel {
    std::uint8_t channel = 1;
    friend bool operator==(const SetChannel&, const SetChannel&) = default;
};
/// Leave the bank and play General MIDI.
struct RemoveFromBank {
    friend bool operator==(const RemoveFromBank&, const RemoveFromBank&) = default;
};
/// Start a bank on a bank-capable plug-in.
struct NewBank {
    std::string product;  // trimmed, never empty
    std::optional<std::uint8_t> channel;
    friend bool operator==(const NewBank&, const NewBank&) = default;
};
}  // namespace proposed

struct ProposalError;

struct ProposedAction {
    std::variant<proposed::AssignBank, proposed::SetChannel, proposed::RemoveFromBank, proposed::NewBank> kind;

    /// The tool's arguments read strictly: a bad channel is refused before the action is looked at.
    [[nodiscard]] static base::Result<ProposedAction, ProposalError> from_args(const base::JsonValue& args);
    /// "assign_bank", "set_channel", "remove_from_bank" or "new_bank".
    [[nodiscard]] std::string_view text() const;
    friend bool operator==(const ProposedAction&, const ProposedAction&) = default;
};

/// Why a wiring line was not proposed or a proposal cannot be applied.
struct ProposalError {
    enum class Kind : std::uint8_t {
        Refused,         // the bank planner's own refusal
        BadArgument,     // English text for the model
        UnknownPart,     // `text` the argument, `names` the known parts
        NotInBank,       // `text` the part's name
        BankParked,      // `bank`
        UnknownProduct,  // `text` the request, `names` the products
        NoBankProducts,
        TooManyChanges,
        PartNotInScore,  // `text` the part
        WiringChanged,   // `text` the part's name when a re-plan came out differently
        WaitingForEdits,
        NotAsked,
    };
    Kind kind = Kind::BadArgument;
    quova_app_wiring::WiringRefusal refusal;
    std::string text;
    std::vector<std::string> names;
    std::uint16_t bank = 0;

    [[nodiscard]] static ProposalError refused(quova_app_wiring::WiringRefusal refusal);
    [[nodiscard]] static ProposalError bad_argument(std::string_view text);
    [[nodiscard]] static ProposalError of(Kind kind, std::string text = {});

    /// English, or the UI language; the arguments' and the gate's texts are for the model and stay English.
    [[nodiscard]] std::string message_in(Lang lang) const;
    friend bool operator==(const ProposalError&, const ProposalError&) = default;
};

/// The tool as the model is offered it.
[[nodiscard]] quova_llm::tools::ToolDef wiring_tool_def();

/// Letters and digits of ASCII only, lower-cased: how plug-in and product names are compared.
[[nodiscard]] std::string normalized(std::string_view text);

/// Whether the user's message asks for a wiring change: a word about banks, channels, outputs or wiring (in
/// English or Spanish), or the name of an installed instrument.
[[nodiscard]] bool asks_for_wiring(std::string_view message,
                                   std::span<const quova_app_catalog::InstrumentInfo> instruments);

/// A part the model may name: its voice key and its display name.
struct PartCandidate {
    std::string_view voice_key;
    std::string_view name;
};

/// The trimmed `part` argument; refused when it is missing or blank.
[[nodiscard]] base::Result<std::string, ProposalError> part_argument(const base::JsonValue& args);
/// The argument without a leading "V:".
[[nodiscard]] std::string_view part_query(std::string_view argument);
/// The first candidate the query names, trying in turn: the whole voice key, its first word, any of its words,
/// the display name ignoring case. An empty query names none.
[[nodiscard]] std::optional<std::size_t> find_part(std::span<const PartCandidate> candidates, std::string_view query);
/// The refusal for a part no candidate matched, listing the parts with a voice key as V:key "name".
[[nodiscard]] ProposalError unknown_part(std::string_view argument,
                                         std::span<const quova_app_racks_part_map::PartRow> parts);

/// The user's message on one line, white space collapsed, at most 140 characters with "…".
[[nodiscard]] std::string quote_request(std::string_view message);

/// The wiring as a proposal was made against: the shell's wiring revision and a hash of the part rows' voice keys
/// and score channels, so that adding, removing or re-keying a part also shows.
struct WiringStamp {
    std::uint64_t wiring_revision = 0;
    std::uint64_t parts_hash = 0;

    [[nodiscard]] static WiringStamp of(std::uint64_t wiring_revision,
                                        std::span<const quova_app_racks_part_map::PartRow> parts);
    friend bool operator==(const WiringStamp&, const WiringStamp&) = default;
};

}  // namespace quova_app_assistant
