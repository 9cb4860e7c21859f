/*
 * Feeds a performance diagnostic to the caller's hasher as a fixed sequence of fields, so the
 * order and width of the writes are the result. encode_diagnostic drives it: stage, severity and
 * optional source go first, then encode_kind writes a one-byte code and the payload of that kind,
 * and encode_code closes with a tag and its payload. KindFields picks the payload by the type the
 * variant holds, while diagnostic_kind_code maps the variant's index to a code that departs from
 * the declared order in places. The hasher is the only shared state; swapping two writes changes
 * the hash of an unchanged diagnostic.
 */
#include "stavel/performance/fingerprint/diagnostic_record.h"

#include <type_traits>
#include <variant>

#include "base/overloaded.h"
#include "stavel/performance/fingerprint/field_encoders.h"

namespace stavel_performance::fingerprint {

namespace model = stavel_model::score;
namespace warning = stavel_model::score::model_warning;

namespace {

/// The declared position of the kind `T`.
template <class T, class... Kinds>
[[nodiscard]] constexpr std::size_t position_among(const std::variant<Kinds...>*) {
    // One flag per alternative, in declaration order. The pointer parameter is there only to
    // deduce Kinds and is not read, which is why a null pointer will do.
    constexpr bool is_it[] = {std::is_same_v<T, Kinds>...};
    std::size_t position = 0;
    // The loop has no bound because T must be one of the kinds. For any other type it would read
    // past the array, which a constant expression may not do, so kPositionOf would not compile.
    while (!is_it[position]) {
        ++position;
    }
    return position;
}

template <class T>
constexpr std::size_t kPositionOf = position_among<T>(static_cast<const DiagnosticKind*>(nullptr));

}  // namespace

// The comparisons rely on the declared order overflow, lifecycle, resource limit. With the
// resource limit at position 58, it gets 56, the lifecycle fills 57 and position 59 gets 58, so
// the subtractions leave no clash. Position 61 would then get 60, which is the overflow's code, so
// the codes stay distinct only while the positions end at 60. Recheck both fixed codes whenever a
// kind is added or moved.
std::uint8_t diagnostic_kind_code(std::size_t position) {
    // Two kinds keep codes of their own beyond the others, and the kinds after each close up behind it; the
    // lifecycle's code lies among those after the resource limit, which step over it.
    constexpr std::size_t kOverflow = kPositionOf<diagnostic::MeasureContentOverflow>;
    constexpr std::size_t kLifecycle = kPositionOf<diagnostic::ControllerLifecycle>;
    constexpr std::size_t kResourceLimit = kPositionOf<diagnostic::ResourceLimit>;
    constexpr std::uint8_t kOverflowCode = 60;
    constexpr std::uint8_t kLifecycleCode = 57;
    if (position < kOverflow) {
        return static_cast<std::uint8_t>(position);
    }
    if (position == kOverflow) {
        return kOverflowCode;
    }
    if (position < kLifecycle) {
        // The overflow has left its place, so one is taken off. The position is above kOverflow
        // here and cannot wrap below zero.
        return static_cast<std::uint8_t>(position - 1);
    }
    if (position == kLifecycle) {
        return kLifecycleCode;
    }
    if (position <= kResourceLimit) {
        // Both special kinds are declared earlier, so two places close up.
        return static_cast<std::uint8_t>(position - 2);
    }
    // Only one is taken off from here on, which leaves the code kResourceLimit - 1 unused by the
    // plain kinds. That is the slot meant for the lifecycle.
    return static_cast<std::uint8_t>(position - 1);
}

namespace {

// The count goes first so that neighbouring lists keep their boundary: [1] followed by [2, 3]
// gives 1, 1, 2, 2, 3, while [1, 2] followed by [3] gives 2, 1, 2, 1, 3. An empty list still
// writes its count of 0.
void encode_numbers(Sha256& hasher, const std::vector<std::uint32_t>& numbers) {
    write_count(hasher, numbers.size());
    for (std::uint32_t number : numbers) {
        write_u32(hasher, number);
    }
}

void encode_position(Sha256& hasher, const WrittenPosition& position) {
    write_u32(hasher, position.measure);
    write_ratio(hasher, position.tick);
}

// Hashes the enumerator's number in one byte, so renumbering an enum changes the hash, and values
// above 255 would lose their upper bits.
template <class Enum>
void write_enum(Sha256& hasher, Enum value) {
    write_u8(hasher, static_cast<std::uint8_t>(value));
}

// The warning's raw variant index is its tag, with no remapping as for the diagnostic kinds, so
// reordering the alternatives of ModelWarning changes the hash. The two typed lambdas win over the
// generic one for their types. InvalidPlayback needs its own because its measure number is written
// as an optional text.
void encode_model_warning(Sha256& hasher, const model::ModelWarning& found) {
    write_u8(hasher, static_cast<std::uint8_t>(found.index()));
    std::visit(base::overloaded{
                   [&](const warning::InvalidPlayback& w) {
                       write_text(hasher, w.code);
                       write_text(hasher, w.part_id);
                       write_option_text(hasher, w.measure_number);
                       write_text(hasher, w.subject);
                       write_u64(hasher, w.occurrences);
                   },
                   [&](const warning::Spanner& w) {
                       write_enum(hasher, w.problem);
                       write_text(hasher, w.name);
                       write_u8(hasher, w.number);
                       write_text(hasher, w.part_id);
                       write_text(hasher, w.measure_number);
                       write_u8(hasher, w.staff);
                       write_u8(hasher, w.voice);
                       write_u64(hasher, w.occurrences);
                   },
                   [&](const auto& w) {
                       write_text(hasher, w.part_id);
                       // The generic lambda serves the other warnings and tests at compile time
                       // which fields a type has. It knows only these fields: a warning type that
                       // gains another one still compiles here, but the new field stays out of the
                       // hash until it is written explicitly.
                       if constexpr (requires { w.measure_number; }) {
                           write_text(hasher, w.measure_number);
                       }
                       // A type with a staff must have a voice too, or this branch does not
                       // compile.
                       if constexpr (requires { w.staff; }) {
                           write_u8(hasher, w.staff);
                           write_u8(hasher, w.voice);
                       }
                   },
               },
               found);
}

/// The fields each kind of diagnostic adds after its code, in the order they are hashed.
struct KindFields {
    // Refers to the caller's hasher and does not own it. The const call operators can still feed
    // it, since their constness covers the reference and not the object behind it. A kind that has
    // fields but no overload here fails to compile, because the catch-all at the end accepts empty
    // types only.
    Sha256& hasher;

    // Two tags follow each other here: the diagnostic kind's code, already written by encode_kind,
    // and then the warning's own index.
    void operator()(const diagnostic::ModelWarning& d) const { encode_model_warning(hasher, d.warning); }
    void operator()(const diagnostic::UnresolvedInstrumentReference& d) const { write_text(hasher, d.instrument_id); }
    void operator()(const diagnostic::AmbiguousInstrument& d) const { write_u64(hasher, d.instrument_count); }
    void operator()(const diagnostic::DuplicateInstrumentReference& d) const { write_text(hasher, d.instrument_id); }
    void operator()(const diagnostic::TiePassFilter& d) const { write_text(hasher, d.pass_text); }
    // The four optional values carry a presence flag each, which ties a value to its side.
    // Retained times of 2 with none on the other side gives set, 2, unset; the reverse gives
    // unset, set, 2.
    void operator()(const diagnostic::RepeatConflict& d) const {
        write_u32(hasher, d.boundary);
        write_enum(hasher, d.direction);
        write_u32(hasher, d.retained_part);
        write_u32(hasher, d.other_part);
        encode_option_u16(hasher, d.retained_times);
        encode_option_u16(hasher, d.other_times);
        encode_option_bool(hasher, d.retained_after_jump);
        encode_option_bool(hasher, d.other_after_jump);
    }
    void operator()(const diagnostic::EndingConflict& d) const {
        write_u32(hasher, d.boundary);
        write_enum(hasher, d.ending_type);
        write_u32(hasher, d.retained_part);
        write_u32(hasher, d.other_part);
        encode_numbers(hasher, d.retained_numbers);
        encode_numbers(hasher, d.other_numbers);
    }
    void operator()(const diagnostic::ImplicitMeasureConflict& d) const {
        write_u32(hasher, d.measure);
        write_u32(hasher, d.first_part);
        write_u32(hasher, d.differing_part);
        write_bool(hasher, d.first_implicit);
        write_bool(hasher, d.differing_implicit);
    }
    void operator()(const diagnostic::PartNavigationConflict& d) const {
        write_u32(hasher, d.boundary);
        write_text(hasher, d.family);
        write_u32(hasher, d.retained_part);
        write_u32(hasher, d.other_part);
    }
    void operator()(const diagnostic::DuplicateNavigationTarget& d) const {
        write_enum(hasher, d.family);
        write_text(hasher, d.name);
        encode_position(hasher, d.retained);
        encode_position(hasher, d.dropped);
    }
    // The navigation action starts with its own tag and may carry a text, so the length of this
    // payload depends on the action.
    void operator()(const diagnostic::UnresolvedNavigationTarget& d) const {
        encode_position(hasher, d.position);
        encode_navigation(hasher, d.action);
    }
    void operator()(const diagnostic::AmbiguousNavigationTarget& d) const {
        encode_position(hasher, d.position);
        write_enum(hasher, d.family);
    }
    void operator()(const diagnostic::InvalidNavigationFilter& d) const {
        encode_position(hasher, d.position);
        write_text(hasher, d.filter);
    }
    void operator()(const diagnostic::NavigationFilterWithoutAction& d) const {
        encode_position(hasher, d.position);
        write_text(hasher, d.filter);
    }
    // The roles are told apart by order alone: exchanging winner and loser gives a different hash.
    void operator()(const diagnostic::ConflictingNavigation& d) const {
        write_u32(hasher, d.boundary);
        encode_navigation(hasher, d.winner);
        encode_navigation(hasher, d.loser);
    }
    void operator()(const diagnostic::MisplacedNavigationMark& d) const {
        encode_position(hasher, d.position);
        write_u32(hasher, d.used);
        encode_navigation(hasher, d.action);
    }
    void operator()(const diagnostic::NavigationActionReused& d) const {
        encode_position(hasher, d.position);
        encode_navigation(hasher, d.action);
    }
    void operator()(const diagnostic::RepeatPreemptedByJump& d) const {
        write_u32(hasher, d.boundary);
        encode_navigation(hasher, d.jump);
    }
    void operator()(const diagnostic::MidMeasureBarlineElement& d) const {
        write_u32(hasher, d.part);
        write_u32(hasher, d.measure);
        write_text(hasher, d.element);
    }
    void operator()(const diagnostic::ZeroRepeatTimes& d) const { write_u32(hasher, d.boundary); }
    void operator()(const diagnostic::ImplicitRepeatFrame& d) const { write_u32(hasher, d.boundary); }
    void operator()(const diagnostic::UnclosedRepeatFrame& d) const { write_u32(hasher, d.start); }
    void operator()(const diagnostic::EmptyEndingNumbers& d) const { write_text(hasher, d.number_text); }
    void operator()(const diagnostic::InvalidEndingNumber& d) const {
        write_text(hasher, d.number_text);
        write_text(hasher, d.piece);
    }
    void operator()(const diagnostic::EndingNumberMismatch& d) const {
        write_text(hasher, d.number_text);
        encode_numbers(hasher, d.numbers);
    }
    // Both lists are written in full, start before stop, in the order the vectors hold them.
    // Nothing is sorted here, so [1, 2] and [2, 1] count as different.
    void operator()(const diagnostic::EndingNumbersChanged& d) const {
        write_u32(hasher, d.boundary);
        encode_numbers(hasher, d.start_numbers);
        encode_numbers(hasher, d.stop_numbers);
    }
    void operator()(const diagnostic::RepeatTimesIgnored& d) const {
        write_u32(hasher, d.boundary);
        write_enum(hasher, d.direction);
    }
    void operator()(const diagnostic::AfterJumpIgnored& d) const {
        write_u32(hasher, d.boundary);
        write_enum(hasher, d.direction);
        write_bool(hasher, d.after_jump);
    }
    void operator()(const diagnostic::EndingStopWithoutStart& d) const {
        write_u32(hasher, d.boundary);
        encode_numbers(hasher, d.numbers);
    }
    void operator()(const diagnostic::EndingStartWithoutStop& d) const {
        write_u32(hasher, d.start);
        encode_numbers(hasher, d.numbers);
    }
    void operator()(const diagnostic::OverlappingEndings& d) const { write_u32(hasher, d.measure); }
    void operator()(const diagnostic::InvalidMeasureLength& d) const { write_u32(hasher, d.measure); }
    void operator()(const diagnostic::MeasureContentOverflow& d) const {
        write_u32(hasher, d.measure);
        write_ratio(hasher, d.nominal);
        write_ratio(hasher, d.extent);
    }
    void operator()(const diagnostic::ExpansionLimitReached& d) const {
        write_enum(hasher, d.limit);
        write_u32(hasher, d.maximum);
    }
    void operator()(const diagnostic::TieContinuationInactive& d) const { write_u32(hasher, d.pass); }
    void operator()(const diagnostic::LaneConflict& d) const {
        write_text(hasher, d.lane);
        write_ratio(hasher, d.qstamp);
        write_u32(hasher, d.kept_part);
        write_u32(hasher, d.conflicting_part);
    }
    void operator()(const diagnostic::UnsupportedFine& d) const { write_text(hasher, d.text); }
    void operator()(const diagnostic::VelocityAboveFull& d) const { write_ratio(hasher, d.value); }
    void operator()(const diagnostic::MalformedPassFilter& d) const { write_text(hasher, d.text); }
    void operator()(const diagnostic::UnsupportedPedalType& d) const { write_enum(hasher, d.pedal_type); }
    void operator()(const diagnostic::ControllerLifecycle& d) const {
        write_enum(hasher, d.pedal);
        write_enum(hasher, d.issue);
    }
    void operator()(const diagnostic::TieContinuationMissing& d) const { write_u32(hasher, d.pass); }
    void operator()(const diagnostic::OpenTieAtEnd& d) const { write_u32(hasher, d.pass); }
    void operator()(const diagnostic::SoundingTimesRejected& d) const {
        write_ratio(hasher, d.onset);
        write_ratio(hasher, d.end);
    }
    void operator()(const diagnostic::TieExtensionConflict& d) const {
        write_ratio(hasher, d.note_start);
        write_ratio(hasher, d.member_sounding_end);
        write_ratio(hasher, d.member_written_end);
    }
    void operator()(const diagnostic::ZeroTempoReplaced& d) const { write_ratio(hasher, d.tempo); }
    void operator()(const diagnostic::DefaultInitialTempo& d) const { write_ratio(hasher, d.tempo); }
    void operator()(const diagnostic::QuantizedNoteCollapsed& d) const {
        write_u64(hasher, d.start_ns);
        write_u64(hasher, d.end_ns);
    }
    // The request is written in 64 bits and the limit in 32, so a request far above the limit
    // keeps its full size in the hash.
    void operator()(const diagnostic::ResourceLimit& d) const {
        write_enum(hasher, d.resource);
        write_u32(hasher, d.limit);
        write_u64(hasher, d.requested);
    }
    void operator()(const diagnostic::Realization& d) const {
        write_text(hasher, d.family);
        write_text(hasher, d.code);
    }
    // Has the same payload layout as Realization. With equal texts, only the kind code written
    // before it keeps the two apart.
    void operator()(const diagnostic::Transform& d) const {
        write_text(hasher, d.family);
        write_text(hasher, d.code);
    }
    /// The kinds that carry nothing add nothing.
    template <class Empty>
    requires std::is_empty_v<Empty>
    void operator()(const Empty&) const {}
};

// The code must come before the payload, because the payloads do not name their own type. A
// content overflow, for example, writes 60 and then its measure, nominal length and extent.
void encode_kind(Sha256& hasher, const DiagnosticKind& kind) {
    write_u8(hasher, diagnostic_kind_code(kind.index()));
    std::visit(KindFields{hasher}, kind);
}

// The tag comes from the code itself and not from the payload's variant index, and the lambdas add
// no type marker. The payload type must therefore follow from the tag. The two integer lambdas
// match their types exactly, so a 7 held as std::uint32_t goes through write_u32 and one held as
// std::uint8_t through write_u8.
void encode_code(Sha256& hasher, const DiagnosticCode& code) {
    write_u8(hasher, code.tag());
    std::visit(base::overloaded{
                   [](const std::monostate&) {},
                   [&](const InstrumentId& instrument) {
                       write_u32(hasher, instrument.part);
                       write_u64(hasher, instrument.index);
                   },
                   [&](std::uint32_t value) { write_u32(hasher, value); },
                   [&](const Ratio& value) { write_ratio(hasher, value); },
                   [&](std::uint8_t value) { write_u8(hasher, value); },
               },
               code.payload());
}

}  // namespace

void encode_diagnostic(Sha256& hasher, const PerformanceDiagnostic& diagnostic) {
    write_u8(hasher, diagnostic.stage);
    write_u8(hasher, diagnostic.severity);
    // The flag is written in both cases, so that the kind code of a diagnostic without a source
    // cannot pass for the first bytes of a source.
    write_flag(hasher, diagnostic.source.has_value());
    if (diagnostic.source) {
        encode_source(hasher, *diagnostic.source);
    }
    encode_kind(hasher, diagnostic.kind);
    encode_code(hasher, diagnostic.code);
}

}  // namespace stavel_performance::fingerprint
