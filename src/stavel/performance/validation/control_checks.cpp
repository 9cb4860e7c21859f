// The check of the plan's controls: sorted, inside their occurrences, on instruments of their own part, justified
// by a written element, in the order class their kind implies, pedal presses and releases paired, and equal to the
// draft's.
#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "base/checked.h"
#include "stavel/performance/plan/dynamic_levels.h"
#include "stavel/performance/validation/plan_checks.h"

namespace stavel_performance::validation {

namespace score = stavel_model::score;
using options::PlanInvariant;
using plan::EventOrderClass;
using plan::PedalKind;
using plan::PerformedControl;
using stavel_model::identity::ComponentKind;

namespace {

using Placement = std::pair<std::uint32_t, SourceId>;  ///< (occurrence, source)

/// The open pedal-mark numbers of one part.
struct VisualPedalState {
    // A number is open in at most one of the two sets, since a start is ignored if either holds
    // it. Each count moves together with its set and so equals its size.
    std::set<std::uint8_t> damper;
    std::set<std::uint8_t> sostenuto;
    std::uint16_t damper_count = 0;
    std::uint16_t sostenuto_count = 0;
};

/// The pedal changes the written pedal marks imply, for the marks that the plan's pedal controls name.
std::map<Placement, std::vector<std::pair<PedalKind, Ratio>>> expected_visual_controls(
    const plan::PerformancePlan& plan, const SourceAuthority& authority) {
    // Collects the marks that pedal controls claim as their source, per occurrence, so that
    // expectations are kept only for marks that will be looked up.
    std::set<Placement> named;
    for (const PerformedControl& control : plan.controls) {
        if (std::holds_alternative<plan::control_kind::Pedal>(control.kind)) {
            named.insert({control.occurrence, control.source});
        }
    }
    std::map<Placement, std::vector<std::pair<PedalKind, Ratio>>> expected;
    // Open marks are carried from one occurrence to the next, so a pedal started in one measure
    // can be stopped in a later one. Occurrences are walked in plan order, and a measure that is
    // played twice has its marks processed twice.
    std::map<std::uint32_t, VisualPedalState> states;
    const score::Score& score = authority.score();
    const NormalizedPerformance& normalized = authority.normalized();
    const auto events = normalized.score_events.view();
    for (const navigation::MeasureOccurrence& occurrence : plan.occurrences) {
        for (std::uint32_t position : normalized.score_events_in_measure(occurrence.measure)) {
            // References that do not resolve in the score are passed over without a violation;
            // they simply produce no expectation.
            if (position >= events.size()) {
                continue;
            }
            const NormalizedScoreEventRef& ref = events[position];
            if (ref.part >= score.parts.size() || ref.measure >= score.parts[ref.part].measures.size() ||
                ref.event >= score.parts[ref.part].measures[ref.measure].events.size()) {
                continue;
            }
            const auto* direction =
                std::get_if<score::DirectionMark>(&score.parts[ref.part].measures[ref.measure].events[ref.event].kind);
            if (!direction) {
                continue;
            }
            for (std::size_t c = 0; c < direction->components.size(); ++c) {
                const auto* pedal = std::get_if<score::direction::Pedal>(&direction->components[c]);
                if (!pedal) {
                    continue;
                }
                // The component index is part of the source, so two pedal marks in one direction
                // keep separate expectations.
                const Placement placement{occurrence.index,
                                          SourceId{ref.part, ref.measure, ref.event, 0, ComponentKind::Pedal, c}};
                const bool sostenuto_mark = pedal->pedal_type == score::PedalType::Sostenuto;
                const bool implies = sostenuto_mark ? !direction->sound.sostenuto_pedal.has_value()
                                                    : !direction->sound.damper_pedal.has_value();
                // Only the recording is filtered. The open marks below are updated even for marks
                // that record nothing, because the effect of later marks depends on them.
                const auto record = [&](PedalKind kind, Ratio value) {
                    if (implies && named.contains(placement)) {
                        expected[placement].emplace_back(kind, value);
                    }
                };
                VisualPedalState& state = states[ref.part];
                const std::uint8_t number = pedal->number;
                switch (pedal->pedal_type) {
                    case score::PedalType::Start:
                    case score::PedalType::Sostenuto: {
                        const bool damper = !sostenuto_mark;
                        std::uint16_t& count = damper ? state.damper_count : state.sostenuto_count;
                        // A mark whose number is already open starts nothing; its stop closes it.
                        if (state.damper.contains(number) || state.sostenuto.contains(number)) {
                            break;
                        }
                        (damper ? state.damper : state.sostenuto).insert(number);
                        // Overlapping marks act as one pedal: only the first to open records a
                        // press and only the last to close records a release. Start 1, start 2,
                        // stop 1, stop 2 gives a press at start 1 and a release at stop 2.
                        const std::uint16_t before = count;
                        count = base::saturating_add<std::uint16_t>(count, 1);
                        if (before == 0) {
                            record(damper ? PedalKind::Damper : PedalKind::Sostenuto, Ratio(1, 1));
                        }
                        break;
                    }
                    case score::PedalType::Stop: {
                        const bool damper = state.damper.contains(number);
                        if (!damper && !state.sostenuto.contains(number)) {
                            break;
                        }
                        (damper ? state.damper : state.sostenuto).erase(number);
                        std::uint16_t& count = damper ? state.damper_count : state.sostenuto_count;
                        count = count > 0 ? count - 1 : 0;
                        // The result is taken before the erase below, which destroys the state
                        // that the count refers to. Dropping an idle state loses nothing, as the
                        // next mark for the part creates an equal empty one.
                        const bool closed = count == 0;
                        if (state.damper_count == 0 && state.sostenuto_count == 0) {
                            states.erase(ref.part);
                        }
                        if (closed) {
                            record(damper ? PedalKind::Damper : PedalKind::Sostenuto, Ratio());
                        }
                        break;
                    }
                    case score::PedalType::Change: {
                        const bool damper = state.damper.contains(number);
                        if (!damper && !state.sostenuto.contains(number)) {
                            break;
                        }
                        // A change lifts and presses again at one place, so a single mark expects
                        // two controls, 0 and then 1. With a second mark of the same pedal still
                        // open, it records nothing.
                        if ((damper ? state.damper_count : state.sostenuto_count) == 1) {
                            const PedalKind kind = damper ? PedalKind::Damper : PedalKind::Sostenuto;
                            record(kind, Ratio());
                            record(kind, Ratio(1, 1));
                        }
                        break;
                    }
                    default:
                        break;
                }
            }
        }
    }
    return expected;
}

EventOrderClass required_class(const plan::PerformedControlKind& kind) {
    if (std::holds_alternative<plan::control_kind::Sound>(kind)) {
        return EventOrderClass::SoundChange;
    }
    if (const auto* pedal = std::get_if<plan::control_kind::Pedal>(&kind)) {
        // The threshold is exclusive for releases: 1/4 is a release, while exactly 1/2 counts as a
        // press. The pairing check in validate_controls splits at the same value, and the two have
        // to agree.
        return pedal->value < Ratio(1, 2) ? EventOrderClass::PedalRelease : EventOrderClass::Control;
    }
    return EventOrderClass::Control;
}

class ControlJustification {
  public:
    // The expected pedal changes are computed once here, not for each control. The plan and the
    // authority are held by reference, so both must outlive this object.
    ControlJustification(const plan::PerformancePlan& plan, const SourceAuthority& authority)
        : plan_(plan), authority_(authority), visual_(expected_visual_controls(plan, authority)) {}

    // One matching entry for the source is enough. The occurrence is indexed without a check, so
    // the caller must have tested its range first. A dynamic level that comes from a hairpin skips
    // the placement test, because it may fall anywhere along the hairpin and not just at its
    // written start.
    [[nodiscard]] bool justified(const PerformedControl& control) const {
        const navigation::MeasureOccurrence& occurrence = plan_.occurrences[control.occurrence];
        const bool level = std::holds_alternative<plan::control_kind::DynamicLevel>(control.kind);
        return std::ranges::any_of(authority_.entries_for(control.source), [&](const AuthorityEntry& entry) {
            const bool hairpin = std::holds_alternative<authority::Hairpin>(entry.kind);
            if (!(level && hairpin) && !placed(control, entry, occurrence)) {
                return false;
            }
            return accepts(control, entry, occurrence);
        });
    }

  private:
    static bool placed(const PerformedControl& control, const AuthorityEntry& entry,
                       const navigation::MeasureOccurrence& occurrence) {
        // A part label has no place in a measure, so its controls belong at position zero of the
        // first occurrence.
        if (control.source.component == ComponentKind::PartLabel) {
            return control.occurrence == 0 && control.qstamp == Ratio();
        }
        // For an occurrence starting at 12 and an entry two quarters into the measure, the control
        // must stand at exactly 14. The measure is compared as well, since a matching position
        // alone could belong to another measure.
        return occurrence.measure == control.source.measure &&
               occurrence.start + quarters(entry.offset) == control.qstamp;
    }

    bool accepts(const PerformedControl& control, const AuthorityEntry& entry,
                 const navigation::MeasureOccurrence& occurrence) const {
        const std::uint32_t pass = occurrence.pass;
        return std::visit(
            [&](const auto& kind) -> bool {
                using Kind = std::decay_t<decltype(kind)>;
                if constexpr (std::is_same_v<Kind, plan::control_kind::Dynamics>) {
                    const auto* dynamics = std::get_if<authority::SoundDynamics>(&entry.kind);
                    // The percentage is scaled before comparing: 100 percent becomes 90/127. The
                    // comparison is exact, so a plan value computed with any other scaling is
                    // refused.
                    return dynamics && plan::clamp_level(dynamics->percent * Ratio(90, 12700)) == kind.value &&
                           authority_pass_matches(dynamics->passes, pass);
                } else if constexpr (std::is_same_v<Kind, plan::control_kind::WrittenDynamic>) {
                    const auto* text = std::get_if<authority::DynamicText>(&entry.kind);
                    return text && text->text == kind.text;
                } else if constexpr (std::is_same_v<Kind, plan::control_kind::DynamicLevel>) {
                    // For a hairpin the level's value is not examined here; a wrong one can still
                    // be caught by the comparison with the draft at the end of validate_controls.
                    if (std::holds_alternative<authority::Hairpin>(entry.kind)) {
                        return true;
                    }
                    const auto* text = std::get_if<authority::DynamicText>(&entry.kind);
                    return text && plan_.options.written_dynamics_levels &&
                           plan::standard_written_dynamic(text->text.view()) == kind.value;
                } else if constexpr (std::is_same_v<Kind, plan::control_kind::Hairpin>) {
                    const auto* hairpin = std::get_if<authority::Hairpin>(&entry.kind);
                    return hairpin && hairpin->wedge == kind;
                } else if constexpr (std::is_same_v<Kind, plan::control_kind::Pedal>) {
                    if (const auto* sound = std::get_if<authority::PedalSound>(&entry.kind)) {
                        return sound->pedal == kind.pedal && sound->value == kind.value &&
                               authority_pass_matches(sound->passes, pass);
                    }
                    if (std::holds_alternative<authority::VisualPedal>(entry.kind)) {
                        // The lookup includes the occurrence, because the same mark may press the
                        // pedal in one pass and do nothing in another. Any recorded pair may
                        // match, which lets both halves of a pedal change be justified by one
                        // mark.
                        const auto found = visual_.find({control.occurrence, control.source});
                        return found != visual_.end() &&
                               std::ranges::find(found->second, std::pair(kind.pedal, kind.value)) !=
                                   found->second.end();
                    }
                    return false;
                } else {
                    // This branch takes the remaining kind, the sound changes. The instrument must
                    // match along with the change, so an entry for one instrument cannot justify a
                    // control on another.
                    if (const auto* change = std::get_if<authority::SoundChange>(&entry.kind)) {
                        return change->change == kind.change && change->instrument == control.instrument &&
                               authority_pass_matches(change->passes, pass);
                    }
                    if (const auto* resolved = std::get_if<authority::ResolvedSoundChange>(&entry.kind)) {
                        return resolved->change == kind.change && resolved->instrument == control.instrument;
                    }
                    return false;
                }
            },
            control.kind);
    }

    const plan::PerformancePlan& plan_;
    const SourceAuthority& authority_;
    std::map<Placement, std::vector<std::pair<PedalKind, Ratio>>> visual_;
};

}  // namespace

// Returns the first violation found, with the control's index and source, or nothing when the plan
// passes. The order of the tests matters: the occurrence range is checked before the occurrence is
// read, here and in the justification. The running pedal state relies on the controls already
// being in order.
Checked validate_controls(const plan::PerformancePlan& plan, const SourceAuthority& authority,
                          std::span<const PerformedControl> draft) {
    const ControlJustification justification(plan, authority);
    using PedalKey = std::tuple<std::uint32_t, std::optional<InstrumentId>, PedalKind>;
    std::map<PedalKey, std::pair<Ratio, SourceId>> open;
    const auto controls = plan.controls.view();
    // Controls with equal keys are accepted in either order here, since the kind is not part of
    // the key; the comparison with the draft settles their order.
    const auto order_key = [](const PerformedControl& c) {
        return std::tie(c.qstamp, c.order_class, c.occurrence, c.part, c.instrument, c.source);
    };
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const PerformedControl& control = controls[i];
        const SourceId& source = control.source;
        if (i > 0 && order_key(control) < order_key(controls[i - 1])) {
            return violation(PlanInvariant::DeterministicControlOrder, i, source);
        }
        if (control.occurrence >= plan.occurrences.size()) {
            return violation(PlanInvariant::LaneOccurrenceReference, i, source);
        }
        const navigation::MeasureOccurrence& occurrence = plan.occurrences[control.occurrence];
        // Both ends are inclusive, so a control may stand exactly on its occurrence's end, as a
        // release at the close of a measure might.
        if (control.qstamp < occurrence.start || occurrence.end < control.qstamp) {
            return violation(PlanInvariant::ControlOccurrenceOwnership, i, source);
        }
        if (control.instrument && (control.instrument->part != control.part ||
                                   !find_instrument(authority.instruments(), *control.instrument))) {
            return violation(PlanInvariant::InstrumentReference, i, source);
        }
        if (control.part != source.part || !justification.justified(control)) {
            return violation(PlanInvariant::SourceReference, i, source);
        }
        // Dynamic levels are exempt because one taken from a hairpin may fall in a later measure
        // than the hairpin's own. For other kinds the justification has already compared the
        // measure; what this adds is that a part label's occurrence must play measure 0.
        if (!std::holds_alternative<plan::control_kind::DynamicLevel>(control.kind)) {
            const bool owned = source.component == ComponentKind::PartLabel
                                   ? control.occurrence == 0 && occurrence.measure == 0
                                   : occurrence.measure == source.measure;
            if (!owned) {
                return violation(PlanInvariant::SourceReference, i, source);
            }
        }
        if (control.order_class != required_class(control.kind)) {
            return violation(PlanInvariant::ControlOrderClass, i, source);
        }
        if (const auto* pedal = std::get_if<plan::control_kind::Pedal>(&control.kind)) {
            const PedalKey key{control.part, control.instrument, pedal->pedal};
            if (pedal->value < Ratio(1, 2)) {
                // A release must remove an open press of the same part, instrument and pedal; a
                // second release in a row finds none and is refused.
                if (open.erase(key) == 0) {
                    return violation(PlanInvariant::ControllerLifecycle, i, source);
                }
            } else {
                // While a pedal is down, a press may change its depth but not repeat it: 1, then
                // 3/4, then 0 is accepted, whereas 1 followed by 1 is not. The latest press
                // replaces the stored value and source.
                const auto found = open.find(key);
                if (found != open.end() && found->second.first == pedal->value) {
                    return violation(PlanInvariant::ControllerLifecycle, i, source);
                }
                open.insert_or_assign(key, std::pair(pedal->value, source));
            }
        }
    }
    // A pedal still down after the last control is a violation. It has no control of its own to
    // point at, so the index is one past the end and the source is that of the press with the
    // smallest key.
    if (!open.empty()) {
        return violation(PlanInvariant::ControllerLifecycle, controls.size(), open.begin()->second.second);
    }
    if (controls.size() != draft.size() || !std::equal(controls.begin(), controls.end(), draft.begin())) {
        // The mismatch search stops at the end of the shorter list. If the plan holds three
        // controls and the draft the same three and one more, the index is 3 and the source comes
        // from the draft, as the plan has nothing there.
        const auto [differs, draft_at] = std::ranges::mismatch(controls, draft);
        const std::size_t at = static_cast<std::size_t>(differs - controls.begin());
        std::optional<SourceId> source;
        if (at < controls.size()) {
            source = controls[at].source;
        } else if (at < draft.size()) {
            source = draft[at].source;
        }
        return violation(PlanInvariant::SourceReference, at, source);
    }
    return std::nullopt;
}

}  // namespace stavel_performance::validation
