// What a performance diagnostic found, with its data. The 61 kinds are declared in one order that every stage of
// the compiler shares; the plan fingerprint writes them under canonical codes of its own.
//
// Normalization raises 0 to 9 and 58; navigation and play-order expansion 9 to 39 and 58; the plan stages 9, 40
// to 58 (a tie member outside its occurrence is an `InvalidWrittenPosition` of the plan stage); notation
// realization and the identity transforms 59 and 60.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "stavel/model/barline.h"
#include "stavel/model/direction.h"
#include "stavel/model/model_warning.h"
#include "stavel/model/navigation.h"
#include "stavel/model/ratio.h"
#include "stavel/performance/options/resource_limits.h"
#include "stavel/performance/plan/pedal.h"

namespace stavel_performance {

using stavel_model::ratio::Ratio;
using stavel_model::score::NavigationAction;

/// Segno targets and coda targets are resolved apart.
enum class TargetFamily : std::uint8_t { Segno, Coda };

/// A written place in one part: the measure and the offset from its start in whole notes.
struct WrittenPosition {
    std::uint32_t measure = 0;
    Ratio tick;

    friend constexpr bool operator==(const WrittenPosition&, const WrittenPosition&) = default;
};

namespace diagnostic {

// Normalization.

struct ModelWarning {
    stavel_model::score::ModelWarning warning;
    friend bool operator==(const ModelWarning&, const ModelWarning&) = default;
};
struct UnresolvedInstrumentReference {
    std::string instrument_id;
    friend bool operator==(const UnresolvedInstrumentReference&, const UnresolvedInstrumentReference&) = default;
};
/// A note without instrument references in a part that declares several.
struct AmbiguousInstrument {
    std::uint64_t instrument_count = 0;
    friend bool operator==(const AmbiguousInstrument&, const AmbiguousInstrument&) = default;
};
struct MissingInstrumentDeclaration {
    friend bool operator==(const MissingInstrumentDeclaration&, const MissingInstrumentDeclaration&) = default;
};
/// An unpitched note on an instrument that has no unpitched key.
struct UnplayablePitch {
    friend bool operator==(const UnplayablePitch&, const UnplayablePitch&) = default;
};
struct DuplicateInstrumentReference {
    std::string instrument_id;
    friend bool operator==(const DuplicateInstrumentReference&, const DuplicateInstrumentReference&) = default;
};
/// A tie stop with no tie open.
struct UnmatchedTie {
    friend bool operator==(const UnmatchedTie&, const UnmatchedTie&) = default;
};
/// A tie still open at the end of the part.
struct UnterminatedTie {
    friend bool operator==(const UnterminatedTie&, const UnterminatedTie&) = default;
};
/// A tie limited to some passes; the plan stage reports malformed pass lists itself and drops these.
struct TiePassFilter {
    std::string pass_text;
    friend bool operator==(const TiePassFilter&, const TiePassFilter&) = default;
};
/// A written position that is no valid score position, or a tie member that lies outside its occurrence.
struct InvalidWrittenPosition {
    friend bool operator==(const InvalidWrittenPosition&, const InvalidWrittenPosition&) = default;
};

// Navigation metadata: the record kept first, then the one that differs.

struct RepeatConflict {
    std::uint32_t boundary = 0;
    stavel_model::score::RepeatDirection direction = stavel_model::score::RepeatDirection::Forward;
    std::uint32_t retained_part = 0;
    std::uint32_t other_part = 0;
    std::optional<std::uint16_t> retained_times;
    std::optional<std::uint16_t> other_times;
    std::optional<bool> retained_after_jump;
    std::optional<bool> other_after_jump;
    friend bool operator==(const RepeatConflict&, const RepeatConflict&) = default;
};
struct EndingConflict {
    std::uint32_t boundary = 0;
    stavel_model::score::EndingType ending_type = stavel_model::score::EndingType::Start;
    std::uint32_t retained_part = 0;
    std::uint32_t other_part = 0;
    std::vector<std::uint32_t> retained_numbers;
    std::vector<std::uint32_t> other_numbers;
    friend bool operator==(const EndingConflict&, const EndingConflict&) = default;
};
/// Parts disagree on whether a measure (a pickup) is implicit; the first part's flag holds.
struct ImplicitMeasureConflict {
    std::uint32_t measure = 0;
    std::uint32_t first_part = 0;
    std::uint32_t differing_part = 0;
    bool first_implicit = false;
    bool differing_implicit = false;
    friend bool operator==(const ImplicitMeasureConflict&, const ImplicitMeasureConflict&) = default;
};
/// Parts write different instructions of one family at one boundary; `family` is "da-capo", "to-coda", ...
struct PartNavigationConflict {
    std::uint32_t boundary = 0;
    std::string family;
    std::uint32_t retained_part = 0;
    std::uint32_t other_part = 0;
    friend bool operator==(const PartNavigationConflict&, const PartNavigationConflict&) = default;
};
/// Two signs of one name in different places; the one in the lower part, then the earlier one, stays.
struct DuplicateNavigationTarget {
    TargetFamily family = TargetFamily::Segno;
    std::string name;
    WrittenPosition retained;
    WrittenPosition dropped;
    friend bool operator==(const DuplicateNavigationTarget&, const DuplicateNavigationTarget&) = default;
};
struct UnresolvedNavigationTarget {
    WrittenPosition position;
    NavigationAction action;
    friend bool operator==(const UnresolvedNavigationTarget&, const UnresolvedNavigationTarget&) = default;
};
struct AmbiguousNavigationTarget {
    WrittenPosition position;
    TargetFamily family = TargetFamily::Segno;
    friend bool operator==(const AmbiguousNavigationTarget&, const AmbiguousNavigationTarget&) = default;
};
struct InvalidNavigationFilter {
    WrittenPosition position;
    std::string filter;
    friend bool operator==(const InvalidNavigationFilter&, const InvalidNavigationFilter&) = default;
};
/// A pass filter on a direction whose only actions are segno and coda signs.
struct NavigationFilterWithoutAction {
    WrittenPosition position;
    std::string filter;
    friend bool operator==(const NavigationFilterWithoutAction&, const NavigationFilterWithoutAction&) = default;
};
/// Two instructions fire at one boundary; the first in score order wins.
struct ConflictingNavigation {
    std::uint32_t boundary = 0;
    NavigationAction winner;
    NavigationAction loser;
    friend bool operator==(const ConflictingNavigation&, const ConflictingNavigation&) = default;
};
/// A jump not at the end of its measure, a forward repeat not at its start, a sign neither at start nor end.
struct MisplacedNavigationMark {
    WrittenPosition position;
    std::uint32_t used = 0;  ///< the measure or boundary it acts at
    NavigationAction action;
    friend bool operator==(const MisplacedNavigationMark&, const MisplacedNavigationMark&) = default;
};
struct NavigationActionReused {
    WrittenPosition position;
    NavigationAction action;
    friend bool operator==(const NavigationActionReused&, const NavigationActionReused&) = default;
};
/// A jump and a backward repeat at one boundary: the jump is taken.
struct RepeatPreemptedByJump {
    std::uint32_t boundary = 0;
    NavigationAction jump;
    friend bool operator==(const RepeatPreemptedByJump&, const RepeatPreemptedByJump&) = default;
};
/// A repeat or ending on a barline inside a measure; `element` is "repeat" or "ending".
struct MidMeasureBarlineElement {
    std::uint32_t part = 0;
    std::uint32_t measure = 0;
    std::string element;
    friend bool operator==(const MidMeasureBarlineElement&, const MidMeasureBarlineElement&) = default;
};
struct ZeroRepeatTimes {
    std::uint32_t boundary = 0;
    friend bool operator==(const ZeroRepeatTimes&, const ZeroRepeatTimes&) = default;
};
/// A backward repeat with no repeat open: the section starts where the expansion decides.
struct ImplicitRepeatFrame {
    std::uint32_t boundary = 0;
    friend bool operator==(const ImplicitRepeatFrame&, const ImplicitRepeatFrame&) = default;
};
struct UnclosedRepeatFrame {
    std::uint32_t start = 0;  ///< the measure the open section starts at
    friend bool operator==(const UnclosedRepeatFrame&, const UnclosedRepeatFrame&) = default;
};
struct EmptyEndingNumbers {
    std::string number_text;
    friend bool operator==(const EmptyEndingNumbers&, const EmptyEndingNumbers&) = default;
};
struct InvalidEndingNumber {
    std::string number_text;
    std::string piece;
    friend bool operator==(const InvalidEndingNumber&, const InvalidEndingNumber&) = default;
};
/// The numbers the score holds for an ending differ from those its text names; the text's are used.
struct EndingNumberMismatch {
    std::string number_text;
    std::vector<std::uint32_t> numbers;  ///< read from the text
    friend bool operator==(const EndingNumberMismatch&, const EndingNumberMismatch&) = default;
};
struct EndingNumbersChanged {
    std::uint32_t boundary = 0;
    std::vector<std::uint32_t> start_numbers;
    std::vector<std::uint32_t> stop_numbers;
    friend bool operator==(const EndingNumbersChanged&, const EndingNumbersChanged&) = default;
};
struct RepeatTimesIgnored {
    std::uint32_t boundary = 0;
    stavel_model::score::RepeatDirection direction = stavel_model::score::RepeatDirection::Forward;
    friend bool operator==(const RepeatTimesIgnored&, const RepeatTimesIgnored&) = default;
};
struct AfterJumpIgnored {
    std::uint32_t boundary = 0;
    stavel_model::score::RepeatDirection direction = stavel_model::score::RepeatDirection::Forward;
    bool after_jump = false;  ///< the value written
    friend bool operator==(const AfterJumpIgnored&, const AfterJumpIgnored&) = default;
};
struct EndingStopWithoutStart {
    std::uint32_t boundary = 0;
    std::vector<std::uint32_t> numbers;
    friend bool operator==(const EndingStopWithoutStart&, const EndingStopWithoutStart&) = default;
};
struct EndingStartWithoutStop {
    std::uint32_t start = 0;
    std::vector<std::uint32_t> numbers;
    friend bool operator==(const EndingStartWithoutStop&, const EndingStartWithoutStop&) = default;
};
struct OverlappingEndings {
    std::uint32_t measure = 0;
    friend bool operator==(const OverlappingEndings&, const OverlappingEndings&) = default;
};
struct InvalidMeasureLength {
    std::uint32_t measure = 0;
    friend bool operator==(const InvalidMeasureLength&, const InvalidMeasureLength&) = default;
};
/// Notes start at or after the measure's nominal end; the measure is lengthened to them.
struct MeasureContentOverflow {
    std::uint32_t measure = 0;
    Ratio nominal;  ///< whole notes
    Ratio extent;   ///< whole notes
    friend bool operator==(const MeasureContentOverflow&, const MeasureContentOverflow&) = default;
};

// Play-order expansion.

struct OccurrenceTimeOverflow {
    friend bool operator==(const OccurrenceTimeOverflow&, const OccurrenceTimeOverflow&) = default;
};
struct ExpansionLimitReached {
    options::ExpansionLimit limit = options::ExpansionLimit::MeasureVisits;
    std::uint32_t maximum = 0;
    friend bool operator==(const ExpansionLimitReached&, const ExpansionLimitReached&) = default;
};

// The plan stages.

/// A cue note is not played.
struct CueNote {
    friend bool operator==(const CueNote&, const CueNote&) = default;
};
/// A grace note is not played.
struct SilentGraceNote {
    friend bool operator==(const SilentGraceNote&, const SilentGraceNote&) = default;
};
/// A member reached by a tie whose pass lists exclude this pass starts a note of its own.
struct TieContinuationInactive {
    std::uint32_t pass = 0;
    friend bool operator==(const TieContinuationInactive&, const TieContinuationInactive&) = default;
};
/// Parts set different values at one place of a lane ("tempo", "meter", "rehearsal", ...); the lower part wins.
struct LaneConflict {
    std::string_view lane;
    Ratio qstamp;
    std::uint32_t kept_part = 0;
    std::uint32_t conflicting_part = 0;
    friend bool operator==(const LaneConflict&, const LaneConflict&) = default;
};
struct SoundTempoNotKept {
    friend bool operator==(const SoundTempoNotKept&, const SoundTempoNotKept&) = default;
};
/// A fine whose text is not "yes".
struct UnsupportedFine {
    std::string text;
    friend bool operator==(const UnsupportedFine&, const UnsupportedFine&) = default;
};
/// A dynamics percentage above full velocity, unscaled.
struct VelocityAboveFull {
    Ratio value;
    friend bool operator==(const VelocityAboveFull&, const VelocityAboveFull&) = default;
};
struct MalformedPassFilter {
    std::string text;
    friend bool operator==(const MalformedPassFilter&, const MalformedPassFilter&) = default;
};
struct UnsupportedPedalType {
    stavel_model::score::PedalType pedal_type = stavel_model::score::PedalType::Continue;
    friend bool operator==(const UnsupportedPedalType&, const UnsupportedPedalType&) = default;
};
struct ControllerLifecycle {
    plan::PedalKind pedal = plan::PedalKind::Damper;
    plan::ControllerLifecycleIssue issue = plan::ControllerLifecycleIssue::DuplicateAttack;
    friend bool operator==(const ControllerLifecycle&, const ControllerLifecycle&) = default;
};
struct TieContinuationMissing {
    std::uint32_t pass = 0;
    friend bool operator==(const TieContinuationMissing&, const TieContinuationMissing&) = default;
};
struct OpenTieAtEnd {
    std::uint32_t pass = 0;  ///< the last pass of the note
    friend bool operator==(const OpenTieAtEnd&, const OpenTieAtEnd&) = default;
};
struct SoundingTimesRejected {
    Ratio onset;
    Ratio end;
    friend bool operator==(const SoundingTimesRejected&, const SoundingTimesRejected&) = default;
};
struct TieExtensionConflict {
    Ratio note_start;
    Ratio member_sounding_end;
    Ratio member_written_end;
    friend bool operator==(const TieExtensionConflict&, const TieExtensionConflict&) = default;
};
struct ZeroTempo {
    friend bool operator==(const ZeroTempo&, const ZeroTempo&) = default;
};
struct ZeroTempoReplaced {
    Ratio tempo;  ///< the tempo used instead
    friend bool operator==(const ZeroTempoReplaced&, const ZeroTempoReplaced&) = default;
};
struct DefaultInitialTempo {
    Ratio tempo;
    friend bool operator==(const DefaultInitialTempo&, const DefaultInitialTempo&) = default;
};
/// A note whose start and end fall into one nanosecond, or in the wrong order.
struct QuantizedNoteCollapsed {
    std::uint64_t start_ns = 0;
    std::uint64_t end_ns = 0;
    friend bool operator==(const QuantizedNoteCollapsed&, const QuantizedNoteCollapsed&) = default;
};

// Every stage that cuts a collection.

struct ResourceLimit {
    options::PlanResource resource = options::PlanResource::Instruments;
    std::uint32_t limit = 0;
    std::uint64_t requested = 0;
    friend bool operator==(const ResourceLimit&, const ResourceLimit&) = default;
};

// Notation realization and the identity transforms: a family ("notation", "grace", "timing", "velocity") and a
// kebab-case code ("missing-following-anchor", "sub-nanosecond-order-run").

struct Realization {
    std::string family;
    std::string code;
    friend bool operator==(const Realization&, const Realization&) = default;
};
struct Transform {
    std::string_view family;
    std::string_view code;
    friend bool operator==(const Transform&, const Transform&) = default;
};

}  // namespace diagnostic

using DiagnosticKind = std::variant<
    diagnostic::ModelWarning, diagnostic::UnresolvedInstrumentReference, diagnostic::AmbiguousInstrument,
    diagnostic::MissingInstrumentDeclaration, diagnostic::UnplayablePitch, diagnostic::DuplicateInstrumentReference,
    diagnostic::UnmatchedTie, diagnostic::UnterminatedTie, diagnostic::TiePassFilter,
    diagnostic::InvalidWrittenPosition, diagnostic::RepeatConflict, diagnostic::EndingConflict,
    diagnostic::ImplicitMeasureConflict, diagnostic::PartNavigationConflict, diagnostic::DuplicateNavigationTarget,
    diagnostic::UnresolvedNavigationTarget, diagnostic::AmbiguousNavigationTarget, diagnostic::InvalidNavigationFilter,
    diagnostic::NavigationFilterWithoutAction, diagnostic::ConflictingNavigation, diagnostic::MisplacedNavigationMark,
    diagnostic::NavigationActionReused, diagnostic::RepeatPreemptedByJump, diagnostic::MidMeasureBarlineElement,
    diagnostic::ZeroRepeatTimes, diagnostic::ImplicitRepeatFrame, diagnostic::UnclosedRepeatFrame,
    diagnostic::EmptyEndingNumbers, diagnostic::InvalidEndingNumber, diagnostic::EndingNumberMismatch,
    diagnostic::EndingNumbersChanged, diagnostic::RepeatTimesIgnored, diagnostic::AfterJumpIgnored,
    diagnostic::EndingStopWithoutStart, diagnostic::EndingStartWithoutStop, diagnostic::OverlappingEndings,
    diagnostic::InvalidMeasureLength, diagnostic::MeasureContentOverflow, diagnostic::OccurrenceTimeOverflow,
    diagnostic::ExpansionLimitReached, diagnostic::CueNote, diagnostic::SilentGraceNote,
    diagnostic::TieContinuationInactive, diagnostic::LaneConflict, diagnostic::SoundTempoNotKept,
    diagnostic::UnsupportedFine, diagnostic::VelocityAboveFull, diagnostic::MalformedPassFilter,
    diagnostic::UnsupportedPedalType, diagnostic::ControllerLifecycle, diagnostic::TieContinuationMissing,
    diagnostic::OpenTieAtEnd, diagnostic::SoundingTimesRejected, diagnostic::TieExtensionConflict,
    diagnostic::ZeroTempo, diagnostic::ZeroTempoReplaced, diagnostic::DefaultInitialTempo,
    diagnostic::QuantizedNoteCollapsed, diagnostic::ResourceLimit, diagnostic::Realization, diagnostic::Transform>;

static_assert(std::variant_size_v<DiagnosticKind> == 61);

}  // namespace stavel_performance
