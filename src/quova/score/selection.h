// A reference to one element of a score document: the whole score, a part, staff, voice, measure or event.
#pragma once

#include <cstdint>
#include <vector>

#include "quova/score/ids.h"

namespace quova_score::selection {

/// The numeric order of the kinds is fixed.
enum class AnchorKind : std::uint8_t { Score = 0, Part = 1, Staff = 2, Voice = 3, Measure = 4, Event = 5 };

/// Two anchors are equal when kind and identity are equal.
struct ScoreAnchor {
    AnchorKind kind = AnchorKind::Score;
    std::uint64_t id = 0;  // the document id for `Score`, else the element's id

    [[nodiscard]] static constexpr ScoreAnchor score(std::uint64_t document) { return {AnchorKind::Score, document}; }
    [[nodiscard]] static constexpr ScoreAnchor part(ids::PartId id) { return {AnchorKind::Part, id.value}; }
    [[nodiscard]] static constexpr ScoreAnchor staff(ids::StaffId id) { return {AnchorKind::Staff, id.value}; }
    [[nodiscard]] static constexpr ScoreAnchor voice(ids::VoiceId id) { return {AnchorKind::Voice, id.value}; }
    [[nodiscard]] static constexpr ScoreAnchor measure(ids::MeasureId id) { return {AnchorKind::Measure, id.value}; }
    [[nodiscard]] static constexpr ScoreAnchor event(ids::EventId id) { return {AnchorKind::Event, id.value}; }
    friend bool operator==(const ScoreAnchor&, const ScoreAnchor&) = default;
};

/// A musician's selection: the element it is about, the anchors it spans and its tick range (960 a quarter).
struct Selection {
    ScoreAnchor scope;
    std::vector<ScoreAnchor> anchors;
    std::uint64_t first_tick = 0;
    std::uint64_t length_ticks = 0;
    friend bool operator==(const Selection&, const Selection&) = default;
};

}  // namespace quova_score::selection
