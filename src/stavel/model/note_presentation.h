// How the parts of a written note are drawn: its accidental, stem, notehead, dots and beams as the score writes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "stavel/model/color.h"
#include "stavel/model/common_values.h"
#include "stavel/model/position.h"

namespace stavel_model::notation {

struct AccidentalPresentation {
    bool cautionary = false;  ///< true only for "yes"
    bool editorial = false;   ///< true only for "yes"
    std::optional<bool> parentheses;
    std::optional<bool> bracket;
    std::optional<SymbolSize> size;  ///< absent when not written; never taken from the note
    std::optional<std::string> smufl;
    ManualPosition position;
    std::optional<Rgba> color;

    friend bool operator==(const AccidentalPresentation&, const AccidentalPresentation&) = default;
};

enum class StemValue : std::uint8_t { Up, Down, None, Double };

struct StemMark {
    StemValue value = StemValue::Up;
    ManualPosition position;
    std::optional<Rgba> color;

    friend bool operator==(const StemMark&, const StemMark&) = default;
};

/// Notehead shapes, in the byte order of their MusicXML names.
enum class NoteheadValue : std::uint8_t {
    ArrowDown,
    ArrowUp,
    BackSlashed,
    CircleDot,
    CircleX,
    Circled,
    Cluster,
    Cross,
    Diamond,
    Do,
    Fa,
    FaUp,
    InvertedTriangle,
    La,
    LeftTriangle,
    Mi,
    None,
    Normal,
    Re,
    Rectangle,
    Slash,
    Slashed,
    So,
    Square,
    Ti,
    Triangle,
    X,
    Other,
};

struct NoteheadSpec {
    NoteheadValue value = NoteheadValue::Normal;
    std::optional<bool> filled;
    bool parentheses = false;  ///< true only for "yes"
    std::optional<std::string> smufl;
    ManualPosition position;
    std::optional<Rgba> color;

    friend bool operator==(const NoteheadSpec&, const NoteheadSpec&) = default;
};

/// One written dot.
struct DotMark {
    std::optional<Placement> placement;
    ManualPosition position;
    std::optional<Rgba> color;

    friend bool operator==(const DotMark&, const DotMark&) = default;
};

enum class BeamMark : std::uint8_t { Begin, Continue, End, ForwardHook, BackwardHook };

/// A feathered beam: accelerando or ritardando.
enum class BeamFan : std::uint8_t { None, Accel, Rit };

/// One written beam of one level.
struct Beam {
    std::uint8_t number = 1;  ///< beam level, 1 to 8
    BeamMark value = BeamMark::Begin;
    bool repeater = false;
    BeamFan fan = BeamFan::None;
    std::optional<std::string> id;
    std::optional<Rgba> color;

    friend bool operator==(const Beam&, const Beam&) = default;
};

}  // namespace stavel_model::notation
