// The vocabulary of bank wiring: what the user asked for (an op), what it would do (a plan) and why it cannot
// be done (a refusal, always worded without looking at the document again).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quova/app/catalog/instrument_info.h"
#include "quova/app/racks/draft_validation.h"
#include "quova/app/racks/instrument_rack.h"
#include "quova/app/support/i18n.h"

namespace quova_app_wiring {

using quova_app_racks::BankAdmission;
using quova_app_racks::BankOutputMode;
using quova_app_racks::InstrumentRack;
using quova_app_racks::RackId;
using quova_app_support::i18n::Lang;

/// A bank has sixteen MIDI channels, shown and requested as 1 to 16 and stored as 0 to 15.
inline constexpr std::uint8_t kBankChannels = 16;

/// The plug-in of a bank that does not exist yet.
struct NewBankPlugin {
    std::string path;
    std::string uid;  // empty when the plug-in has none
    std::string product;
    BankAdmission admission = BankAdmission::Grandfathered;

    [[nodiscard]] static NewBankPlugin from_info(const quova_app_catalog::InstrumentInfo& row, BankAdmission admission);
    [[nodiscard]] static NewBankPlugin from_rack(const InstrumentRack& rack,
                                                 const std::vector<quova_app_catalog::InstrumentInfo>& catalog);
    friend bool operator==(const NewBankPlugin&, const NewBankPlugin&) = default;
};

struct BankTarget {
    struct Existing {
        RackId bank = 0;
        friend bool operator==(const Existing&, const Existing&) = default;
    };
    struct New {
        NewBankPlugin plugin;
        friend bool operator==(const New&, const New&) = default;
    };
    std::variant<Existing, New> value;
    friend bool operator==(const BankTarget&, const BankTarget&) = default;
};

/// One part of a template placed on a channel of the new bank.
struct TemplateAssignment {
    std::optional<std::string> instrument_label;
    std::optional<std::uint32_t> output_bus;  // none: the template's slot heard the downmix of all outputs
    std::size_t part = 0;
    std::uint8_t channel = 1;  // 1 to 16
    friend bool operator==(const TemplateAssignment&, const TemplateAssignment&) = default;
};

struct TemplateApply {
    std::string template_id;
    NewBankPlugin plugin;
    std::vector<TemplateAssignment> assignments;
    std::optional<std::string> bank_name;
    std::optional<quova_app_racks::SharedPluginState> state;  // none when the template saved none
    bool shared_main_output = false;
};

namespace op {
struct Assign {
    BankTarget bank;
    std::size_t part = 0;
    std::optional<std::uint8_t> channel;
};
struct SetChannel {
    std::size_t part = 0;
    std::uint8_t channel = 1;
};
struct Remove {
    std::size_t part = 0;
};
struct Delete {
    std::size_t part = 0;
};
struct SetOutput {
    std::size_t part = 0;
    std::uint32_t output_bus = 0;
};
struct Swap {
    std::size_t part = 0;
    std::size_t other = 0;
};
struct SetLabel {
    std::string label;
    std::size_t part = 0;
};
struct Group {
    std::vector<std::size_t> parts;
    BankTarget bank;
};
struct Reconnect {
    std::string voice_key;
    RackId bank = 0;
    std::size_t part = 0;
};
struct ForgetReserved {
    std::string voice_key;
    RackId bank = 0;
};
struct Restore {
    RackId bank = 0;
    std::size_t part = 0;
    std::optional<std::uint8_t> channel;
};
struct Rename {
    std::string name;
    RackId bank = 0;
};
struct DeleteBank {
    RackId bank = 0;
};
struct SetOutputMode {
    RackId bank = 0;
    BankOutputMode mode = BankOutputMode::PerPart;
};
struct ApplyTemplate {
    std::shared_ptr<const TemplateApply> apply;
};
}  // namespace op

/// One requested change; the order of the alternatives is the kind number.
using WiringOp = std::variant<op::Assign, op::SetChannel, op::Remove, op::Delete, op::SetOutput, op::Swap, op::SetLabel,
                              op::Group, op::Reconnect, op::ForgetReserved, op::Restore, op::Rename, op::DeleteBank,
                              op::SetOutputMode, op::ApplyTemplate>;

/// Labelling an instrument and renaming a bank change no routing, so they may happen while playback runs.
[[nodiscard]] inline bool allowed_while_playing(const WiringOp& op) {
    return std::holds_alternative<op::SetLabel>(op) || std::holds_alternative<op::Rename>(op);
}

/// What happens to a bank that a part leaves.
enum class BankLeave : std::uint8_t { Stays, Parked, Deleted };

struct WiringPlan {
    quova_app_racks::RackDraftApplyRequest apply;  // the only thing the application applies
    std::string part_name;                         // empty when the op concerns a whole bank
    std::string bank_label;
    std::string product;
    std::vector<std::string> part_names;
    std::optional<std::string> replaces_dedicated;
    std::optional<std::string> shared_output;
    std::size_t part = 0;
    std::optional<std::uint8_t> channel;        // 1 to 16
    std::optional<std::uint8_t> freed_channel;  // 1 to 16
    std::optional<BankLeave> leave;

    /// Joining over a dedicated instrument, leaving a bank and sharing one output are confirmed first.
    [[nodiscard]] bool needs_confirmation() const { return replaces_dedicated || leave || shared_output; }
};

struct WiringRefusal {
    enum class Kind : std::uint8_t {
        PlaybackRunning,
        PartGone,
        PartFrozen,
        BankFrozen,
        BankGone,
        NotInBank,
        RemoveFirst,
        BankFull,
        ChannelTaken,
        ChannelOutOfRange,
        AlreadyWired,
        LastPart,
        NoFreeOutput,
        NoBankNumbers,
        NotPrepared,
        OutputTaken,
        NoPartsChosen,
        ReservedGone,
        LastReserved,
        NotSameBank,
        TemplateStateBudget,
    };
    Kind kind = Kind::NotPrepared;
    /// The values the text names, in its order: a part or bank, a bank or product, an occupant, a size.
    std::string first;
    std::string second;
    std::uint8_t channel = 0;  // ChannelTaken, 1 to 16

    [[nodiscard]] std::string message_in(Lang lang) const;
    friend bool operator==(const WiringRefusal&, const WiringRefusal&) = default;
};

struct WiringRequest {
    WiringPlan plan;
    std::optional<quova_app_racks::PartInstrument> then_assign;  // a dedicated instrument after leaving the bank
    WiringOp op;
    bool replace_sound = false;  // only chooses the confirmation's title and button
};

/// The ops of an applied template and the counters of the document it was previewed against.
struct WiringChangeSet {
    std::vector<WiringOp> ops;
    std::uint64_t wiring_revision = 0;
    std::uint64_t parts_revision = 0;
};

}  // namespace quova_app_wiring
