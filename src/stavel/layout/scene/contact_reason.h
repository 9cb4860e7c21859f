// Why two related scene objects may touch. Automatic placement and the final collision audit neither move nor
// report a pair whose relationship carries one of these.
#pragma once

#include <cstdint>

namespace stavel_layout::scene {

enum class ContactReason : std::uint8_t {
    CoincidentNoteheads = 0,    ///< a unison drawn once for two voices
    AdjacentNoteheads = 1,      ///< a second: heads on either side of the stem that only touch
    StemOwnNotehead = 2,        ///< a stem and a notehead of its own voice
    StemPartnerNotehead = 3,    ///< a stem and a notehead it shares with another voice
    LedgerNotehead = 4,         ///< a ledger line through its notehead
    LedgerStem = 5,             ///< a ledger line and the stem of its chord
    FlagStem = 6,               ///< a flag on its stem
    CurveNotehead = 7,          ///< a tie or slur end on a notehead, beside it or on its chord head
    CurveStem = 8,              ///< a tie or slur end on a stem
    CurveBeam = 9,              ///< a tie or slur end on a beam
    BeamStem = 10,              ///< a beam on the stems it joins
    TremoloStem = 11,           ///< a tremolo mark on its stem
    BeamBeam = 12,              ///< beams of one group
    HairpinContinuation = 13,   ///< consecutive segments of one hairpin
    WavyLineContinuation = 14,  ///< consecutive pieces of one trill or wavy line
    PedalContinuation = 15,     ///< consecutive segments of one pedal line
    StaffOverlap = 16,          ///< fixed ink on the lines of its staff
    StemNearStaff = 17,         ///< a stem close to its staff's lines
    BeamAcrossStaff = 18,       ///< a beam across its staff's lines
    BarlineJoin = 19,           ///< a group barline or a part's brace meeting a barline of one staff
    GraceSlashStem = 20,        ///< a grace note's slash across its stem and flag
    EndingsMeet = 21,           ///< the closing hook of an ending and the opening hook of the next, at one barline
    OverlappingSlurs = 22,      ///< a slur the score begins inside another and ends after it, which crosses it
};

}  // namespace stavel_layout::scene
