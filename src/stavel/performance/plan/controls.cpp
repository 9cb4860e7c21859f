/*
 * Collects timed controls from a score by walking its measure occurrences in play order. One
 * ControlWalk first offers the playback actions of the part labels at position zero, then splits
 * each direction mark into its components and its sound attributes, and passes the results to a
 * shared ControlCollector. The walk remembers which pedal lines are open in a part from one event
 * to the next, so events have to reach it in the order they are played. Once the collector is
 * finished, controls get the staff and voice of their source event and the derived loudness levels
 * are merged in.
 */
#include "stavel/performance/plan/controls.h"

#include <bitset>
#include <map>
#include <optional>
#include <string>

#include "base/checked.h"
#include "base/overloaded.h"
#include "stavel/performance/plan/control_collector.h"
#include "stavel/performance/plan/derived_levels.h"
#include "stavel/performance/plan/dynamic_levels.h"
#include "stavel/performance/plan/pass_filter.h"
#include "stavel/performance/plan/played_events.h"
#include "stavel/performance/source_reading.h"

namespace stavel_performance::plan {

namespace score = stavel_model::score;
namespace playback = stavel_model::playback;
using stavel_model::identity::ComponentKind;

namespace {

constexpr Ratio kPressed{1, 1};
constexpr Ratio kReleased{0, 1};

/// The written pedal lines open in one part: line numbers 0 to 255 for damper and for sostenuto pedals.
struct VisualPartState {
    // A line number is set in at most one of the two sets, because a start on a number that is
    // open in either is refused.
    std::bitset<256> damper;
    std::bitset<256> sostenuto;
    // Each count equals the number of bits set in its set. It can reach 256, one more than a byte
    // holds.
    std::uint16_t damper_count = 0;
    std::uint16_t sostenuto_count = 0;

    [[nodiscard]] bool idle() const { return damper_count == 0 && sostenuto_count == 0; }
};

// Of the sound changes, an action alone can name an instrument; the others give none and are
// looked up by part.
std::optional<std::string_view> change_instrument(const SoundChange& change) {
    if (const auto* action = std::get_if<sound_change::Action>(&change)) {
        return action_instrument(action->action);
    }
    return std::nullopt;
}

// A depth is a percentage turned into an exact ratio, so 50 percent becomes 50 * 1/100 = 1/2
// before the clamp.
NormalizedValue pedal_value(const playback::PedalPlayback& pedal) {
    return std::visit(
        base::overloaded{
            [](const playback::pedal::Down&) { return kPressed; },
            [](const playback::pedal::Up&) { return kReleased; },
            [](const playback::pedal::Depth& depth) { return clamp_level(depth.percent * Ratio(1, 100)); },
        },
        pedal);
}

/// Everything one walk of the directions shares.
class ControlWalk {
  public:
    ControlWalk(const NormalizedPerformance& normalized, const std::set<InstrumentId>& retained,
                ControlCollector& collector, PlanUsage& usage, DiagnosticCollector& diagnostics)
        : normalized_(normalized),
          retained_(retained),
          collector_(collector),
          usage_(usage),
          diagnostics_(diagnostics) {}

    /// The instrument a change resolves to; none to drop it (an instrument not kept for the plan). An inner none
    /// means no instrument matched and the control is made without one.
    std::optional<std::optional<InstrumentId>> resolve(std::uint32_t part,
                                                       std::optional<std::string_view> instrument_id) const {
        const NormalizedInstrument* instrument = normalized_.find_instrument(part, instrument_id);
        if (!instrument) {
            // This is a filled outer optional around an empty inner one. Returning nullopt here
            // would mean "drop the change" instead.
            return std::optional<InstrumentId>();
        }
        if (!retained_.contains(instrument->id())) {
            return std::nullopt;
        }
        return std::optional<InstrumentId>(instrument->id());
    }

    void part_level_changes(const score::Score& score, std::uint32_t first_occurrence) {
        for (std::size_t p = 0; p < score.parts.size(); ++p) {
            const auto part = base::saturating_cast<std::uint32_t>(p);
            const auto& actions = score.parts[p].labels.playback.actions;
            for (std::size_t a = 0; a < actions.size(); ++a) {
                // Counted before the instrument is resolved, so the usage figure includes changes
                // that are then dropped.
                usage_.sound_changes_offered = base::saturating_add<std::uint64_t>(usage_.sound_changes_offered, 1);
                const auto instrument = resolve(part, action_instrument(actions[a]));
                if (!instrument) {
                    continue;
                }
                // The action's index in the label is the source ordinal, which tells several
                // actions of one part apart.
                collector_.add_unit({PerformedControl{Ratio(), EventOrderClass::SoundChange, first_occurrence, part,
                                                      *instrument, SourceId{part, 0, 0, 0, ComponentKind::PartLabel, a},
                                                      control_kind::Sound{sound_change::Action{actions[a]}}}});
            }
        }
    }

    // Components are handled in written order, with their index as the source ordinal. Types other
    // than dynamics, wedges and pedals give no control.
    void direction(const PlayedEvent& event, const score::DirectionMark& mark) {
        const Ratio qstamp = event.qstamp();
        for (std::size_t c = 0; c < mark.components.size(); ++c) {
            std::visit(base::overloaded{
                           [&](const score::direction::Dynamics& dynamics) {
                               // A sound dynamics attribute on the same mark takes the place of
                               // the written text, so the two do not both become controls.
                               if (mark.sound.dynamics) {
                                   return;
                               }
                               std::string text = dynamics_text(dynamics);
                               if (!text.empty()) {
                                   add(event, qstamp, c, ComponentKind::Dynamic,
                                       control_kind::WrittenDynamic{SharedText(std::move(text))});
                               }
                           },
                           [&](const score::direction::Wedge& wedge) {
                               // Starts, stops and continues are passed on alike; pairing them by
                               // part and number is left to the derived levels.
                               add(event, qstamp, c, ComponentKind::Hairpin,
                                   control_kind::Hairpin{wedge.niente, wedge.wedge_type, wedge.number});
                           },
                           [&](const score::direction::Pedal& pedal) { pedal_mark(event, qstamp, c, mark, pedal); },
                           [](const auto&) {},
                       },
                       mark.components[c]);
        }
        // Called once per mark and outside the loop, so a mark without components still has its
        // sound attributes read.
        sound_element(event, qstamp, mark);
    }

  private:
    // The instrument stays empty here; offer_sound_change fills it in afterwards for the changes
    // that resolve to one.
    PerformedControl control_at(const PlayedEvent& event, Ratio qstamp, std::size_t ordinal, ComponentKind component,
                                PerformedControlKind kind) const {
        // Read the order class while the kind is still intact, as it is moved into the control
        // below.
        const EventOrderClass order_class = order_class_of(kind);
        return {qstamp,         order_class,  event.occurrence.index,
                event.part,     std::nullopt, SourceId{event.part, event.measure, event.event, 0, component, ordinal},
                std::move(kind)};
    }

    void add(const PlayedEvent& event, Ratio qstamp, std::size_t ordinal, ComponentKind component,
             PerformedControlKind kind) {
        collector_.add_unit({control_at(event, qstamp, ordinal, component, std::move(kind))});
    }

    void send_pedal(const PlayedEvent& event, Ratio qstamp, std::size_t ordinal, PedalKind pedal, Ratio value) {
        // The false flag marks a value that comes from a written pedal line; sound_element passes
        // true for a pedal attribute.
        collector_.transition(
            control_at(event, qstamp, ordinal, ComponentKind::Pedal, control_kind::Pedal{value, pedal}), false);
    }

    void lifecycle(const PlayedEvent& event, Ratio qstamp, std::size_t ordinal, PedalKind pedal,
                   ControllerLifecycleIssue issue) {
        const SourceId source{event.part, event.measure, event.event, 0, ComponentKind::Pedal, ordinal};
        collector_.lifecycle_issue(pedal, issue, {qstamp, source, event.occurrence.index, event.part}, std::nullopt);
    }

    // Reports without touching the open lines or the controller. A mark played in two passes is
    // offered as two findings.
    void unsupported(const PlayedEvent& event, std::size_t ordinal, score::PedalType type) {
        push_plan_diagnostic(
            diagnostics_, 1, SourceId{event.part, event.measure, event.event, 0, ComponentKind::Pedal, ordinal},
            diagnostic::UnsupportedPedalType{type}, DiagnosticCode::plain(diagnostic_code::kUnsupportedPedal));
    }

    /// A written pedal mark moves the part's open lines; the controller follows the first line opened and the last
    /// one closed. A sound attribute for the same pedal overrides the mark's controller values.
    void pedal_mark(const PlayedEvent& event, Ratio qstamp, std::size_t ordinal, const score::DirectionMark& mark,
                    const score::direction::Pedal& pedal) {
        const std::size_t line = pedal.number;
        const bool overridden = pedal.pedal_type == score::PedalType::Sostenuto ? mark.sound.sostenuto_pedal.has_value()
                                                                                : mark.sound.damper_pedal.has_value();
        // Use find rather than operator[], so that a stop or change in a part with no open line
        // does not create an entry.
        const auto state = lines_.find(event.part);
        // Stop and change marks do not say which pedal they mean. The line number is the link, so
        // both sets are searched.
        const bool open_anywhere =
            state != lines_.end() && (state->second.damper.test(line) || state->second.sostenuto.test(line));
        switch (pedal.pedal_type) {
            case score::PedalType::Start:
            case score::PedalType::Sostenuto: {
                const bool damper = pedal.pedal_type == score::PedalType::Start;
                const PedalKind kind = damper ? PedalKind::Damper : PedalKind::Sostenuto;
                // The open line keeps its bit and count, so one later stop is still enough to
                // close it.
                if (open_anywhere) {
                    lifecycle(event, qstamp, ordinal, kind, ControllerLifecycleIssue::DuplicateAttack);
                    return;
                }
                VisualPartState& lines = lines_[event.part];
                (damper ? lines.damper : lines.sostenuto).set(line);
                std::uint16_t& count = damper ? lines.damper_count : lines.sostenuto_count;
                count = base::saturating_add<std::uint16_t>(count, 1);
                const auto open_lines =
                    std::min<std::uint32_t>(std::uint32_t{lines.damper_count} + lines.sostenuto_count, UINT16_MAX);
                // The peak is taken per part: two damper lines and one sostenuto line open
                // together in a part give 3, whatever is open in other parts.
                usage_.open_pedal_lines_peak = std::max(usage_.open_pedal_lines_peak, open_lines);
                // The count already includes this line, so 1 means it is the first of its kind in
                // the part. The line is registered even when the value is overridden, so that its
                // later stop finds it.
                if (!overridden && count == 1) {
                    send_pedal(event, qstamp, ordinal, kind, kPressed);
                }
                return;
            }
            case score::PedalType::Stop: {
                if (!open_anywhere) {
                    // With no open line to tell the pedal, the fault is filed under the damper.
                    lifecycle(event, qstamp, ordinal, PedalKind::Damper, ControllerLifecycleIssue::UnmatchedRelease);
                    return;
                }
                VisualPartState& lines = state->second;
                // Must be read before the bit is reset, since it picks the set, the count and the
                // pedal kind for the rest of the case.
                const bool damper = lines.damper.test(line);
                (damper ? lines.damper : lines.sostenuto).reset(line);
                std::uint16_t& count = damper ? lines.damper_count : lines.sostenuto_count;
                count = count > 0 ? count - 1 : 0;
                // Taken as a value before the erase below, because count refers into the entry
                // that the erase destroys.
                const bool closed = count == 0;
                if (lines.idle()) {
                    lines_.erase(state);
                }
                if (!overridden && closed) {
                    send_pedal(event, qstamp, ordinal, damper ? PedalKind::Damper : PedalKind::Sostenuto, kReleased);
                }
                return;
            }
            case score::PedalType::Change: {
                if (!open_anywhere) {
                    lifecycle(event, qstamp, ordinal, PedalKind::Damper, ControllerLifecycleIssue::ChangeWithoutAttack);
                    return;
                }
                const bool damper = state->second.damper.test(line);
                const std::uint16_t count = damper ? state->second.damper_count : state->second.sostenuto_count;
                if (overridden) {
                    return;
                }
                // With a single line open, the pedal is lifted and pressed again at the same
                // qstamp; the release has to go first so that the last value sent is the pressed
                // one. With more lines open, another line still holds the pedal, so the change is
                // reported and nothing is sent.
                if (count <= 1) {
                    const PedalKind kind = damper ? PedalKind::Damper : PedalKind::Sostenuto;
                    send_pedal(event, qstamp, ordinal, kind, kReleased);
                    send_pedal(event, qstamp, ordinal, kind, kPressed);
                } else {
                    unsupported(event, ordinal, score::PedalType::Change);
                }
                return;
            }
            // These types are not checked against the open lines and do not move them, so a line
            // that is open stays open until its stop.
            case score::PedalType::Continue:
            case score::PedalType::Discontinue:
            case score::PedalType::Resume:
                if (!overridden) {
                    unsupported(event, ordinal, pedal.pedal_type);
                }
                return;
        }
    }

    void sound_element(const PlayedEvent& event, Ratio qstamp, const score::DirectionMark& mark) {
        // Anything but a match leaves out the whole sound element for this pass, pedals and sound
        // changes included. A mark without time_only skips the test.
        if (mark.navigation.time_only && strict_pass_match(*mark.navigation.time_only, event.occurrence.pass) != true) {
            return;
        }
        const playback::SoundPlayback& sound = mark.sound;
        if (sound.dynamics) {
            const SourceId source{event.part, event.measure, event.event, 0, ComponentKind::Dynamic, 0};
            add(event, qstamp, 0, ComponentKind::Dynamic,
                control_kind::Dynamics{dynamic_velocity(*sound.dynamics, source, diagnostics_)});
        }
        // Pointers to the optionals let one loop treat the three attributes alike. The soft pedal
        // gets its values from here alone, as written pedal marks drive the damper and the
        // sostenuto.
        const std::pair<const std::optional<playback::PedalPlayback>*, PedalKind> pedals[] = {
            {&sound.damper_pedal, PedalKind::Damper},
            {&sound.soft_pedal, PedalKind::Soft},
            {&sound.sostenuto_pedal, PedalKind::Sostenuto},
        };
        for (const auto& [attribute, kind] : pedals) {
            if (*attribute) {
                // The ordinal is the pedal kind, not a component index, which keeps the sources of
                // several pedal attributes on one mark distinct.
                collector_.transition(control_at(event, qstamp, static_cast<std::size_t>(kind), ComponentKind::Pedal,
                                                 control_kind::Pedal{pedal_value(**attribute), kind}),
                                      true);
            }
        }
        // Numbers the changes that are present, in the fixed order below: divisions, a pan and two
        // actions get 0, 1, 2 and 3. A number is used up even if the change is then dropped for
        // its instrument.
        std::uint64_t ordinal = 0;
        const auto offer = [&](SoundChange change) { offer_sound_change(event, qstamp, ordinal++, std::move(change)); };
        if (sound.divisions) {
            offer(sound_change::Divisions{*sound.divisions});
        }
        if (sound.pizzicato) {
            offer(sound_change::Pizzicato{*sound.pizzicato});
        }
        if (sound.pan) {
            offer(sound_change::Pan{*sound.pan});
        }
        if (sound.elevation) {
            offer(sound_change::Elevation{*sound.elevation});
        }
        for (const playback::PlaybackAction& action : sound.actions) {
            offer(sound_change::Action{action});
        }
        if (sound.swing) {
            offer(sound_change::Swing{*sound.swing});
        }
    }

    void offer_sound_change(const PlayedEvent& event, Ratio qstamp, std::uint64_t ordinal, SoundChange change) {
        usage_.sound_changes_offered = base::saturating_add<std::uint64_t>(usage_.sound_changes_offered, 1);
        // The instrument has to be looked up before the change is moved into the control, since an
        // action's id is read from the change itself.
        const auto instrument = resolve(event.part, change_instrument(change));
        if (!instrument) {
            return;
        }
        PerformedControl control =
            control_at(event, qstamp, ordinal, ComponentKind::Other, control_kind::Sound{std::move(change)});
        // May still be empty: a change that matched no instrument is kept and sent without one.
        control.instrument = *instrument;
        collector_.add_unit({std::move(control)});
    }

    const NormalizedPerformance& normalized_;
    const std::set<InstrumentId>& retained_;
    ControlCollector& collector_;
    PlanUsage& usage_;
    DiagnosticCollector& diagnostics_;
    // Holds the parts with at least one open line; a stop that leaves a part idle removes its
    // entry. Nothing is reset between occurrences, so a start in a repeated measure whose line is
    // not stopped is a duplicate attack on the second pass.
    std::map<std::uint32_t, VisualPartState> lines_;
};

/// Each control takes the staff and voice of the written event its source names.
void fill_lanes(const score::Score& score, std::vector<PerformedControl>& controls) {
    for (PerformedControl& control : controls) {
        const SourceId& source = control.source;
        // The part is tested before it is used to reach the measures. A control whose source lies
        // outside the score keeps the staff and voice it had.
        if (source.part >= score.parts.size() || source.measure >= score.parts[source.part].measures.size()) {
            continue;
        }
        const auto& events = score.parts[source.part].measures[source.measure].events;
        if (source.event < events.size()) {
            control.staff = events[source.event].staff;
            control.voice = events[source.event].voice;
        }
    }
}

}  // namespace

// The max_controls limit is used twice: by the collector for the written controls, and by the
// merge for the total including derived levels.
base::Result<std::vector<PerformedControl>, options::PerformanceCompileError> collect_controls(
    const score::Score& score, const NormalizedPerformance& normalized, const navigation::PlayOrder& play_order,
    const std::set<InstrumentId>& retained_instruments, const options::ResolvedPerformanceOptions& options,
    PlanUsage& usage, DiagnosticCollector& diagnostics, ResourceOverflowLedger& ledger) {
    const std::uint32_t limit = options.resource_limits.max_controls;
    ControlCollector collector(limit, options.strict, usage, diagnostics);
    // Guards the access to the first occurrence below. With no occurrences the later steps simply
    // run on an empty list.
    if (!play_order.occurrences.empty()) {
        ControlWalk walk(normalized, retained_instruments, collector, usage, diagnostics);
        // Offered ahead of the loop, so the part-level sound changes reach the collector before
        // those of the directions.
        walk.part_level_changes(score, play_order.occurrences[0].index);
        for (const navigation::MeasureOccurrence& occurrence : play_order.occurrences) {
            // A skipped occurrence gives no controls itself, but it is still in the list the merge
            // uses to place derived levels.
            if (!is_genuine(play_order, occurrence)) {
                continue;
            }
            for (const navigation::MeasureLane& lane : play_order.lanes_of(occurrence.measure)) {
                for (const NormalizedScoreEventRef& ref : normalized.score_events_for(lane.part, lane.measure)) {
                    // References are plain indices into the score, so each is checked before use,
                    // and one that points outside is passed over.
                    if (ref.part >= score.parts.size() || ref.measure >= score.parts[ref.part].measures.size()) {
                        continue;
                    }
                    const auto& events = score.parts[ref.part].measures[ref.measure].events;
                    if (ref.event >= events.size()) {
                        continue;
                    }
                    if (const auto* mark = std::get_if<score::DirectionMark>(&events[ref.event].kind)) {
                        walk.direction(PlayedEvent{occurrence, ref.part, ref.measure, ref.event, events[ref.event]},
                                       *mark);
                    }
                }
            }
        }
    }
    // Finishing consumes the collector, so it has to come after the walk. A failure returns from
    // here, before levels are derived.
    std::vector<PerformedControl> controls = TRY(std::move(collector).finish(ledger));
    // Done before the merge, so that levels copied from these controls start out with a staff and
    // voice.
    fill_lanes(score, controls);
    controls = TRY(merge_derived_levels(std::move(controls), options.written_dynamics_levels, limit, options.strict,
                                        play_order.occurrences.view(), diagnostics, ledger));
    // Derived levels keep the source of the mark they were copied from, so this pass gives them
    // the lanes of that mark's event.
    fill_lanes(score, controls);
    return controls;
}

}  // namespace stavel_performance::plan
