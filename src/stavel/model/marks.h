// Articulations, fermatas and arpeggio brackets written on a note. Each mark stores what was written; a mark is
// addressed by its note and its index in the note's list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "stavel/model/common_values.h"
#include "stavel/model/position.h"

namespace stavel_model::notation {

enum class BreathMarkValue : std::uint8_t { Comma, Tick, Upbow, Salzedo };
enum class CaesuraValue : std::uint8_t { Normal, Thick, Short, Curved, Single };

/// The kinds of articulation, numbered 0 to 9 in this order.
namespace articulation {
struct Accent {
    friend constexpr bool operator==(const Accent&, const Accent&) = default;
};
struct SoftAccent {
    friend constexpr bool operator==(const SoftAccent&, const SoftAccent&) = default;
};
struct Staccato {
    friend constexpr bool operator==(const Staccato&, const Staccato&) = default;
};
struct Tenuto {
    friend constexpr bool operator==(const Tenuto&, const Tenuto&) = default;
};
struct DetachedLegato {
    friend constexpr bool operator==(const DetachedLegato&, const DetachedLegato&) = default;
};
struct Staccatissimo {
    friend constexpr bool operator==(const Staccatissimo&, const Staccatissimo&) = default;
};
struct Spiccato {
    friend constexpr bool operator==(const Spiccato&, const Spiccato&) = default;
};
struct StrongAccent {
    friend constexpr bool operator==(const StrongAccent&, const StrongAccent&) = default;
};
struct BreathMark {
    BreathMarkValue value = BreathMarkValue::Comma;

    friend constexpr bool operator==(const BreathMark&, const BreathMark&) = default;
};
struct Caesura {
    CaesuraValue value = CaesuraValue::Normal;

    friend constexpr bool operator==(const Caesura&, const Caesura&) = default;
};
}  // namespace articulation

using ArticulationKind =
    std::variant<articulation::Accent, articulation::SoftAccent, articulation::Staccato, articulation::Tenuto,
                 articulation::DetachedLegato, articulation::Staccatissimo, articulation::Spiccato,
                 articulation::StrongAccent, articulation::BreathMark, articulation::Caesura>;

enum class StrongAccentType : std::uint8_t { Up, Down };

/// One child of articulations other than the chord lines.
struct ArticulationMark {
    ArticulationKind kind;
    std::optional<StrongAccentType> strong_accent_type;  ///< set only for a strong accent
    std::optional<Placement> placement;
    ManualPosition position;
    std::optional<std::string> smufl;
    std::optional<std::string> id;
    SymbolSize size = SymbolSize::Full;  ///< the note's size
    bool in_chord = false;               ///< the note belongs to a chord event

    friend bool operator==(const ArticulationMark&, const ArticulationMark&) = default;
};

/// Named fermata shapes, numbered 0 to 7.
enum class NamedFermataShape : std::uint8_t {
    Normal,
    Angled,
    Square,
    DoubleAngled,
    DoubleSquare,
    DoubleDot,
    HalfCurve,
    Curlew,
};

/// A written shape that matched none of the named ones.
struct OtherFermataShape {
    std::string text;

    friend bool operator==(const OtherFermataShape&, const OtherFermataShape&) = default;
};

using FermataShape = std::variant<NamedFermataShape, OtherFermataShape>;

struct FermataMark {
    FermataShape shape = NamedFermataShape::Normal;
    bool inverted = false;
    ManualPosition position;
    std::optional<std::string> smufl;
    std::optional<std::string> id;
    SymbolSize size = SymbolSize::Full;

    friend bool operator==(const FermataMark&, const FermataMark&) = default;
};

/// Which end of a non-arpeggio bracket a note carries.
enum class NonArpeggiateEndpoint : std::uint8_t { Top, Bottom };

namespace arpeggiation {
struct NonArpeggiate {
    NonArpeggiateEndpoint endpoint = NonArpeggiateEndpoint::Top;

    friend constexpr bool operator==(const NonArpeggiate&, const NonArpeggiate&) = default;
};
struct Arpeggiate {  ///< no direction
    friend constexpr bool operator==(const Arpeggiate&, const Arpeggiate&) = default;
};
struct ArpeggiateUp {
    friend constexpr bool operator==(const ArpeggiateUp&, const ArpeggiateUp&) = default;
};
struct ArpeggiateDown {
    friend constexpr bool operator==(const ArpeggiateDown&, const ArpeggiateDown&) = default;
};
}  // namespace arpeggiation

using ArpeggiationType = std::variant<arpeggiation::NonArpeggiate, arpeggiation::Arpeggiate, arpeggiation::ArpeggiateUp,
                                      arpeggiation::ArpeggiateDown>;

/// One arpeggiate or non-arpeggiate.
struct ArpeggiationMark {
    ArpeggiationType kind = arpeggiation::Arpeggiate{};
    std::uint8_t number = 1;  ///< tells apart arpeggios that sound together; 1 when not written, 0 stays 0
    std::optional<Placement> placement;
    ManualPosition position;
    std::optional<std::string> smufl;
    std::optional<std::string> id;
    SymbolSize size = SymbolSize::Full;
    bool in_chord = false;

    friend bool operator==(const ArpeggiationMark&, const ArpeggiationMark&) = default;
};

}  // namespace stavel_model::notation
