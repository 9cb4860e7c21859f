/*
 * Turns the quantized metadata list into MIDI meta events and groups them into sortable bundles.
 * prepare_smf_metadata first gathers the key signatures that share a track, time and tick, then
 * walks the list, projecting each event to a message and pushing it into a MetadataWriter after
 * its optional source text. The writer holds the event list, the matching exact times and the text
 * budget. Its bundles() recovers each text-and-message pair from adjacency alone, so a text must
 * be pushed directly before the message it describes. Values that cannot be projected become
 * diagnostics or, with strict_metadata, fail the whole call.
 */
#include "stavel/midi/metadata/smf_metadata.h"

#include <array>
#include <limits>
#include <map>
#include <tuple>
#include <vector>

#include "base/hex.h"
#include "base/invariant.h"
#include "stavel/midi/exact_values.h"

namespace stavel_midi::metadata {

namespace {

using stavel_model::identity::ComponentKind;
using stavel_model::identity::SourceId;
using stavel_model::ratio::Ratio;
namespace music = stavel_model::music;

constexpr std::string_view kFileTextPrefix = "stavel/source/v1;revision=";
constexpr std::string_view kEventTextPrefix = "stavel/source/v1;occ=";
constexpr std::uint64_t kMicrosecondsPerMinute = 60'000'000;
// The tempo meta event stores its value in three bytes, so this is 2^24 - 1.
constexpr std::uint32_t kLargestTempo = 16'777'215;

// Indexed by the numeric value of ComponentKind, so the order here must follow that enum and a new
// kind needs its entry at the same position. The beam entry ends in a hyphen because
// source_identity appends the beam level to it.
constexpr std::array<std::string_view, 52> kComponentTexts = {"rest",
                                                              "clef",
                                                              "key-signature",
                                                              "time-signature",
                                                              "tempo",
                                                              "measure-style",
                                                              "credit",
                                                              "measure-number",
                                                              "page-number",
                                                              "header",
                                                              "footer",
                                                              "rights",
                                                              "part-label",
                                                              "instrument-label",
                                                              "notehead",
                                                              "stem",
                                                              "flag",
                                                              "beam-",
                                                              "accidental",
                                                              "dot",
                                                              "ledger-line",
                                                              "tremolo",
                                                              "playback-tie",
                                                              "tied",
                                                              "slur",
                                                              "articulation",
                                                              "fermata",
                                                              "tuplet",
                                                              "dynamic",
                                                              "expression",
                                                              "rehearsal",
                                                              "navigation-symbol",
                                                              "harmony",
                                                              "figured-bass",
                                                              "figured-bass-extend",
                                                              "lyric-text",
                                                              "lyric-elision",
                                                              "lyric-hyphen",
                                                              "lyric-extender",
                                                              "hairpin",
                                                              "arpeggio",
                                                              "ornament",
                                                              "pitch-transition",
                                                              "bend",
                                                              "chord-line",
                                                              "technical",
                                                              "pedal",
                                                              "direction-line",
                                                              "barline",
                                                              "repeat",
                                                              "ending",
                                                              "other"};

// Converts quarters per minute to microseconds per quarter. A rate of 120/1 gives 60,000,000 * 1 /
// 120 = 500,000, and 90/1 gives 666,666.67, rounded to 666,667.
std::optional<smf::PreparedMessage> project_tempo(const Ratio& rate) {
    if (rate.num <= 0 || rate.den <= 0) {
        return std::nullopt;
    }
    // The product is taken in 128 bits because a large denominator times sixty million can exceed
    // 64.
    const Int128 micros = round_half_up(Int128{kMicrosecondsPerMinute} * rate.den, rate.num);
    // Very slow rates fail at the upper bound: 4 quarters per minute gives 15,000,000 and fits, 3
    // gives 20,000,000 and is refused. The lower bound refuses rates so fast that they round to
    // zero.
    if (micros < 1 || micros > kLargestTempo) {
        return std::nullopt;
    }
    auto message = smf::PreparedMessage::set_tempo(static_cast<std::uint32_t>(micros));
    return message ? std::optional(*message) : std::nullopt;
}

// Accepts a meter with exactly one component, one beat count that fits a byte, and a power-of-two
// beat type. Anything else yields nullopt, which the caller reports as a refusal rather than
// writing an approximation.
std::optional<smf::PreparedMessage> project_meter(const music::TimeSignature& signature) {
    // The symbol only chooses how the numbers are drawn (C is 4/4, the cut C 2/2), so any symbol projects.
    const auto* measured = std::get_if<music::MeasuredTime>(&signature.form);
    if (measured == nullptr || measured->components.size() != 1) {
        return std::nullopt;
    }
    const auto& component = measured->components.front();
    if (component.beats.size() != 1 || component.beats[0] < 1 || component.beats[0] > 255) {
        return std::nullopt;
    }
    const std::uint32_t beat_type = component.beat_type;
    // A power of two shares no bit with its predecessor: 8 & 7 is 0, while 6 & 5 is 4 and is
    // refused. Zero is tested separately because it would pass the bit test.
    if (beat_type == 0 || (beat_type & (beat_type - 1)) != 0) {
        return std::nullopt;
    }
    std::uint8_t exponent = 0;
    // The file stores the beat type as an exponent of two, so 6/8 is written with beats 6 and
    // exponent 3. The largest 32-bit power of two stops the loop at 31, before the shift could
    // reach the width of the type.
    while ((1U << exponent) < beat_type) {
        ++exponent;
    }
    // The last two values are 24 MIDI clocks per metronome click and 8 thirty-second notes per
    // quarter, the same for every meter.
    auto message = smf::PreparedMessage::time_signature(static_cast<std::uint8_t>(component.beats[0]), exponent, 24, 8);
    return message ? std::optional(*message) : std::nullopt;
}

// Only a traditional signature of at most seven flats (-7) to seven sharps (7) projects. For
// instance, -3 with the minor mode becomes three flats with the minor flag set.
std::optional<smf::PreparedMessage> project_key(const music::KeySignature& key) {
    const auto* traditional = std::get_if<music::TraditionalKey>(&key.kind);
    if (traditional == nullptr || traditional->fifths < -7 || traditional->fifths > 7) {
        return std::nullopt;
    }
    // A signature written without a mode is the plain key signature, which the file states as major; a church
    // mode has no place in the file's major/minor flag.
    bool minor = false;
    if (std::holds_alternative<music::key_mode::Minor>(key.mode)) {
        minor = true;
    } else if (std::holds_alternative<music::key_mode::Other>(key.mode)) {
        return std::nullopt;
    }
    auto message = smf::PreparedMessage::key_signature(minor, traditional->fifths);
    return message ? std::optional(*message) : std::nullopt;
}

// Names the kind for a refused tempo or meter. Key signatures are refused in the group branch of
// prepare_smf_metadata, which names its kinds itself, and texts always project.
MetadataProjectionKind projection_kind(const lower::MetadataPayload& payload) {
    if (std::holds_alternative<lower::meta::Tempo>(payload)) {
        return MetadataProjectionKind::Tempo;
    }
    if (std::holds_alternative<lower::meta::TimeSignature>(payload)) {
        return MetadataProjectionKind::TimeSignature;
    }
    return MetadataProjectionKind::KeySignature;
}

smf::PreparedTrack track_of(const lower::MetadataTrack& track) {
    return track.conductor ? smf::PreparedTrack::conductor_track() : smf::PreparedTrack::musical(track.part);
}

// Writes the high half of each byte first, so 32 bytes give 64 lowercase digits.
std::string hex_of(const std::array<std::uint8_t, 32>& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(64);
    for (const std::uint8_t b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out;
}

/// Builds the appended event list, remembering each event's exact time, and keeps the text budget.
class MetadataWriter {
  public:
    // Keeps a reference to the options, which must therefore outlive the writer.
    explicit MetadataWriter(const MetadataOptions& options) : options_(options) {}

    // Charges one text against both limits and only then appends it. On any error the counters and
    // the event list are left as they were.
    base::Result<void, MetadataError> push_source_text(smf::PreparedTrack track, std::uint64_t tick, Ratio time,
                                                       std::string text) {
        // Rules out wraparound first, so that the sums in the two limit checks below are exact.
        if (count_ == std::numeric_limits<std::uint64_t>::max() ||
            bytes_ > std::numeric_limits<std::uint64_t>::max() - text.size()) {
            return base::fail(MetadataError{.kind = MetadataErrorKind::ArithmeticOverflow});
        }
        // The limit itself is still allowed: with a maximum of 2 the third text fails, reporting
        // amount 3 and limit 2.
        if (count_ + 1 > options_.max_source_texts) {
            return base::fail(MetadataError{.kind = MetadataErrorKind::TooManySourceTexts,
                                            .amount = count_ + 1,
                                            .limit = options_.max_source_texts});
        }
        if (bytes_ + text.size() > options_.max_source_text_bytes) {
            return base::fail(MetadataError{.kind = MetadataErrorKind::SourceTextBytesExceeded,
                                            .amount = bytes_ + text.size(),
                                            .limit = options_.max_source_text_bytes});
        }
        ++count_;
        // The size has to be added before the text is moved into the message.
        bytes_ += text.size();
        push(track, tick, time,
             smf::PreparedMessage::text_like(smf::PreparedMessageKind::SequencerSpecific, std::move(text)));
        return {};
    }

    // Appends to both lists together, so that index i names the same event in each. Messages
    // pushed here directly do not count against the text budget.
    void push(smf::PreparedTrack track, std::uint64_t tick, Ratio time, smf::PreparedMessage message) {
        auto event = smf::PreparedMidiEvent::make(track, tick, std::move(message));
        base::invariant(event.has_value(), "metadata events stand on their own tracks");
        events_.push_back(std::move(*event));
        times_.push_back(time);
    }

    // Call this before take_events(), which moves the list it reads.
    [[nodiscard]] std::vector<merge::PreparedEventBundle> bundles() const;
    std::vector<smf::PreparedMidiEvent> take_events() { return std::move(events_); }

  private:
    const MetadataOptions& options_;
    std::vector<smf::PreparedMidiEvent> events_;
    // The exact time of each entry in events_. An event carries only its tick, and two different
    // times may share one.
    std::vector<Ratio> times_;
    std::uint64_t count_ = 0;
    std::uint64_t bytes_ = 0;
};

// The file-wide text is sequencer-specific too, but it continues with the revision instead of the
// occurrence, so the prefix tells them apart and it is never paired with the event that follows
// it.
bool is_event_text(const smf::PreparedMidiEvent& event) {
    return event.message.kind() == smf::PreparedMessageKind::SequencerSpecific &&
           event.message.payload().starts_with(kEventTextPrefix);
}

// Walks the list once and joins an event text with the message right after it. When several texts
// precede one message, only the last is joined; the earlier ones become bundles of their own, and
// their ordinals keep them in front.
std::vector<merge::PreparedEventBundle> MetadataWriter::bundles() const {
    std::vector<merge::PreparedEventBundle> out;
    for (std::size_t i = 0; i < events_.size(); ++i) {
        const auto& first = events_[i];
        std::optional<smf::PreparedMidiEvent> second;
        const std::size_t start = i;
        if (is_event_text(first) && i + 1 < events_.size()) {
            const auto& next = events_[i + 1];
            // Track, tick and exact time must all agree, and the follower must not be another
            // text, before the two are treated as a pair.
            if (next.tick == first.tick && next.track == first.track && times_[i + 1] == times_[i] &&
                next.message.kind() != smf::PreparedMessageKind::SequencerSpecific) {
                second = next;
                // Steps over the joined message so that it does not also start a bundle.
                ++i;
            }
        }
        // The class comes from the message and not from its text; otherwise a marker with a source
        // text would sort among the metadata instead of after the note-ons.
        const auto& described = second ? *second : first;
        merge::PreparedBundleKey key;
        key.tick = first.tick;
        key.time = times_[start];
        key.bundle_class = described.message.kind() == smf::PreparedMessageKind::Marker ? merge::BundleClass::Marker
                                                                                        : merge::BundleClass::Metadata;
        // The conductor takes 0 and part n takes n + 1, so the conductor sorts before part 0 at
        // the same tick, time and class. The largest part number stays as it is, because adding
        // one would wrap it to the conductor's 0.
        key.part = first.track.conductor
                       ? 0
                       : (first.track.part == std::numeric_limits<std::uint32_t>::max() ? first.track.part
                                                                                        : first.track.part + 1);
        // The position of the bundle's first event, so pairs at positions 0-1 and 2-3 get ordinals
        // 0 and 2. It is unique within this pass and keeps otherwise equal keys in written order.
        key.ordinal = start;
        out.push_back({key, first, std::move(second)});
    }
    return out;
}

}  // namespace

// The amounts include the text that was refused. For a failed projection, the affected kind and
// source are in the error's fields, not in this sentence.
std::string MetadataError::text() const {
    switch (kind) {
        case MetadataErrorKind::ProjectionFailed:
            return "a score tempo, meter or key cannot be written exactly into a MIDI file";
        case MetadataErrorKind::TooManySourceTexts:
            return "the MIDI file would need " + std::to_string(amount) + " source texts, more than the limit of " +
                   std::to_string(limit);
        case MetadataErrorKind::SourceTextBytesExceeded:
            return "the MIDI source texts would take " + std::to_string(amount) + " bytes, more than the limit of " +
                   std::to_string(limit);
        case MetadataErrorKind::ArithmeticOverflow:
            return "the MIDI source texts are too many to count";
    }
    return {};
}

// Chooses the projection by payload type. The three text payloads always produce a message; tempo,
// meter and key may yield nullopt, and a key payload with a null pointer does so as well.
std::optional<smf::PreparedMessage> project_message(const lower::ExactMetadataEvent& event) {
    using K = smf::PreparedMessageKind;
    return std::visit(
        [](const auto& payload) -> std::optional<smf::PreparedMessage> {
            using T = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<T, lower::meta::SequenceName>) {
                return smf::PreparedMessage::text_like(K::SequenceName, payload.text.str());
            } else if constexpr (std::is_same_v<T, lower::meta::TrackName>) {
                return smf::PreparedMessage::text_like(K::TrackName, payload.text.str());
            } else if constexpr (std::is_same_v<T, lower::meta::Marker>) {
                return smf::PreparedMessage::text_like(K::Marker, payload.text.str());
            } else if constexpr (std::is_same_v<T, lower::meta::Tempo>) {
                return project_tempo(payload.quarters_per_minute);
            } else if constexpr (std::is_same_v<T, lower::meta::TimeSignature>) {
                return project_meter(payload.signature);
            } else {
                return payload.key ? project_key(*payload.key) : std::nullopt;
            }
        },
        event.payload);
}

// Produces, for a level 2 beam in occurrence 3, a text such as
// stavel/source/v1;occ=3;part=0;measure=4;event=1;member=0;component=beam-2;ordinal=0. Without an
// occurrence the field reads occ=none. The start must remain kEventTextPrefix, since bundles()
// recognises event texts by it.
std::string source_identity(std::optional<std::uint32_t> occurrence, const SourceId& source) {
    std::string component(kComponentTexts[static_cast<std::size_t>(source.component.kind())]);
    if (source.component.kind() == ComponentKind::Beam) {
        component += std::to_string(source.component.level());
    }
    return std::string(kEventTextPrefix) + (occurrence ? std::to_string(*occurrence) : "none") +
           ";part=" + std::to_string(source.part) + ";measure=" + std::to_string(source.measure) +
           ";event=" + std::to_string(source.event) + ";member=" + std::to_string(source.member) +
           ";component=" + component + ";ordinal=" + std::to_string(source.ordinal);
}

// Keeps the order of the input list, except that a group of equal key signatures is written once,
// at the place of its first member. An error abandons the whole result, including events already
// pushed.
base::Result<PreparedSmfMetadata, MetadataError> prepare_smf_metadata(const quantize::QuantizedMidiEvents& events,
                                                                      const MetadataOptions& options) {
    const auto& list = events.metadata;

    // Key signatures on one track at one time project together; any difference among them is a conflict.
    struct KeyGroup {
        std::vector<std::size_t> members;
        bool conflict = false;
    };
    // A map keeps its elements in place as it grows, which the pointers in group_of depend on. The
    // tick is part of the key, so one tick holds for every member of a group.
    std::map<std::tuple<lower::MetadataTrack, Ratio, std::uint64_t>, KeyGroup> groups;
    // Parallel to the input list; null for everything that is not a key signature.
    std::vector<KeyGroup*> group_of(list.size(), nullptr);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto* key = std::get_if<lower::meta::KeySignature>(&list[i].event.payload);
        if (key == nullptr) {
            continue;
        }
        KeyGroup& group = groups[{list[i].event.track, list[i].event.time, list[i].tick}];
        if (!group.members.empty()) {
            const auto& first = std::get<lower::meta::KeySignature>(list[group.members.front()].event.payload).key;
            // Comparing with the first member is enough to detect any difference in the group. Two
            // null keys count as the same and are refused later, when they fail to project, while
            // a null beside a real key is a conflict.
            const bool same = first == key->key || (first && key->key && *first == *key->key);
            group.conflict = group.conflict || !same;
        }
        group.members.push_back(i);
        group_of[i] = &group;
    }

    MetadataWriter writer(options);
    std::vector<MetadataProjectionDiagnostic> diagnostics;
    // The one place that decides what a refusal means. In strict mode the error leaves the whole
    // function through TRY; otherwise a diagnostic is recorded and the caller moves on to the next
    // event.
    const auto refuse = [&](MetadataProjectionKind kind,
                            const std::optional<SourceId>& source) -> base::Result<void, MetadataError> {
        if (options.strict_metadata) {
            return base::fail(
                MetadataError{.kind = MetadataErrorKind::ProjectionFailed, .projection = kind, .source = source});
        }
        diagnostics.push_back({source, kind});
        return {};
    };

    // Written in both the file and the event mode, ahead of everything else at tick 0, and charged
    // to the same budget as the event texts.
    if (options.source_identity != SourceIdentityMode::Off) {
        TRY(writer.push_source_text(
            smf::PreparedTrack::conductor_track(), 0, Ratio{},
            std::string(kFileTextPrefix) + hex_of(events.revision.bytes) + ";plan=" + hex_of(events.plan.bytes)));
    }
    const bool event_texts = options.source_identity == SourceIdentityMode::Events;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto& q = list[i];
        const auto& e = q.event;
        // Skipped before any text is built, so an excluded marker uses none of the budget.
        if (!options.include_markers && std::holds_alternative<lower::meta::Marker>(e.payload)) {
            continue;
        }
        const auto track = track_of(e.track);
        if (group_of[i] != nullptr) {
            const KeyGroup& group = *group_of[i];
            // The first member speaks for the group; later ones write nothing, not even a second
            // diagnostic.
            if (group.members.front() != i) {
                continue;
            }
            if (group.conflict) {
                TRY(refuse(MetadataProjectionKind::ConflictingKeySignatures, e.source));
                continue;
            }
            // Projected before any text is pushed, so a refused key leaves no text without its
            // message.
            auto message = project_message(e);
            if (!message) {
                TRY(refuse(MetadataProjectionKind::KeySignature, e.source));
                continue;
            }
            if (event_texts) {
                // Every member with a source is named, although only one key event follows. Equal
                // keys at list positions 3 and 7 give the text of 3, the text of 7 and then the
                // key, all written at position 3.
                for (const std::size_t member : group.members) {
                    if (list[member].event.source) {
                        TRY(writer.push_source_text(
                            track, q.tick, e.time,
                            source_identity(list[member].event.occurrence, *list[member].event.source)));
                    }
                }
            }
            writer.push(track, q.tick, e.time, std::move(*message));
            continue;
        }
        auto message = project_message(e);
        if (!message) {
            TRY(refuse(projection_kind(e.payload), e.source));
            continue;
        }
        // Nothing may be pushed between this text and its message, or bundles() would not join
        // them.
        if (event_texts && e.source) {
            TRY(writer.push_source_text(track, q.tick, e.time, source_identity(e.occurrence, *e.source)));
        }
        writer.push(track, q.tick, e.time, std::move(*message));
    }

    PreparedSmfMetadata out;
    // Must run before take_events() on the next line empties the writer.
    out.bundles = lower::SharedList<merge::PreparedEventBundle>(writer.bundles());
    out.events = lower::SharedList<smf::PreparedMidiEvent>(writer.take_events());
    out.diagnostics = lower::SharedList<MetadataProjectionDiagnostic>(std::move(diagnostics));
    // These four values are copied unchanged because merge_prepared_midi_events compares them with
    // those of the other passes and refuses to join results that differ.
    out.revision = events.revision;
    out.plan = events.plan;
    out.end_tick = events.end_tick;
    out.ticks_per_quarter = events.ticks_per_quarter;
    return out;
}

}  // namespace stavel_midi::metadata
