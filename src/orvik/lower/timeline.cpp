#include "orvik/lower/timeline.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>

#include "base/checked.h"
#include "base/overloaded.h"
#include "orvik/lower/diagnostics.h"

namespace orvik_core::lower::timeline {

namespace {

namespace music = syntax::music;
using diagnostic::Span;
using model::BarlineKind;
using model::Fraction;
using model::OverlaySegment;
using model::TimelineEventKind;
using model::VoiceMeasureTimeline;
using model::VoiceTimedEvent;

/// Widens `target` to cover `span`; an empty target is replaced.
void widen(Span& target, Span span) {
    if (target.empty()) {
        target = span;
        return;
    }
    target = Span{std::min(target.start, span.start), std::max(target.end, span.end)};
}

bool is_content(const TimelineEventKind& kind) {
    return std::holds_alternative<model::TimelineNote>(kind) || std::holds_alternative<model::TimelineRest>(kind) ||
           std::holds_alternative<model::SpacerEvent>(kind) || std::holds_alternative<model::TimelineBarline>(kind) ||
           std::holds_alternative<model::EndingEvent>(kind) || std::holds_alternative<model::EndingCloseEvent>(kind);
}

bool has_content(const VoiceMeasureTimeline& measure) {
    return std::any_of(measure.events.begin(), measure.events.end(),
                       [](const VoiceTimedEvent& event) { return is_content(event.kind); });
}

/// Only barlines and key, meter and clef changes.
bool is_barline_only(const VoiceMeasureTimeline& measure) {
    return std::all_of(measure.events.begin(), measure.events.end(), [](const VoiceTimedEvent& event) {
        return std::holds_alternative<model::TimelineBarline>(event.kind) ||
               std::holds_alternative<model::KeySignatureModel>(event.kind) ||
               std::holds_alternative<model::MeterModel>(event.kind) ||
               std::holds_alternative<model::ClefEvent>(event.kind);
    });
}

std::optional<BarlineKind> barline_kind(const VoiceTimedEvent& event) {
    if (const auto* barline = std::get_if<model::TimelineBarline>(&event.kind)) {
        return barline->kind;
    }
    return std::nullopt;
}

/// A regular barline, or a spelling read as one: a measure boundary and nothing more, never drawn in its own style.
bool is_plain(BarlineKind kind) {
    return kind == BarlineKind::Regular || kind == BarlineKind::Liberal;
}

/// A barline that tells the player to go back or to start a repeat: written twice, each one is read.
bool is_repeat(BarlineKind kind) {
    return kind == BarlineKind::RepeatStart || kind == BarlineKind::RepeatEnd || kind == BarlineKind::DoubleRepeat;
}

/// Whether `kind`, written straight after a barline of kind `last` with nothing between, shows and plays nothing
/// that one does not: the same barline again when it is no repeat ("C [[[[ D", "C2 || || D2"), or a double or final
/// barline after a repeat end (":| || |:"), which drawn over it would thicken its heavy line into a block.
bool adds_nothing_after(BarlineKind last, BarlineKind kind) {
    if (kind == last) {
        return !is_repeat(kind);
    }
    return (kind == BarlineKind::Double || kind == BarlineKind::Final) &&
           (last == BarlineKind::RepeatEnd || last == BarlineKind::DoubleRepeat);
}

/// A barline that `measure` already ends with, at `start`, and that the barline `kind` written after it adds
/// nothing to: the measure keeps that one, and the new one adds no event of its own.
bool ends_with_same_barline(const VoiceMeasureTimeline& measure, BarlineKind kind, Fraction start) {
    if (measure.events.empty()) {
        return false;
    }
    const VoiceTimedEvent& last = measure.events.back();
    const auto last_kind = barline_kind(last);
    return last_kind && last.start == start && adds_nothing_after(*last_kind, kind);
}

bool holds_repeat_start(const VoiceMeasureTimeline& measure) {
    return std::any_of(measure.events.begin(), measure.events.end(),
                       [](const VoiceTimedEvent& event) { return barline_kind(event) == BarlineKind::RepeatStart; });
}

std::vector<model::RepeatEndingPartModel> repeat_ending_parts_model(
    const std::vector<music::VariantEndingPart>& parts) {
    std::vector<model::RepeatEndingPartModel> result;
    result.reserve(parts.size());
    for (const auto& part : parts) {
        std::visit(base::overloaded{
                       [&](const music::EndingNumber& number) {
                           result.emplace_back(model::EndingNumberPart{number.number.value});
                       },
                       [&](const music::EndingRange& range) {
                           result.emplace_back(model::EndingRangePart{range.first.value, range.second.value});
                       },
                       [&](const music::EndingLabel& label) { result.emplace_back(model::EndingTextPart{label.text}); },
                   },
                   part);
    }
    return result;
}

VoiceTimedEvent zero_length_event(TimelineEventKind kind, Fraction start, Span span) {
    return VoiceTimedEvent{.kind = std::move(kind), .start = start, .duration = Fraction{0, 1}, .span = span};
}

struct OverlayBuilder {
    std::string id;
    Span anchor_span;
    std::vector<VoiceTimedEvent> events;
    Span content_span;
    Fraction expected_duration;
    Fraction position;
    Fraction last_start;
    std::uint32_t measure_index = 0;
};

/// Counts of a measure's main events, kept as they arrive so that barlines need not scan the measure.
struct MeasureCounts {
    std::size_t content = 0;           ///< notes, rests, spacers, barlines and endings
    std::size_t not_barline_like = 0;  ///< anything but barlines and key, meter and clef changes
    std::size_t notes_or_rests = 0;
    std::size_t plain_barlines = 0;
    /// The latest end of the measure's notes and rests, kept as they arrive: barlines pushed back into the measure
    /// stand there, and a run of them must not scan the measure again for each one.
    Fraction sounding_end{0, 1};

    void count(const TimelineEventKind& kind) {
        content += is_content(kind) ? 1 : 0;
        const bool barline_like = std::holds_alternative<model::TimelineBarline>(kind) ||
                                  std::holds_alternative<model::KeySignatureModel>(kind) ||
                                  std::holds_alternative<model::MeterModel>(kind) ||
                                  std::holds_alternative<model::ClefEvent>(kind);
        not_barline_like += barline_like ? 0 : 1;
        notes_or_rests +=
            std::holds_alternative<model::TimelineNote>(kind) || std::holds_alternative<model::TimelineRest>(kind);
        const auto* barline = std::get_if<model::TimelineBarline>(&kind);
        plain_barlines += barline != nullptr && is_plain(barline->kind) ? 1 : 0;
    }
};

/// The part labels that a measure took over from the end of the measure before: where each stood among that
/// measure's events, in order, and the position they had there.
struct CarriedLabels {
    std::vector<std::size_t> indices;
    Fraction start{0, 1};
};

class VoiceTimelineBuilder {
  public:
    VoiceTimelineBuilder(std::string voice, std::optional<Fraction> duration, bool single,
                         std::vector<diagnostic::Diagnostic>& diagnostics)
        : voice_id_(std::move(voice)), measure_duration_(duration), single_voice_(single), diagnostics_(diagnostics) {
        measures_.push_back(VoiceMeasureTimeline{});
        counts_.emplace_back();
        carried_.emplace_back();
    }

    /// The lowered events still to be added after the one being added.
    void expect(std::size_t remaining) { remaining_ = remaining; }

    void add(voice::LoweredEvent event) {
        std::visit(base::overloaded{
                       [&](voice::TimedEvent& timed) { add_timed(std::move(timed)); },
                       [&](voice::Marker& marker) { add_marker(marker.event); },
                       [&](voice::OverlayStart& overlay) { start_overlay(overlay.span); },
                       [&](voice::VariantEndingStart& ending) {
                           add_zero(model::EndingEvent{repeat_ending_parts_model(ending.parts)}, ending.span);
                       },
                       [&](voice::EndingCloseChange& change) {
                           add_zero(model::EndingCloseEvent{change.close.parts, change.close.close, change.close.side},
                                    change.close.span);
                       },
                       [&](voice::KeyChange& change) {
                           const Span span = change.key.span;
                           add_zero(std::move(change.key), span);
                       },
                       [&](voice::MeterChange& change) {
                           const Span span = change.meter.span;
                           add_zero(std::move(change.meter), span);
                       },
                       [&](voice::ClefChange& change) {
                           const Span span = change.clef.span;
                           add_zero(std::move(change.clef), span);
                       },
                       [&](voice::TempoChange& change) {
                           const Span span = change.tempo.span;
                           add_zero(std::move(change.tempo), span);
                       },
                       [&](voice::PartLabel& label) { add_zero(model::PartLabelEvent{label.text}, label.span); },
                       [&](voice::MeasureLabel& label) { measures_.back().label = std::move(label.text); },
                   },
                   event.form);
    }

    std::vector<VoiceMeasureTimeline> finish() {
        finish_overlay();
        trim_trailing_measures();
        return std::move(measures_);
    }

  private:
    void add_timed(voice::TimedEvent timed) {
        const Fraction duration = timed.atom.duration();
        const Span span = timed.atom.span();
        bool shares_onset = false;
        TimelineEventKind kind;
        bool is_lead = false;
        if (const model::AtomNote* note = timed.atom.note()) {
            shares_onset = note->chord_continuation;
            kind = model::TimelineNote{.octave = note->octave,
                                       .written_accidental = note->written_accidental,
                                       .effective_accidental = note->effective_accidental,
                                       .chord_continuation = note->chord_continuation,
                                       .letter = note->letter,
                                       .accidental_span = note->accidental_span};
            is_lead = timed.is_lead;
        } else if (const auto* rest = std::get_if<model::AtomRest>(&timed.atom.value)) {
            kind = model::TimelineRest{.invisible = rest->invisible,
                                       .multi_measure = rest->multi_measure,
                                       .measure_count = rest->measure_count};
        } else {
            kind = model::SpacerEvent{};
        }
        Fraction& position = overlay_ ? overlay_->position : position_;
        Fraction& last_start = overlay_ ? overlay_->last_start : last_start_;
        const Fraction start = shares_onset ? last_start : position;
        if (!shares_onset) {
            last_start = start;
            position = model::saturating_sum(start, duration);
        }
        VoiceTimedEvent event{.attachments = std::move(timed.attachments),
                              .kind = std::move(kind),
                              .start = start,
                              .duration = duration,
                              .span = span,
                              .line = timed.line,
                              .ordinal = timed.ordinal,
                              .is_lead = is_lead};
        if (overlay_) {
            overlay_->events.push_back(std::move(event));
            widen(overlay_->content_span, span);
        } else {
            MeasureCounts& counts = counts_.back();
            counts.count(event.kind);
            if (std::holds_alternative<model::TimelineNote>(event.kind) ||
                std::holds_alternative<model::TimelineRest>(event.kind)) {
                counts.sounding_end = std::max(counts.sounding_end, model::saturating_sum(event.start, event.duration));
            }
            measures_.back().events.push_back(std::move(event));
            widen(measures_.back().span, span);
        }
    }

    void add_zero(TimelineEventKind kind, Span span) {
        counts_.back().count(kind);
        measures_.back().events.push_back(zero_length_event(std::move(kind), position_, span));
    }

    void add_marker(const model::Event& event) {
        if (const auto* spacer = std::get_if<model::EventSpacer>(&event)) {
            add_zero(model::SpacerEvent{}, spacer->span);
        } else if (const auto* barline = std::get_if<model::EventBarline>(&event)) {
            // Each barline of a run is a boundary of its own, read in turn at its own bytes.
            const std::size_t length = barline->span.length() / std::max<std::size_t>(barline->count, 1);
            for (std::size_t index = 0; index < barline->count; ++index) {
                const std::size_t start = barline->span.start + index * length;
                add_barline(barline->kind, Span{start, start + length});
            }
        }
    }

    void start_overlay(Span anchor) {
        finish_overlay();
        Fraction expected = position_;
        if (expected.is_zero()) {
            expected = measure_duration_.value_or(Fraction{0, 1});
        }
        const std::uint32_t number = base::saturating_add(overlay_count_, 1U);
        overlay_count_ = number;
        overlay_ = OverlayBuilder{.id = voice_id_ + ".overlay" + std::to_string(number),
                                  .anchor_span = anchor,
                                  .content_span = anchor,
                                  .expected_duration = expected,
                                  .measure_index = measure_index_};
    }

    void finish_overlay() {
        if (!overlay_) {
            return;
        }
        OverlayBuilder overlay = std::move(*overlay_);
        overlay_.reset();
        const Fraction filled = overlay.position;
        const Fraction expected = overlay.expected_duration;
        if (filled < expected) {
            diagnostics_.push_back(
                diagnostics::overlay_incomplete_measure_warning(overlay.anchor_span, filled, expected));
        } else if (filled > expected) {
            diagnostics_.push_back(
                diagnostics::overlay_overfull_measure_warning(overlay.anchor_span, filled, expected));
        }
        measures_.back().overlays.push_back(OverlaySegment{.id = std::move(overlay.id),
                                                           .anchor_span = overlay.anchor_span,
                                                           .events = std::move(overlay.events),
                                                           .content_span = overlay.content_span,
                                                           .expected_duration = expected,
                                                           .duration = filled,
                                                           .measure_index = overlay.measure_index});
    }

    void push_barline(BarlineKind kind, Span span) {
        VoiceMeasureTimeline& measure = measures_.back();
        if (!ends_with_same_barline(measure, kind, position_)) {
            counts_.back().count(model::TimelineBarline{kind});
            measure.events.push_back(zero_length_event(model::TimelineBarline{kind}, position_, span));
        }
        if (measure_index_ != 0 && measure.span.empty() &&
            (kind == BarlineKind::Invisible || kind == BarlineKind::Final)) {
            measure.span = Span{measure.span.start, span.end};
        } else {
            widen(measure.span, span);
        }
    }

    void push_barline_to_previous_measure(BarlineKind kind, Span span) {
        VoiceMeasureTimeline& previous = measures_[measures_.size() - 2];
        MeasureCounts& counts = counts_[counts_.size() - 2];
        widen(previous.span, span);
        if (ends_with_same_barline(previous, kind, counts.sounding_end)) {
            return;
        }
        // A repeat end written straight after a double or final barline ("||" then ":|" opening the next line)
        // says all that one does and more: it stands in its place rather than beside it.
        if (!previous.events.empty()) {
            VoiceTimedEvent& last = previous.events.back();
            const auto last_kind = barline_kind(last);
            if (last_kind && last.start == counts.sounding_end && adds_nothing_after(kind, *last_kind)) {
                last.kind = model::TimelineBarline{kind};
                last.span = span;
                return;
            }
        }
        counts.count(model::TimelineBarline{kind});
        // A run of barlines with no music between them piles into the measure before it, one event each; once the
        // pile is long, give it room for every event still to come rather than a chain of doubled copies.
        constexpr std::size_t long_pile = 1024;
        if (previous.events.size() >= long_pile && previous.events.size() == previous.events.capacity()) {
            previous.events.reserve(previous.events.size() + 1 + remaining_);
        }
        previous.events.push_back(zero_length_event(model::TimelineBarline{kind}, counts.sounding_end, span));
    }

    void close_measure(BarlineKind kind, Span span) {
        push_barline(kind, span);
        const Fraction end = position_;
        measure_index_ = base::saturating_add(measure_index_, 1U);
        position_ = Fraction{0, 1};
        last_start_ = Fraction{0, 1};
        measures_.push_back(VoiceMeasureTimeline{.span = Span{span.end, span.end}, .index = measure_index_});
        counts_.emplace_back();
        carried_.emplace_back();
        carry_closing_part_labels(end);
    }

    /// A part label written after a measure's last note and before the barline that closes it ("d\nP:B\n|:") names
    /// the section that begins after the barline: it moves to the start of the new measure. Where it came from is
    /// kept, so that it can go back if no music follows the barline.
    void carry_closing_part_labels(Fraction end) {
        std::vector<VoiceTimedEvent>& closed = measures_[measures_.size() - 2].events;
        auto first = closed.end();
        while (first != closed.begin()) {
            const VoiceTimedEvent& event = *std::prev(first);
            const bool closing =
                event.start == end && event.duration.is_zero() &&
                (!is_content(event.kind) || std::holds_alternative<model::TimelineBarline>(event.kind));
            if (!closing) {
                break;
            }
            --first;
        }
        const auto is_label = [](const VoiceTimedEvent& event) {
            return std::holds_alternative<model::PartLabelEvent>(event.kind);
        };
        CarriedLabels& carried = carried_.back();
        carried.start = end;
        for (auto it = first; it != closed.end(); ++it) {
            if (is_label(*it)) {
                carried.indices.push_back(static_cast<std::size_t>(it - closed.begin()));
            }
        }
        const auto labels = std::stable_partition(first, closed.end(), [&](const auto& e) { return !is_label(e); });
        for (auto it = labels; it != closed.end(); ++it) {
            it->start = Fraction{0, 1};
            counts_.back().count(it->kind);
            measures_.back().events.push_back(std::move(*it));
        }
        closed.erase(labels, closed.end());
    }

    void add_barline(BarlineKind kind, Span span) {
        finish_overlay();
        const VoiceMeasureTimeline& current = measures_.back();
        const bool at_start = position_.is_zero() && current.overlays.empty();
        const MeasureCounts& counts = counts_.back();
        const bool content = counts.content > 0;
        const bool barline_only = counts.not_barline_like == 0;

        // A repeat end written at the start of the next line closes the measure before it.
        if ((kind == BarlineKind::RepeatEnd || kind == BarlineKind::DoubleRepeat) && at_start &&
            measures_.size() >= 2 && !content && counts_[counts_.size() - 2].notes_or_rests > 0) {
            push_barline_to_previous_measure(kind, span);
            return;
        }
        const bool lone_voice = single_voice_ && overlay_count_ == 0;
        // A second plain barline of a lone voice adds nothing.
        if (kind == BarlineKind::Regular && measure_index_ != 0 && lone_voice && at_start &&
            (!content || barline_only)) {
            return;
        }
        // Nor does a plain barline close a first measure that holds only barlines ("| | C D", a line that opens
        // with lone brackets): closing it would put an empty bar before the music. A barline the page shows in a
        // measure that holds only barlines ("| |: C D", "| |] C D" at the start of a tune, "C D | | |: E F" in a
        // tune of several voices) stands in place of the plain ones before it, where the measure starts.
        const bool opening_barlines = measure_index_ == 0 && measures_.size() == 1 && barline_only;
        if (at_start && (opening_barlines || (measure_index_ != 0 && barline_only)) && !is_plain(kind)) {
            drop_leading_plain_barlines(span);
        }
        // A measure that holds only barlines is not closed by another one, in a tune of several voices as of one:
        // "| | |" or "|: || |:" there would make a bar of silence that nobody wrote. Nor is a first one closed by
        // the same barline again ("|| || C D", "|: |: C D").
        const bool written_again =
            opening_barlines && (ends_with_same_barline(current, kind, position_) ||
                                 (kind == BarlineKind::RepeatStart && holds_repeat_start(current)));
        if (at_start && (counts_.back().content == 0 || (opening_barlines && is_plain(kind)) || written_again ||
                         (measure_index_ != 0 && barline_only))) {
            // A second start repeat before the music ("|: || |:") starts the same repeat: kept, it would stand
            // inside the measure and the repeat would start a bar late.
            if (kind == BarlineKind::RepeatStart && holds_repeat_start(current)) {
                return;
            }
            // A barline in an empty measure leads it rather than closing it.
            if (kind == BarlineKind::Regular || kind == BarlineKind::ThickThin || kind == BarlineKind::RepeatStart) {
                push_barline(kind, span);
                return;
            }
            // Before the music there is nothing for any other barline but a repeat end to close ("|| C D",
            // "[|] C D", ".| C D").
            if (measure_index_ == 0 && measures_.size() == 1 && !is_repeat(kind)) {
                push_barline(kind, span);
                return;
            }
            // A closing barline straight after another one ("|: ||", "| |]") ends the music before it; closing
            // here would make a measure of nothing that plays as a bar of silence.
            if (measure_index_ != 0 && measures_.size() >= 2 && counts_[counts_.size() - 2].notes_or_rests > 0) {
                push_barline_to_previous_measure(kind, span);
                return;
            }
            close_measure(kind, span);
            return;
        }
        // "||:" and "[|:" arrive as two barlines with one span; at the start of a tune both stay in measure 0.
        if (kind == BarlineKind::RepeatStart && position_.is_zero() && measure_index_ == 0 && measures_.size() == 1 &&
            !current.events.empty() && current.overlays.empty() &&
            std::all_of(current.events.begin(), current.events.end(), [&](const VoiceTimedEvent& event) {
                const auto leading = barline_kind(event);
                return leading && event.start.is_zero() && event.span == span &&
                       (*leading == BarlineKind::Double || *leading == BarlineKind::ThickThin);
            })) {
            push_barline(kind, span);
            return;
        }
        close_measure(kind, span);
    }

    /// Takes the plain barlines out of the current measure, which holds only barlines and changes, so that the
    /// barline written after them, with `span`, stands where the measure starts; they draw and play nothing there.
    void drop_leading_plain_barlines(Span span) {
        // Counted, so that a long run of other barlines before the music does not scan the measure for each one.
        if (counts_.back().plain_barlines == 0) {
            return;
        }
        VoiceMeasureTimeline& first = measures_.back();
        const auto plain = [](const VoiceTimedEvent& event) {
            const auto kind = barline_kind(event);
            return kind && is_plain(*kind);
        };
        const auto removed = std::erase_if(first.events, plain);
        if (removed == 0) {
            return;
        }
        counts_.back().content -= removed;
        counts_.back().plain_barlines = 0;
        if (std::none_of(first.events.begin(), first.events.end(),
                         [](const VoiceTimedEvent& event) { return barline_kind(event).has_value(); })) {
            first.span = Span{span.start, span.start};
        }
    }

    void trim_trailing_measures() {
        const bool may_trim_barline_only = single_voice_ && overlay_count_ == 0;
        while (measures_.size() > 1 && measures_.back().overlays.empty()) {
            const VoiceMeasureTimeline& last = measures_.back();
            if (has_content(last) && !(may_trim_barline_only && is_barline_only(last))) {
                break;
            }
            VoiceMeasureTimeline removed = std::move(measures_.back());
            CarriedLabels carried = std::move(carried_.back());
            measures_.pop_back();
            counts_.pop_back();
            carried_.pop_back();
            hand_back_part_labels(removed, carried, measures_.back());
            hand_over_barlines(removed, measures_.back());
        }
    }

    /// Part labels that no music follows do not vanish with the trimmed measure: those carried over its closing
    /// barline ("g\nP:B\n|]") return to where they were written, before that barline, and those written after it
    /// ("|]\nP:C") stand after it, both at the end of the measure before.
    static void hand_back_part_labels(VoiceMeasureTimeline& removed, const CarriedLabels& carried,
                                      VoiceMeasureTimeline& into) {
        // The carried labels opened the removed measure, and the measure before only grew at its end since.
        for (std::size_t i = 0; i < carried.indices.size(); ++i) {
            VoiceTimedEvent label = std::move(removed.events[i]);
            label.start = carried.start;
            const auto at = std::min(carried.indices[i], into.events.size());
            into.events.insert(into.events.begin() + static_cast<std::ptrdiff_t>(at), std::move(label));
        }
        removed.events.erase(removed.events.begin(),
                             removed.events.begin() + static_cast<std::ptrdiff_t>(carried.indices.size()));
        const auto written_after =
            std::stable_partition(removed.events.begin(), removed.events.end(),
                                  [](const auto& e) { return !std::holds_alternative<model::PartLabelEvent>(e.kind); });
        for (auto it = written_after; it != removed.events.end(); ++it) {
            it->start = carried.start;
            into.events.push_back(std::move(*it));
        }
        removed.events.erase(written_after, removed.events.end());
    }

    static void hand_over_barlines(VoiceMeasureTimeline& removed, VoiceMeasureTimeline& into) {
        for (VoiceTimedEvent& event : removed.events) {
            const auto kind = barline_kind(event);
            if (!kind || *kind == BarlineKind::Regular || *kind == BarlineKind::Liberal) {
                continue;
            }
            const auto holds = [&](auto&& predicate) {
                return std::any_of(into.events.begin(), into.events.end(), predicate);
            };
            if (*kind == BarlineKind::Final && holds([](const VoiceTimedEvent& held) {
                    const auto held_kind = barline_kind(held);
                    return held_kind == BarlineKind::RepeatEnd || held_kind == BarlineKind::DoubleRepeat;
                })) {
                continue;
            }
            if (holds([&](const VoiceTimedEvent& held) {
                    return barline_kind(held) == kind && held.span == event.span;
                })) {
                continue;
            }
            into.events.push_back(std::move(event));
        }
    }

    std::string voice_id_;
    std::vector<VoiceMeasureTimeline> measures_;
    std::vector<MeasureCounts> counts_;   ///< one per measure
    std::vector<CarriedLabels> carried_;  ///< one per measure
    std::size_t remaining_ = 0;
    std::optional<OverlayBuilder> overlay_;
    Fraction position_;
    Fraction last_start_;
    std::optional<Fraction> measure_duration_;
    std::uint32_t measure_index_ = 0;
    std::uint32_t overlay_count_ = 0;
    bool single_voice_ = false;
    std::vector<diagnostic::Diagnostic>& diagnostics_;
};

}  // namespace

model::VoiceTimeline build_voice_timeline(voice::LoweringState state, std::optional<Fraction> default_measure_duration,
                                          bool single_voice, std::vector<diagnostic::Diagnostic>& diagnostics) {
    if (state.meter_model && state.meter_model->measure_length) {
        default_measure_duration = state.meter_model->measure_length;
    }
    VoiceTimelineBuilder builder(state.voice_id.text, default_measure_duration, single_voice, diagnostics);
    for (std::size_t index = 0; index < state.events.size(); ++index) {
        builder.expect(state.events.size() - index - 1);
        builder.add(std::move(state.events[index]));
    }
    return model::VoiceTimeline{.id = std::move(state.voice_id),
                                .measures = builder.finish(),
                                .key = std::move(state.key_model),
                                .meter = std::move(state.meter_model),
                                .initial_properties = std::move(state.initial_properties),
                                .properties = std::move(state.properties),
                                .definition_span = state.definition_span};
}

}  // namespace orvik_core::lower::timeline
