/*
 * Flattens the open score, the selection and the source text into the plain values of a chat
 * request. The score summary is built on every call, while the selection and source blocks appear
 * only for pointers that are not null. Most of the work resolves the selection: ids it names
 * outright win, a missing part, staff or voice is derived by walking the tree of parts, staves,
 * voices and events, and names are looked up last from the final ids. A lookup that finds nothing
 * leaves its field unset rather than failing the request.
 */
#include "quova/app/control/document/score_context.h"

#include <fmt/format.h>
#include <algorithm>
#include <array>

namespace quova_app_control::document {

namespace {

namespace chat = quova_llm::chat;
namespace doc = quova_score::document;
using quova_score::selection::AnchorKind;
using quova_score::selection::ScoreAnchor;

// selection_kind falls back to Score for a kind without a pair here, so a new AnchorKind needs its
// own entry, and the array size raised with it, or it is reported as the whole score.
constexpr std::array<std::pair<AnchorKind, chat::SelectionKind>, 6> kSelectionKinds{{
    {AnchorKind::Score, chat::SelectionKind::Score},
    {AnchorKind::Part, chat::SelectionKind::Part},
    {AnchorKind::Staff, chat::SelectionKind::Staff},
    {AnchorKind::Voice, chat::SelectionKind::Voice},
    {AnchorKind::Measure, chat::SelectionKind::Measure},
    {AnchorKind::Event, chat::SelectionKind::Event},
}};

chat::SelectionKind selection_kind(AnchorKind kind) {
    for (const auto& [anchor, selection] : kSelectionKinds) {
        if (anchor == kind) {
            return selection;
        }
    }
    return chat::SelectionKind::Score;
}

chat::SelectionIdentitySnapshot identity(const ScoreAnchor& anchor) {
    return {selection_kind(anchor.kind), anchor.id};
}

/// The id the selection names for a kind: its own scope, else the first anchor of that kind.
std::optional<std::uint64_t> explicit_id(const Selection& selection, AnchorKind kind) {
    if (selection.scope.kind == kind) {
        return selection.scope.id;
    }
    // With scope Measure 12 and anchors Part 3 and Part 5, asking for a part gives 3; the later
    // anchor is ignored.
    for (const auto& anchor : selection.anchors) {
        if (anchor.kind == kind) {
            return anchor.id;
        }
    }
    return std::nullopt;
}

/// The scope's id first when it is of this kind, then the anchors' ids of this kind, each kept once.
std::vector<std::uint64_t> selected_ids(const Selection& selection, AnchorKind kind) {
    std::vector<std::uint64_t> ids;
    auto keep = [&ids](std::uint64_t id) {
        // First-seen order is kept because selection_snapshot resolves the front event. Scope
        // Event 7 with anchors Event 4, 7 and 4 gives 7, 4.
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) {
            ids.push_back(id);
        }
    };
    if (selection.scope.kind == kind) {
        keep(selection.scope.id);
    }
    for (const auto& anchor : selection.anchors) {
        if (anchor.kind == kind) {
            keep(anchor.id);
        }
    }
    return ids;
}

/// Where an event sits: the part, staff and voice that hold it.
struct EventHome {
    std::uint64_t part = 0;
    std::uint64_t staff = 0;
    std::uint64_t voice = 0;
};

// Returns the ids of all three holders at once, so the caller can fill any of them without a
// second walk.
std::optional<EventHome> find_event(const doc::ScoreDocument& score, std::uint64_t event) {
    for (const auto& part : score.parts) {
        for (const auto& staff : part.staves) {
            for (const auto& voice : staff.voices) {
                for (const auto& e : voice.events) {
                    if (e.id.value == event) {
                        return EventHome{part.id.value, staff.id.value, voice.id.value};
                    }
                }
            }
        }
    }
    return std::nullopt;
}

// The result points into the score and is valid only while the score is unchanged.
const doc::Part* part_holding_staff(const doc::ScoreDocument& score, std::uint64_t staff) {
    for (const auto& part : score.parts) {
        for (const auto& s : part.staves) {
            if (s.id.value == staff) {
                return &part;
            }
        }
    }
    return nullptr;
}

/// The staff that holds a voice, with its part.
std::optional<std::pair<const doc::Part*, const doc::Staff*>> staff_holding_voice(const doc::ScoreDocument& score,
                                                                                  std::uint64_t voice) {
    // The loops must bind by reference, since the addresses of part and staff are returned and
    // have to point into the score.
    for (const auto& part : score.parts) {
        for (const auto& staff : part.staves) {
            for (const auto& v : staff.voices) {
                if (v.id.value == voice) {
                    return std::pair{&part, &staff};
                }
            }
        }
    }
    return std::nullopt;
}

// The id may come straight from the selection, so one that the score does not hold is an ordinary
// case and gives no name.
std::optional<std::string> part_name(const doc::ScoreDocument& score, std::uint64_t id) {
    for (const auto& part : score.parts) {
        if (part.id.value == id) {
            return part.name;
        }
    }
    return std::nullopt;
}

std::optional<std::string> staff_name(const doc::ScoreDocument& score, std::uint64_t id) {
    for (const auto& part : score.parts) {
        for (const auto& staff : part.staves) {
            if (staff.id.value == id) {
                return staff.name;
            }
        }
    }
    return std::nullopt;
}

std::optional<std::string> voice_name(const doc::ScoreDocument& score, std::uint64_t id) {
    if (auto home = staff_holding_voice(score, id)) {
        for (const auto& voice : home->second->voices) {
            if (voice.id.value == id) {
                return voice.name;
            }
        }
    }
    return std::nullopt;
}

chat::SelectionSnapshot selection_snapshot(const doc::ScoreDocument& score, const Selection& selection) {
    chat::SelectionSnapshot out;
    out.selection_scope = identity(selection.scope);
    for (const auto& anchor : selection.anchors) {
        auto id = identity(anchor);
        // Kind and id are compared together, so Part 3 and Staff 3 both stay. The scope is not
        // compared, so an anchor equal to it is still listed.
        const bool seen = std::any_of(out.selection_anchors.begin(), out.selection_anchors.end(),
                                      [&](const auto& a) { return a.kind == id.kind && a.id == id.id; });
        if (!seen) {
            out.selection_anchors.push_back(id);
        }
    }
    out.selected_measures = selected_ids(selection, AnchorKind::Measure);
    out.selected_events = selected_ids(selection, AnchorKind::Event);

    std::optional<EventHome> home;
    // Only the first selected event decides the home. With event 7 in one part and event 9 in
    // another, the part, staff and voice derived are those of event 7.
    if (!out.selected_events.empty() && !score.parts.empty()) {
        home = find_event(score, out.selected_events.front());
    }
    const auto part = explicit_id(selection, AnchorKind::Part);
    const auto staff = explicit_id(selection, AnchorKind::Staff);
    const auto voice = explicit_id(selection, AnchorKind::Voice);
    const auto voice_home = voice ? staff_holding_voice(score, *voice) : std::nullopt;

    // The order runs from the most direct evidence to the least: the named part, the part of the
    // named staff, that of the named voice, that of the first event. A named staff missing from
    // the score falls through to the voice.
    if (part) {
        out.selected_part_id = part;
    } else if (const auto* p = staff ? part_holding_staff(score, *staff) : nullptr) {
        out.selected_part_id = p->id.value;
    } else if (voice_home) {
        out.selected_part_id = voice_home->first->id.value;
    } else if (home) {
        out.selected_part_id = home->part;
    }
    // A part never selects a staff, nor a staff a voice: with only a part selected, both fields
    // below stay unset.
    if (staff) {
        out.selected_staff_id = staff;
    } else if (voice_home) {
        out.selected_staff_id = voice_home->second->id.value;
    } else if (home) {
        out.selected_staff_id = home->staff;
    }
    if (voice) {
        out.selected_voice_id = voice;
    } else if (home) {
        out.selected_voice_id = home->voice;
    }

    // Names follow the ids settled above, so a name belongs to the id reported beside it. An
    // unknown id is still sent, without a name.
    if (out.selected_part_id) {
        out.selected_part = part_name(score, *out.selected_part_id);
    }
    if (out.selected_staff_id) {
        out.selected_staff = staff_name(score, *out.selected_staff_id);
    }
    if (out.selected_voice_id) {
        out.selected_voice = voice_name(score, *out.selected_voice_id);
    }
    // The second number is the end, not the length: first tick 960 and length 480 give
    // "ticks:960..1440".
    out.excerpt = fmt::format("ticks:{}..{}", selection.first_tick, selection.first_tick + selection.length_ticks);
    return out;
}

chat::ScoreSnapshot score_snapshot(const doc::ScoreDocument& score) {
    chat::ScoreSnapshot out;
    out.title = score.metadata.title;
    out.revision = score.revision;
    // Only the first tempo, meter and key are told; changes later in the score are not. An empty
    // list leaves its field at the default.
    if (!score.tempo_marks.empty()) {
        out.tempo_bpm = score.tempo_marks.front().bpm;
    }
    if (!score.meter_marks.empty()) {
        out.meter = fmt::format("{}/{}", score.meter_marks.front().numerator, score.meter_marks.front().denominator);
    }
    if (!score.key_marks.empty()) {
        out.key = score.key_marks.front().key;
    }
    for (const auto& part : score.parts) {
        out.parts.push_back(part.name);
    }
    return out;
}

chat::SourceSnapshot source_snapshot(const std::string& text, const SourceCheck* check) {
    chat::SourceSnapshot out;
    out.text = text;
    out.dialect = "abc";
    // No check is distinct from a passed one: it yields unknown, so unchecked text is not
    // presented as valid.
    if (!check) {
        out.validity = chat::SourceValidUnknown{};
    } else if (check->valid) {
        out.validity = chat::SourceValid{};
    } else {
        out.validity = chat::SourceInvalid{check->first_problem.value_or("ABC source is invalid")};
    }
    return out;
}

}  // namespace

chat::ComposerContext composer_context_from_score_and_source_for_view(const doc::ScoreDocument& score,
                                                                      const Selection* selection, bool page_view,
                                                                      const std::string* source,
                                                                      const SourceCheck* check) {
    chat::ComposerContext context;
    context.score = score_snapshot(score);
    if (selection) {
        context.selection = selection_snapshot(score, *selection);
    }
    if (source) {
        context.source = source_snapshot(*source, check);
    }
    context.view = page_view ? chat::ContextView::Page : chat::ContextView::Studio;
    return context;
}

}  // namespace quova_app_control::document
