// The stable keys under which layout stages insert scene objects: a score source, or a synthetic reference for ink
// that has no score source (system marks, brackets, labels and the like). Source keys order before synthetic ones.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <variant>

#include "stavel/layout/scene/synthetic_kind.h"
#include "stavel/model/source_id.h"

namespace stavel_layout::scene {

using stavel_model::identity::SourceId;

struct SyntheticRef {
    std::optional<std::uint32_t> measure;
    std::uint32_t system = 0;
    std::uint32_t lane = 0;
    std::uint32_t ordinal = 0;
    SyntheticKind kind = SyntheticKind::StaffLines;

    friend bool operator==(const SyntheticRef&, const SyntheticRef&) = default;
    /// By system, lane, measure (absent first), kind, then ordinal.
    friend std::strong_ordering operator<=>(const SyntheticRef& a, const SyntheticRef& b);
};

struct ObjectKey {
    std::variant<SourceId, SyntheticRef> value;

    [[nodiscard]] static ObjectKey source(SourceId id) { return {id}; }
    [[nodiscard]] static ObjectKey synthetic(SyntheticRef ref) { return {ref}; }
    [[nodiscard]] const SourceId* source_id() const { return std::get_if<SourceId>(&value); }
    [[nodiscard]] const SyntheticRef* synthetic_ref() const { return std::get_if<SyntheticRef>(&value); }

    /// Whether the key is a piece of an ending bracket: its first piece, or a later one on another system.
    [[nodiscard]] bool is_ending_piece() const {
        const SyntheticRef* ref = synthetic_ref();
        return ref != nullptr &&
               (ref->kind == SyntheticKind::Ending ||
                (ref->kind == SyntheticKind::Continuation &&
                 continuation_tag_bits(ref->ordinal) == static_cast<std::uint32_t>(ContinuationTag::Ending)));
    }

    friend bool operator==(const ObjectKey&, const ObjectKey&) = default;
    friend std::strong_ordering operator<=>(const ObjectKey& a, const ObjectKey& b);
};

}  // namespace stavel_layout::scene
