// What plan validation checks a plan against: rebuilt from the score and the normalized input, independently of
// the stages that made the plan. It knows which written elements exist under a source and where they sit in their
// measure, which normalized note member each performed note is routed to, and which sources a finding may name.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "stavel/model/attributes.h"
#include "stavel/model/note.h"
#include "stavel/model/score.h"
#include "stavel/model/source_id.h"
#include "stavel/model/time_signature.h"
#include "stavel/performance/normalized_performance.h"
#include "stavel/performance/plan/performance_plan.h"

namespace stavel_performance::validation {

using stavel_model::identity::SourceId;
using stavel_model::ratio::Ratio;

namespace authority {
struct Note {
    const stavel_model::score::Note* note = nullptr;
};
/// A direction's tempo; its pass list applies to a sound tempo only.
struct Tempo {
    Ratio tempo;
    std::optional<SharedText> passes;
    bool passes_apply = false;
};
struct Meter {
    const stavel_model::music::TimeSignature* time_signature = nullptr;
};
struct Key {
    const stavel_model::music::KeySignature* key_signature = nullptr;
};
struct SoundDynamics {
    Ratio percent;
    std::optional<SharedText> passes;
};
struct DynamicText {
    SharedText text;
};
struct Hairpin {
    plan::control_kind::Hairpin wedge;
};
struct PedalSound {
    plan::PedalKind pedal = plan::PedalKind::Damper;
    Ratio value;
    std::optional<SharedText> passes;
};
struct VisualPedal {};
struct SoundChange {
    std::optional<InstrumentId> instrument;
    plan::SoundChange change;
    std::optional<SharedText> passes;
};
struct Marker {
    plan::PerformanceMarkerKind kind;
    std::optional<SharedText> passes;
};
/// A part's own playback action, with the instrument it names among the plan's.
struct ResolvedSoundChange {
    std::optional<InstrumentId> instrument;
    plan::SoundChange change;
};
}  // namespace authority

/// Ordered as the kinds are listed: the second key of the entries.
using AuthorityKind =
    std::variant<authority::Note, authority::Tempo, authority::Meter, authority::Key, authority::SoundDynamics,
                 authority::DynamicText, authority::Hairpin, authority::PedalSound, authority::VisualPedal,
                 authority::SoundChange, authority::Marker, authority::ResolvedSoundChange>;

struct AuthorityEntry {
    AuthorityKind kind;
    SourceId source;
    Ratio offset;  ///< whole notes from the start of its measure
};

/// The normalized note a performed note stands for, in one occurrence.
struct AuthorityRouteToken {
    SoundingPitch pitch;
    InstrumentId instrument;
    std::uint32_t normalized_note = 0;
    std::uint32_t occurrence = 0;
    bool route_flag = false;

    friend auto operator<=>(const AuthorityRouteToken&, const AuthorityRouteToken&) = default;
};

/// One written member of a routed chain.
struct NoteAuthority {
    SoundingPitch pitch;
    SourceId source;
    std::optional<SourceId> previous;
    std::optional<SourceId> next;
    InstrumentId instrument;
    Ratio measure_onset;  ///< whole notes
    Ratio measure_end;
    Ratio attack_offset;
    Ratio release_offset;
    std::optional<SharedText> passes;
    std::uint32_t chain_key = 0;
    std::uint32_t normalized_note = 0;
    std::uint32_t position = 0;
    std::uint32_t part = 0;
    std::uint32_t occurrence = 0;
    bool route_flag = false;
    bool tie_continuation = false;
};

class SourceAuthority {
  public:
    /// Never fails; borrows the score and the normalized input.
    [[nodiscard]] static SourceAuthority build(const stavel_model::score::Score& score,
                                               const NormalizedPerformance& normalized,
                                               const plan::PerformancePlan& plan);

    /// The entries recorded under `source`, by kind, in score order within a kind.
    [[nodiscard]] std::span<const AuthorityEntry> entries_for(const SourceId& source) const;

    /// The note authority of `source` on the route of `token`.
    [[nodiscard]] const NoteAuthority* route_note(const AuthorityRouteToken& token, const SourceId& source) const;

    /// The route of the plan's note at `position`, if it has one.
    [[nodiscard]] const std::optional<AuthorityRouteToken>* route_of(std::size_t position) const;

    [[nodiscard]] bool knows_diagnostic_source(const SourceId& source) const;

    [[nodiscard]] const stavel_model::score::Score& score() const { return *score_; }
    [[nodiscard]] const NormalizedPerformance& normalized() const { return *normalized_; }
    [[nodiscard]] std::span<const NormalizedInstrument> instruments() const { return normalized_->instruments.view(); }

  private:
    std::vector<AuthorityEntry> entries_;
    std::vector<NoteAuthority> notes_;
    std::vector<std::optional<AuthorityRouteToken>> routes_;
    std::vector<SourceId> diagnostic_sources_;
    const stavel_model::score::Score* score_ = nullptr;
    const NormalizedPerformance* normalized_ = nullptr;
};

/// The note or chord member a notehead source names, or none.
[[nodiscard]] const stavel_model::score::Note* source_note(const stavel_model::score::Score& score,
                                                           const SourceId& source);

/// Whether a written pass list sounds on `pass`: comma-separated numbers, strictly increasing; an absent list
/// sounds on every pass and a malformed one on none.
[[nodiscard]] bool authority_pass_matches(const std::optional<SharedText>& passes, std::uint32_t pass);

}  // namespace stavel_performance::validation
