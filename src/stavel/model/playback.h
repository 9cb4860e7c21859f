// What the source says about how the music sounds, held exactly beside the notation: sound elements, instruments
// and MIDI set-up, play techniques, swing, and the playback attributes of notes. Nothing here interprets them; the
// ranges named below are what the reader guarantees and what playback validation checks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "stavel/model/ratio.h"

namespace stavel_model::playback {

using ratio::Ratio;

/// A pedal attribute of a sound element.
namespace pedal {
struct Down {  ///< "yes"
    friend constexpr bool operator==(const Down&, const Down&) = default;
};
struct Up {  ///< "no"
    friend constexpr bool operator==(const Up&, const Up&) = default;
};
/// A percentage of pedal depression, 0 to 100.
struct Depth {
    Ratio percent;

    friend constexpr bool operator==(const Depth&, const Depth&) = default;
};
}  // namespace pedal

using PedalPlayback = std::variant<pedal::Down, pedal::Up, pedal::Depth>;

/// An offset element: a whole-note duration (converted from divisions, denominator positive) and its sound flag.
struct PlaybackOffset {
    Ratio duration;
    std::optional<bool> sound;

    friend bool operator==(const PlaybackOffset&, const PlaybackOffset&) = default;
};

/// Who plays an instrument.
namespace performers {
struct Solo {
    friend constexpr bool operator==(const Solo&, const Solo&) = default;
};
struct Ensemble {
    std::optional<std::uint32_t> size;  ///< when present, greater than 0

    friend constexpr bool operator==(const Ensemble&, const Ensemble&) = default;
};
}  // namespace performers

using InstrumentPerformers = std::variant<performers::Solo, performers::Ensemble>;

struct VirtualInstrument {
    std::optional<std::string> virtual_library;  ///< trimmed
    std::optional<std::string> virtual_name;     ///< trimmed

    friend bool operator==(const VirtualInstrument&, const VirtualInstrument&) = default;
};

/// The playback content of a score instrument or of an instrument change.
struct InstrumentPlayback {
    std::optional<std::string> instrument_sound;  ///< trimmed
    std::optional<InstrumentPerformers> performers;
    std::optional<VirtualInstrument> virtual_instrument;

    friend bool operator==(const InstrumentPlayback&, const InstrumentPlayback&) = default;
};

/// One child of a play element.
namespace technique {
/// Any text as written.
struct Ipa {
    std::string text;

    friend bool operator==(const Ipa&, const Ipa&) = default;
};
/// Trimmed; accepted: on, off, straight, cup, harmon-no-stem, harmon-stem, bucket, plunger, hat, solotone, practice,
/// stop-mute, stop-hand, echo, palm.
struct Mute {
    std::string text;

    friend bool operator==(const Mute&, const Mute&) = default;
};
/// Trimmed; accepted: high, medium-high, medium, medium-low, low, very-low.
struct SemiPitched {
    std::string text;

    friend bool operator==(const SemiPitched&, const SemiPitched&) = default;
};
struct OtherPlay {
    std::string play_type;  ///< the type attribute, not empty
    std::string text;       ///< as written

    friend bool operator==(const OtherPlay&, const OtherPlay&) = default;
};
}  // namespace technique

using PlayTechnique = std::variant<technique::Ipa, technique::Mute, technique::SemiPitched, technique::OtherPlay>;

/// One play element.
struct PlayDirective {
    std::vector<PlayTechnique> techniques;  ///< document order
    std::optional<std::string> id;          ///< as written; validation reports an empty one

    friend bool operator==(const PlayDirective&, const PlayDirective&) = default;
};

/// The instrument-change, midi-device, midi-instrument and play children of a sound element or a part.
struct InstrumentChange {
    std::string id;  ///< not empty
    InstrumentPlayback instrument;

    friend bool operator==(const InstrumentChange&, const InstrumentChange&) = default;
};

struct MidiDevice {
    std::string name;                  ///< the element's text as written; "" when it has none
    std::optional<std::string> id;     ///< as written; validation reports an empty one
    std::optional<std::uint8_t> port;  ///< 1 to 16

    friend bool operator==(const MidiDevice&, const MidiDevice&) = default;
};

struct MidiInstrument {
    std::string id;                              ///< not empty
    std::optional<std::uint8_t> midi_channel;    ///< 1 to 16
    std::optional<std::string> midi_name;        ///< trimmed
    std::optional<std::uint16_t> midi_bank;      ///< 1 to 16384
    std::optional<std::uint8_t> midi_program;    ///< 1 to 128
    std::optional<std::uint8_t> midi_unpitched;  ///< 1 to 128
    std::optional<Ratio> volume;                 ///< 0 to 100
    std::optional<Ratio> pan;                    ///< degrees, -180 to 180
    std::optional<Ratio> elevation;              ///< degrees, -180 to 180

    friend bool operator==(const MidiInstrument&, const MidiInstrument&) = default;
};

using PlaybackAction = std::variant<InstrumentChange, MidiDevice, MidiInstrument, PlayDirective>;

enum class SwingType : std::uint8_t { Eighth, Sixteenth };

namespace swing {
struct Straight {
    std::optional<std::string> swing_style;  ///< trimmed

    friend bool operator==(const Straight&, const Straight&) = default;
};
/// The first and second notes of a pair in the ratio first:second.
struct Swung {
    std::uint32_t first = 0;   ///< greater than 0
    std::uint32_t second = 0;  ///< greater than 0
    std::optional<SwingType> swing_type;
    std::optional<std::string> swing_style;  ///< trimmed

    friend bool operator==(const Swung&, const Swung&) = default;
};
}  // namespace swing

using SwingPlayback = std::variant<swing::Straight, swing::Swung>;

/// One sound element. The default value (nothing set, no actions) is what a sound element without playback
/// content gives; a reader tells whether a sound carried anything by comparing with it.
struct SoundPlayback {
    std::optional<Ratio> tempo;      ///< quarter notes per minute; at least 0
    std::optional<Ratio> dynamics;   ///< percent of forte; at least 0
    std::optional<Ratio> divisions;  ///< the sound element's own divisions; greater than 0
    std::optional<bool> pizzicato;
    std::optional<Ratio> pan;        ///< degrees, -180 to 180
    std::optional<Ratio> elevation;  ///< degrees, -180 to 180
    std::optional<PedalPlayback> damper_pedal;
    std::optional<PedalPlayback> soft_pedal;
    std::optional<PedalPlayback> sostenuto_pedal;
    std::optional<std::string> id;
    std::vector<PlaybackAction> actions;  ///< document order
    std::optional<SwingPlayback> swing;
    std::optional<PlaybackOffset> offset;

    friend bool operator==(const SoundPlayback&, const SoundPlayback&) = default;
};

/// The playback declared directly in a part's score-part: only midi-device and midi-instrument occur there.
struct PartPlayback {
    std::vector<PlaybackAction> actions;  ///< document order

    friend bool operator==(const PartPlayback&, const PartPlayback&) = default;
};

enum class PlaybackTieType : std::uint8_t { Start, Stop };

/// One tie element of a note: a sounding tie, perhaps limited to some passes.
struct PlaybackTie {
    PlaybackTieType tie_type = PlaybackTieType::Start;
    std::optional<std::string> time_only;  ///< as written

    friend bool operator==(const PlaybackTie&, const PlaybackTie&) = default;
};

/// The playback attributes of one note or chord member.
struct NotePlayback {
    std::vector<std::string> instruments;  ///< ids of the note's instrument children, in order; none empty
    std::optional<Ratio> attack;           ///< whole notes; may be negative
    std::optional<Ratio> release;          ///< whole notes; may be negative
    std::optional<Ratio> dynamics;         ///< percent of forte; at least 0
    std::optional<Ratio> end_dynamics;     ///< percent of forte; at least 0
    std::optional<bool> pizzicato;
    std::optional<std::string> time_only;  ///< as written
    std::vector<PlayDirective> plays;
    std::vector<PlaybackTie> ties;

    friend bool operator==(const NotePlayback&, const NotePlayback&) = default;
};

}  // namespace stavel_model::playback
