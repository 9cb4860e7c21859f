// The kinds of relation that layout stages record between two scene objects. The code of each kind is part of the
// scene's relationship key, which the builder keeps in an ordered set, so the values are fixed.
#pragma once

#include <cstdint>

namespace stavel_layout::scene {

enum class RelationshipKind : std::uint8_t {
    StemNotehead = 0,                  ///< a stem and a notehead of its chord
    FlagStem = 1,                      ///< a flag and its stem
    BeamStem = 2,                      ///< a beam, or a two-note tremolo stroke, and a stem it joins
    TremoloStem = 3,                   ///< a single-note tremolo mark and its stem
    BeamBeam = 4,                      ///< two touching beams of one beam group
    CurveNotehead = 5,                 ///< a tie or slur piece and the notehead it starts or ends on
    CurveStem = 6,                     ///< a tie or slur and a stem its end touches
    CurveBeam = 7,                     ///< a tie or slur and a beam its end touches
    CurveChordHead = 8,                ///< a tie or slur and the chord head its end touches
    CurveContinuation = 9,             ///< consecutive pieces of one slur or tie across systems
    ArticulationNotehead = 10,         ///< an articulation or fermata stack and a notehead of its chord
    TupletMember = 11,                 ///< a tuplet bracket piece and an object it covers
    TupletBeam = 12,                   ///< a tuplet bracket piece and the beam it sits on
    DirectionSequence = 13,            ///< successive marks of one direction (a dynamic, then its words)
    HairpinContinuation = 14,          ///< consecutive segments of one hairpin
    ChainLink = 15,                    ///< a dynamic and a hairpin, or two hairpins, read as one gesture
    OpticalTurn = 16,                  ///< a crescendo turning straight into a diminuendo, shortened apart
    ParallelHairpins = 17,             ///< two hairpins of one kind over the same span in different chains
    WavyLineContinuation = 18,         ///< consecutive pieces of one trill or wavy line
    PedalContinuation = 19,            ///< consecutive segments of one pedal line
    DirectionLineContinuation = 20,    ///< a direction line piece (octave line, bracket, dashes) and the next
    WordContinuation = 21,             ///< words and the line piece that carries them on
    GlissandoContinuation = 22,        ///< consecutive pieces of one glissando or slide
    ArcContinuation = 23,              ///< consecutive pieces of one hammer-on or pull-off arc
    TupletContinuation = 24,           ///< consecutive pieces of one tuplet bracket
    LyricLineContinuation = 25,        ///< consecutive hyphen or extender pieces of one lyric
    FiguredBassLineContinuation = 26,  ///< consecutive pieces of one figured-bass extension line
    EndingContinuation = 27,           ///< consecutive pieces of one ending bracket
    ArpeggioNotehead = 28,             ///< an arpeggio and a notehead it spans
    OrnamentNotehead = 29,             ///< an ornament, or a trill line's end, and a notehead of its chord
    TechnicalNotehead = 30,            ///< a technical mark or arc and its notehead
    RepeatBarline = 31,                ///< a repeat sign or an ending bracket and its barline
    GroupBarline = 32,                 ///< a group barline or a part's brace and a per-staff barline
    StaffOverlap = 33,                 ///< fixed ink lying on the lines of its staff
    StemNearStaff = 34,                ///< a stem within clearance of its staff's lines
    BeamAcrossStaff = 35,              ///< a beam crossing its staff's lines
    LedgerNotehead = 36,               ///< a ledger line and a notehead it crosses
    AttachedTo = 37,                   ///< an object and the object it belongs to
    EndingFollows = 38,                ///< an ending and the ending that begins at the barline where it closes
    OverlappingSlurs = 39,             ///< a slur and an earlier one of its staff that the score overlaps with it
};

/// Kinds that join the pieces of one mark drawn across systems: a view highlighting a note highlights every piece
/// of the tie, hairpin or line that starts there.
[[nodiscard]] constexpr bool joins_pieces_of_one_mark(RelationshipKind kind) {
    switch (kind) {
        case RelationshipKind::CurveContinuation:
        case RelationshipKind::HairpinContinuation:
        case RelationshipKind::WavyLineContinuation:
        case RelationshipKind::PedalContinuation:
        case RelationshipKind::DirectionLineContinuation:
        case RelationshipKind::GlissandoContinuation:
        case RelationshipKind::ArcContinuation:
        case RelationshipKind::TupletContinuation:
        case RelationshipKind::LyricLineContinuation:
        case RelationshipKind::FiguredBassLineContinuation:
        case RelationshipKind::EndingContinuation:
            return true;
        default:
            return false;
    }
}

/// Kinds whose objects automatic placement moves together as one group, so that the parts of one direction, one
/// hairpin, one pedal line or one lyric line keep their places relative to each other.
[[nodiscard]] constexpr bool moves_as_one_group(RelationshipKind kind) {
    switch (kind) {
        case RelationshipKind::DirectionSequence:
        case RelationshipKind::HairpinContinuation:
        case RelationshipKind::WavyLineContinuation:
        case RelationshipKind::PedalContinuation:
        case RelationshipKind::WordContinuation:
        case RelationshipKind::GlissandoContinuation:
        case RelationshipKind::ArcContinuation:
        case RelationshipKind::TupletContinuation:
        case RelationshipKind::LyricLineContinuation:
        case RelationshipKind::FiguredBassLineContinuation:
        case RelationshipKind::EndingContinuation:
            return true;
        default:
            return false;
    }
}

}  // namespace stavel_layout::scene
