/*
 * Writes one direction of the score into the hash stream of the score source. encode_direction is
 * the entry: it writes the offset, the tempo and the navigation, then hands the sound element to
 * encode_sound and each component to encode_component. Nothing is returned or stored; the only
 * effect is on the caller's hasher, and the order of the writes is the format. Changing that
 * order, a code or a presence flag changes the digest of scores that contain directions.
 */
#include "stavel/performance/fingerprint/source_direction_record.h"

#include "base/overloaded.h"
#include "stavel/performance/fingerprint/field_encoders.h"

namespace stavel_performance::fingerprint {

namespace playback = stavel_model::playback;
namespace score = stavel_model::score;

namespace {

// An absent offset writes the flag alone, so it differs from a present offset with duration zero.
// The inner sound value is optional too and has three states: unset, false and true.
void encode_offset(Sha256& hasher, const std::optional<playback::PlaybackOffset>& offset) {
    write_flag(hasher, offset.has_value());
    if (offset) {
        write_ratio(hasher, offset->duration);
        encode_option_bool(hasher, offset->sound);
    }
}

/// Absent 0, down ("yes") 1, up ("no") 2, a depth 3 followed by its percentage.
void encode_pedal_setting(Sha256& hasher, const std::optional<playback::PedalPlayback>& pedal) {
    // The code itself tells whether a setting exists, so no separate flag is written. A depth of 0
    // percent is 3 and a ratio, and stays distinct from up, which is 2 alone.
    if (!pedal) {
        write_u8(hasher, 0);
        return;
    }
    std::visit(base::overloaded{
                   [&](const playback::pedal::Down&) { write_u8(hasher, 1); },
                   [&](const playback::pedal::Up&) { write_u8(hasher, 2); },
                   [&](const playback::pedal::Depth& depth) {
                       write_u8(hasher, 3);
                       write_ratio(hasher, depth.percent);
                   },
               },
               *pedal);
}

// Runs for every direction, also when none of the sound's fields is set; the unset fields are then
// recorded as absent.
void encode_sound(Sha256& hasher, const playback::SoundPlayback& sound) {
    encode_option_ratio(hasher, sound.tempo);
    encode_option_ratio(hasher, sound.dynamics);
    encode_option_ratio(hasher, sound.divisions);
    encode_option_bool(hasher, sound.pizzicato);
    encode_option_ratio(hasher, sound.pan);
    encode_option_ratio(hasher, sound.elevation);
    // The three pedals use the same codes, so only this order tells damper, soft and sostenuto
    // apart.
    encode_pedal_setting(hasher, sound.damper_pedal);
    encode_pedal_setting(hasher, sound.soft_pedal);
    encode_pedal_setting(hasher, sound.sostenuto_pedal);
    write_count(hasher, sound.actions.size());
    for (const playback::PlaybackAction& action : sound.actions) {
        encode_playback_action(hasher, action);
    }
    write_flag(hasher, sound.swing.has_value());
    if (sound.swing) {
        encode_swing(hasher, *sound.swing);
    }
    encode_offset(hasher, sound.offset);
}

/// The stream's own component codes: a metronome mark, a wedge and a line spanner share 5, and only the wedge
/// writes fields after it.
namespace component_code {
// These numbers are chosen here and not taken from the variant's index, so reordering the model's
// components does not change the digests.
constexpr std::uint8_t kDynamics = 0;
constexpr std::uint8_t kWords = 1;
constexpr std::uint8_t kRehearsal = 2;
constexpr std::uint8_t kSegnoCoda = 3;
constexpr std::uint8_t kPedal = 4;
constexpr std::uint8_t kOther = 5;
}  // namespace component_code

void encode_component(Sha256& hasher, const score::DirectionComponent& component) {
    std::visit(base::overloaded{
                   [&](const score::direction::Dynamics& dynamics) {
                       write_u8(hasher, component_code::kDynamics);
                       // One component can hold several marks. The count separates them from the
                       // component that follows.
                       write_count(hasher, dynamics.marks.size());
                       for (const score::DynamicComponent& mark : dynamics.marks) {
                           std::visit(base::overloaded{
                                          [&](const score::dynamic::Standard& standard) {
                                              // The tag keeps a standard mark named "f" apart from
                                              // free text that reads "f".
                                              write_u8(hasher, 0);
                                              write_text(hasher, standard.name);
                                          },
                                          [&](const score::dynamic::Other& other) {
                                              write_u8(hasher, 1);
                                              write_text(hasher, other.text.text);
                                          },
                                      },
                                      mark);
                       }
                   },
                   [&](const score::direction::Words& words) {
                       write_u8(hasher, component_code::kWords);
                       write_text(hasher, words.text);
                   },
                   [&](const score::direction::Rehearsal& rehearsal) {
                       write_u8(hasher, component_code::kRehearsal);
                       write_text(hasher, rehearsal.text);
                   },
                   [&](const score::direction::SegnoCoda& sign) {
                       write_u8(hasher, component_code::kSegnoCoda);
                       write_u8(hasher, sign.coda ? 1 : 0);
                   },
                   [&](const score::direction::Wedge& wedge) {
                       write_u8(hasher, component_code::kOther);
                       // The number comes before the type here, while the pedal below writes its
                       // type first. Both orders are part of the format and cannot be aligned
                       // without changing digests.
                       write_u8(hasher, wedge.number);
                       write_u8(hasher, static_cast<std::uint8_t>(wedge.wedge_type));
                       write_bool(hasher, wedge.niente);
                   },
                   [&](const score::direction::Pedal& pedal) {
                       write_u8(hasher, component_code::kPedal);
                       write_u8(hasher, static_cast<std::uint8_t>(pedal.pedal_type));
                       write_u8(hasher, pedal.number);
                   },
                   [&](const score::direction::Metronome&) { write_u8(hasher, component_code::kOther); },
                   [&](const score::direction::Line&) { write_u8(hasher, component_code::kOther); },
               },
               component);
}

}  // namespace

// The direction's place in the measure and its staff and voice are not written here; encode_event
// writes them before it calls this.
void encode_direction(Sha256& hasher, const score::DirectionMark& direction) {
    encode_offset(hasher, direction.offset);
    write_flag(hasher, direction.semantic_tempo.has_value());
    if (direction.semantic_tempo) {
        write_ratio(hasher, direction.semantic_tempo->quarters_per_minute);
        // Where the tempo came from counts as well: the same quarters per minute from another kind
        // of source gives another digest.
        write_u8(hasher, static_cast<std::uint8_t>(direction.semantic_tempo->source));
    }
    write_option_text(hasher, direction.navigation.time_only);
    write_count(hasher, direction.navigation.actions.size());
    for (const score::NavigationAction& action : direction.navigation.actions) {
        encode_navigation(hasher, action);
    }
    encode_sound(hasher, direction.sound);
    write_count(hasher, direction.components.size());
    // Components go in as they are stored, so swapping two of them changes the digest.
    for (const score::DirectionComponent& component : direction.components) {
        encode_component(hasher, component);
    }
}

}  // namespace stavel_performance::fingerprint
