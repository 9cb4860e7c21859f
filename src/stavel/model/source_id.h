// Names of the elements of the written score. The score stores none: an element's identity is its position (part,
// measure, event, chord member), and layout, performance and MIDI build these values from positions when they
// produce ink, timed notes or metadata.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace stavel_model::identity {

/// Which visible or audible part of an element is meant. The declared order is part of the identity order.
enum class ComponentKind : std::uint8_t {
    Rest,
    Clef,
    KeySignature,
    TimeSignature,
    Tempo,
    MeasureStyle,
    Credit,
    MeasureNumber,
    PageNumber,
    Header,
    Footer,
    Rights,
    PartLabel,
    InstrumentLabel,
    Notehead,
    Stem,
    Flag,
    Beam,  ///< carries a beam level, see `SourceComponent::beam`
    Accidental,
    Dot,
    LedgerLine,
    Tremolo,
    PlaybackTie,  ///< a sounding tie
    Tied,         ///< a drawn tie
    Slur,
    Articulation,
    Fermata,
    Tuplet,
    Dynamic,
    Expression,
    Rehearsal,
    NavigationSymbol,
    Harmony,
    FiguredBass,
    FiguredBassExtend,
    LyricText,
    LyricElision,
    LyricHyphen,
    LyricExtender,
    Hairpin,
    Arpeggio,
    Ornament,
    PitchTransition,
    Bend,
    ChordLine,
    Technical,
    Pedal,
    DirectionLine,
    Barline,
    Repeat,
    Ending,
    Other,
};

inline constexpr std::size_t kComponentKindCount = 52;

/// A component kind; only `Beam` carries data, its level. Ordered by kind, then two beams by level.
class SourceComponent {
  public:
    constexpr SourceComponent() = default;
    /// Any kind; a `Beam` made this way has level 0.
    constexpr SourceComponent(ComponentKind kind) : kind_(kind) {}  // NOLINT(google-explicit-constructor)
    [[nodiscard]] static constexpr SourceComponent beam(std::uint8_t level) {
        SourceComponent component(ComponentKind::Beam);
        component.level_ = level;
        return component;
    }

    [[nodiscard]] constexpr ComponentKind kind() const { return kind_; }
    /// The beam level of a `Beam`; 0 for every other kind.
    [[nodiscard]] constexpr std::uint8_t level() const { return level_; }

    friend constexpr auto operator<=>(const SourceComponent&, const SourceComponent&) = default;

  private:
    ComponentKind kind_ = ComponentKind::Rest;
    std::uint8_t level_ = 0;
};

/// One element, or one visible component of an element, of the written score. Totally ordered field by field in
/// declared order; that order keys the ordered sets and maps of identities in layout and performance.
struct SourceId {
    std::uint32_t part = 0;     ///< index of the part in the score
    std::uint32_t measure = 0;  ///< index of the measure in the part
    std::uint32_t event = 0;    ///< index of the event in the measure's event list
    std::uint64_t member = 0;   ///< index of the chord member; 0 for an event that is not a chord
    SourceComponent component;
    std::uint64_t ordinal = 0;  ///< tells apart several components of one kind on one element; the first is 0

    friend constexpr auto operator<=>(const SourceId&, const SourceId&) = default;
};

/// One pass through a written measure in the played order, numbered densely from 0, so an occurrence's id is its
/// index in the occurrence list.
struct OccurrenceId {
    std::uint32_t index = 0;

    friend constexpr auto operator<=>(const OccurrenceId&, const OccurrenceId&) = default;
};

/// One revision of the score source: 32 bytes computed from the source text by the document layer.
struct ScoreRevisionId {
    std::array<std::uint8_t, 32> bytes{};

    friend constexpr auto operator<=>(const ScoreRevisionId&, const ScoreRevisionId&) = default;
};

/// The kind's name, as in "Notehead".
[[nodiscard]] std::string_view kind_name(ComponentKind kind);

/// The kind's name; a beam with its level, as in `Beam { level: 2 }`.
[[nodiscard]] std::string debug_text_of(ComponentKind kind);
[[nodiscard]] std::string debug_text_of(const SourceComponent& component);

/// `SourceId { part: 0, measure: 3, event: 5, member: 0, component: Notehead, ordinal: 0 }`.
[[nodiscard]] std::string debug_text_of(const SourceId& id);

/// The occurrence's number.
[[nodiscard]] std::string to_string(OccurrenceId occurrence);

/// 64 lowercase hexadecimal digits, byte 0 first, two per byte.
[[nodiscard]] std::string to_string(const ScoreRevisionId& revision);

}  // namespace stavel_model::identity
