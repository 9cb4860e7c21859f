// One canonical encoding per kind of value that both the plan and the score-source fingerprints contain, so that
// a value has the same bytes in every stream. Enums are written as canonical codes fixed here, not as the order in
// which the score model happens to declare them.
#pragma once

#include <cstdint>
#include <optional>

#include "stavel/model/marks.h"
#include "stavel/model/navigation.h"
#include "stavel/model/playback.h"
#include "stavel/model/ratio.h"
#include "stavel/model/source_id.h"
#include "stavel/model/time_signature.h"
#include "stavel/performance/fingerprint/canonical_stream.h"
#include "stavel/performance/sounding_pitch.h"

namespace stavel_performance::fingerprint {

/// The canonical code of a component kind.
[[nodiscard]] std::uint8_t component_code(stavel_model::identity::ComponentKind kind);

/// Part, measure, event, member, the component (a beam followed by its level) and the ordinal.
void encode_source(Sha256& hasher, const stavel_model::identity::SourceId& source);
void encode_pitch(Sha256& hasher, const SoundingPitch& pitch);
void encode_swing(Sha256& hasher, const stavel_model::playback::SwingPlayback& swing);
void encode_navigation(Sha256& hasher, const stavel_model::score::NavigationAction& action);
void encode_fermata_shape(Sha256& hasher, const stavel_model::notation::FermataShape& shape);
/// `kind` as the model numbers articulations (0 accent to 9 caesura); `value` is read for breath marks and
/// caesuras only.
void encode_articulation_kind(Sha256& hasher, std::uint8_t kind, std::uint8_t value);
void encode_articulation_kind(Sha256& hasher, const stavel_model::notation::ArticulationKind& kind);
void encode_option_placement(Sha256& hasher, const std::optional<stavel_model::notation::Placement>& placement);
/// Measured (its symbol and each component's beats and beat type) or senza misura with its text.
void encode_time_signature(Sha256& hasher, const stavel_model::music::TimeSignature& time);
void encode_play_directive(Sha256& hasher, const stavel_model::playback::PlayDirective& directive);
void encode_playback_action(Sha256& hasher, const stavel_model::playback::PlaybackAction& action);

void encode_option_u8(Sha256& hasher, const std::optional<std::uint8_t>& value);
void encode_option_u16(Sha256& hasher, const std::optional<std::uint16_t>& value);
void encode_option_u32(Sha256& hasher, const std::optional<std::uint32_t>& value);
void encode_option_bool(Sha256& hasher, const std::optional<bool>& value);
void encode_option_ratio(Sha256& hasher, const std::optional<stavel_model::ratio::Ratio>& value);

/// The model's articulation number (0 accent to 9 caesura) and the value byte of a breath mark or caesura.
[[nodiscard]] std::uint8_t articulation_number(const stavel_model::notation::ArticulationKind& kind);
[[nodiscard]] std::uint8_t articulation_value(const stavel_model::notation::ArticulationKind& kind);

/// The model's number of the articulation kind `A`, as `articulation_number` gives it.
template <class A>
inline constexpr std::uint8_t kArticulationNumber =
    static_cast<std::uint8_t>(stavel_model::notation::ArticulationKind(std::in_place_type<A>).index());

/// What an articulation does to the attack of its note.
enum class ArticulationAttack : std::uint8_t { Unchanged, Detached, Sustained, Accented };

/// By the model's number: staccato, detached legato, staccatissimo and spiccato detach the note, tenuto sustains
/// it, a breath mark or caesura leaves it, and every other kind accents it.
[[nodiscard]] ArticulationAttack articulation_attack(std::uint8_t number);

}  // namespace stavel_performance::fingerprint
