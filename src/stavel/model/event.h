// A timed element of a measure. Everything else in a measure hangs off an event's payload.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "stavel/model/attributes.h"
#include "stavel/model/common_values.h"
#include "stavel/model/direction.h"
#include "stavel/model/figured_bass.h"
#include "stavel/model/harmony.h"
#include "stavel/model/note.h"
#include "stavel/model/ratio.h"
#include "stavel/model/time_signature.h"

namespace stavel_model::score {

/// The payloads of event kinds that are no record of their own.
namespace event {
/// A chord: the note that opened it first, the others in document order.
struct Chord {
    std::vector<ChordMember> members;

    friend bool operator==(const Chord&, const Chord&) = default;
};
/// A forward of the measure cursor; always positive as read.
struct Forward {
    ratio::Ratio duration;

    friend constexpr bool operator==(const Forward&, const Forward&) = default;
};

// Single-kind copies of one piece of a direction, for consumers that read one kind of mark at a time. The reader
// puts them right after the direction they copy (a bare sound element's tempo comes just before its direction).

/// A tempo in beats of `beat_unit` per minute; a sound tempo counts quarters.
struct Tempo {
    double bpm = 0.0;
    music::NoteBase beat_unit = music::NoteBase::Quarter;

    friend constexpr bool operator==(const Tempo&, const Tempo&) = default;
};
struct Dynamics {
    std::string text;    ///< the marks joined with no separator
    bool above = false;  ///< the component is placed above

    friend bool operator==(const Dynamics&, const Dynamics&) = default;
};
/// A words or rehearsal text as written.
struct Words {
    std::string text;
    bool above = false;

    friend bool operator==(const Words&, const Words&) = default;
};
struct Wedge {
    WedgeType wedge_type = WedgeType::Crescendo;
    std::uint8_t number = 1;
    bool above = false;   ///< placed above
    bool placed = false;  ///< has a placement at all

    friend constexpr bool operator==(const Wedge&, const Wedge&) = default;
};
}  // namespace event

/// What an event is, in declared order.
using EventKind =
    std::variant<Note, event::Chord, event::Forward, music::Clef, music::StaffDetails, music::KeySignature,
                 music::TimeSignature, music::Transpose, music::MeasureStyle, event::Tempo, event::Dynamics,
                 event::Words, DirectionMark, HarmonyMark, FiguredBassMark, event::Wedge>;

/// A timed element. It stores no identity: its position in its measure's event list is its event index.
struct Event {
    EventKind kind;
    ratio::Ratio offset;     ///< onset from the measure start, whole notes
    std::uint8_t staff = 1;  ///< 1 for the first staff
    std::uint8_t voice = 1;

    friend bool operator==(const Event&, const Event&) = default;
};

/// The length an event fills in its lane: a note's duration (0 for a grace note), a chord's first member's (0 for
/// an empty chord), a forward's length, and 0 for every other kind.
[[nodiscard]] ratio::Ratio rhythmic_duration(const Event& event);

/// The event holds a clef, staff details, key, time, transposition or measure style.
[[nodiscard]] bool is_attribute(const Event& event);

}  // namespace stavel_model::score
