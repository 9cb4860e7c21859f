// A rack draft: a private, editable copy of one rack's routing, changed one edit at a time. Nothing in the
// document changes while a draft is edited; the shell applies a finished draft in one step.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "quova/app/racks/instrument_rack.h"

namespace quova_app_racks {

/// A return the rack already has, or one added in the draft and numbered from the draft's counter.
struct DraftReturnId {
    enum class Kind : std::uint8_t { Existing, Pending };
    Kind kind = Kind::Existing;
    std::uint32_t number = 0;

    [[nodiscard]] static DraftReturnId existing(RackReturnId id) { return {Kind::Existing, id}; }
    [[nodiscard]] static DraftReturnId pending(std::uint32_t n) { return {Kind::Pending, n}; }
    friend auto operator<=>(const DraftReturnId&, const DraftReturnId&) = default;
};

struct DraftReturnRoute {
    std::string label;
    DraftReturnId id;
    float gain = 1.0f;
    float pan = 0.0f;
    bool mute = false;
    bool solo = false;
    std::uint32_t output_bus = 0;
    friend bool operator==(const DraftReturnRoute&, const DraftReturnRoute&) = default;
};

struct RackDraftPlugin {
    std::filesystem::path path;
    RackClassRef uid;
    SharedPluginState state;
    friend bool operator==(const RackDraftPlugin&, const RackDraftPlugin&) = default;
};

/// What applying the draft does to the rack.
enum class RackDraftDisposition : std::uint8_t { Keep, Dissolve, ConvertToDedicated, Park };

/// The last value of the pending-return counter: no number is left.
inline constexpr std::uint32_t kPendingReturnsExhausted = 0xFFFF'FFFFu;

/// What a draft reads of the document: its racks and the revisions a draft is stamped with.
struct RackDocumentView {
    std::span<const InstrumentRack> active;
    std::span<const InstrumentRack> parked;
    std::uint64_t routing_revision = 0;
    std::uint64_t projection_revision = 0;
};

struct RackDraft {
    RackDraftPlugin plugin;
    std::vector<RackMemberRoute> members;
    std::vector<DraftReturnRoute> returns;
    std::set<DraftReturnId> mix_edited;  // returns whose gain, pan, mute or solo this draft set
    std::uint64_t routing_revision = 0;
    std::uint64_t projection_revision = 0;
    std::optional<RackId> rack_id;  // none for a new rack
    std::optional<BankMeta> bank;
    std::uint32_t next_pending_return = 1;
    bool restoring_parked = false;
    RackDraftDisposition disposition = RackDraftDisposition::Keep;

    /// A draft of the active rack with this id.
    [[nodiscard]] static std::optional<RackDraft> from_rack(const RackDocumentView& document, RackId id);
    /// A draft that restores the first parked bank with this id; it starts without members.
    [[nodiscard]] static std::optional<RackDraft> from_parked(const RackDocumentView& document, RackId id);
    /// An empty draft for a new rack of this plug-in.
    [[nodiscard]] static RackDraft create(const RackDocumentView& document, RackDraftPlugin plugin);

    void set_bank(BankMeta bank_meta) { bank = std::move(bank_meta); }
    [[nodiscard]] bool has_dedicated_shape() const { return is_dedicated_shape(members, returns.size()); }
    friend bool operator==(const RackDraft&, const RackDraft&) = default;
};

namespace edit {
struct SetMemberRoute {
    std::size_t part_index = 0;
    std::uint32_t event_bus = 0;
    std::uint8_t channel = 0;
    std::uint32_t output_bus = 0;
};
struct RemoveMember {
    std::size_t part_index = 0;
};
struct MoveMember {
    std::size_t from = 0;
    std::size_t to = 0;
};
struct SetMemberLabel {
    std::size_t part_index = 0;
    std::string label;
};
struct SetMemberChannel {
    std::size_t part_index = 0;
    std::uint8_t channel = 0;
};
struct SetMemberOutputBus {
    std::size_t part_index = 0;
    std::uint32_t output_bus = 0;
};
struct AddReturn {
    std::string label;
    std::uint32_t output_bus = 0;
};
struct RemoveReturn {
    DraftReturnId id;
};
struct RenameReturn {
    DraftReturnId id;
    std::string label;
};
struct SetReturnOutputBus {
    DraftReturnId id;
    std::uint32_t output_bus = 0;
};
struct SetReturnMix {
    DraftReturnId id;
    float gain = 1.0f;
    float pan = 0.0f;
    bool mute = false;
    bool solo = false;
};
struct MoveReturn {
    std::size_t from = 0;
    std::size_t to = 0;
};
struct Dissolve {};
struct ConvertToDedicated {};
struct Park {};
struct SetBankName {
    std::optional<std::string> name;
};
struct PlaceUnplaced {
    std::size_t part_index = 0;
    std::string voice_key;
};
struct DiscardUnplaced {
    std::string voice_key;
};
struct SetOutputMode {
    BankOutputMode mode = BankOutputMode::PerPart;
};
struct Noop {};
}  // namespace edit

using RackEdit = std::variant<edit::SetMemberRoute, edit::RemoveMember, edit::MoveMember, edit::SetMemberLabel,
                              edit::SetMemberChannel, edit::SetMemberOutputBus, edit::AddReturn, edit::RemoveReturn,
                              edit::RenameReturn, edit::SetReturnOutputBus, edit::SetReturnMix, edit::MoveReturn,
                              edit::Dissolve, edit::ConvertToDedicated, edit::Park, edit::SetBankName,
                              edit::PlaceUnplaced, edit::DiscardUnplaced, edit::SetOutputMode, edit::Noop>;

struct RackEditError {
    enum class Kind : std::uint8_t {
        MemberNotFound,
        ReturnNotFound,
        IndexOutOfRange,
        ReturnIdsExhausted,
        BankTargetMissing,  // no bank, or no unplaced slot with that key
        NotABank,
    };
    Kind kind = Kind::MemberNotFound;
    std::size_t part_index = 0;  // MemberNotFound
    DraftReturnId return_id;     // ReturnNotFound
    friend bool operator==(const RackEditError&, const RackEditError&) = default;
};

struct RackReduction {
    enum class Kind : std::uint8_t { Changed, Unchanged };
    Kind kind = Kind::Changed;
    RackDraft draft;
};

/// Applies one edit. Callers reduce a copy and keep their own draft when the edit is refused.
[[nodiscard]] base::Result<RackReduction, RackEditError> reduce(RackDraft draft, RackEdit edit);

/// A member label or bank name keeps at most this many characters.
inline constexpr std::size_t kMaxRackLabelChars = 160;
/// The text without control characters (U+0000 to U+001F, U+007F to U+009F), cut to its first `limit`
/// characters; nothing else changes.
[[nodiscard]] std::string without_controls(std::string_view text, std::size_t limit = kMaxRackLabelChars);

}  // namespace quova_app_racks
