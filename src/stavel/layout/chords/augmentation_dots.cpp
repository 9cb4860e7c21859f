#include "stavel/layout/chords/augmentation_dots.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/invariant.h"
#include "base/stable_sort.h"
#include "stavel/layout/chords/accidental_stacking.h"

namespace stavel_layout::chords {

namespace {

constexpr double kSameSpot = 1e-9;
// Half a staff space: from a line to the space above or below it.
constexpr double kHalfSpace = 0.5;

using stavel_model::notation::DotMark;
using stavel_model::notation::Placement;

bool is_positioned(const DotMark& mark) {
    const auto& p = mark.position;
    return p.default_x || p.default_y || p.relative_x || p.relative_y;
}

bool has_positioned_dot(const SimultaneousNoteInput& input) {
    return std::ranges::any_of(input.note.dots, is_positioned);
}

struct DottedNote {
    const SimultaneousNoteInput* input;
    const ResolvedNotehead* head;
};

// A dot under construction; its owners are turned into a shared list at the end.
struct PendingDot {
    ResolvedDot dot;
    std::vector<SourceId> owners;
};

shape::EngravingShape dot_shape(const PreparedGlyph& glyph, double scale, double x, double y, std::string_view rule) {
    auto placed = prepare::placed_glyph_shape(glyph, scale, {x, y});
    base::invariant(placed.has_value(), rule);
    return *placed;
}

double pushed_clear(const shape::EngravingShape& dot, const shape::EngravingShape& obstacle, double clearance) {
    const auto displacement = dot.minimum_displacement_with_query_policy(
        obstacle, shape::MoveDirection::Right, shape::DisplacementQueryPolicy::WithApproximationError, clearance);
    return displacement ? displacement->distance : 0.0;
}

bool same_value(double a, double b) {
    return std::abs(a - b) <= kSameSpot;
}

bool same_name(const PreparedGlyph& a, const PreparedGlyph& b) {
    return a.name && b.name ? *a.name == *b.name : a.name == b.name;
}

bool on_line(const ResolvedNotehead& head) {
    return same_value(head.y, std::round(head.y));
}

/// The notes with a notehead among the ink, the dots the score places first so that the automatic ones avoid
/// them, then the notes in a space, whose dot has nowhere else to go, before the notes on a line, whose dot may
/// take the space above or the space below.
std::vector<DottedNote> dotted_notes(std::span<const SimultaneousNoteInput> inputs, const DotObstacles& ink) {
    std::vector<DottedNote> notes;
    for (const SimultaneousNoteInput& input : inputs) {
        const auto head = std::ranges::find(ink.heads, input.source, &ResolvedNotehead::source);
        if (head != ink.heads.end()) {
            notes.push_back({&input, &*head});
        }
    }
    base::stable_sort(notes, [](const DottedNote& a, const DottedNote& b) {
        const bool a_positioned = has_positioned_dot(*a.input);
        const bool b_positioned = has_positioned_dot(*b.input);
        if (a_positioned != b_positioned) {
            return a_positioned;
        }
        const bool a_on_line = on_line(*a.head);
        const bool b_on_line = on_line(*b.head);
        if (a_on_line != b_on_line) {
            return b_on_line;
        }
        return a.input->source < b.input->source;
    });
    return notes;
}

/// A dot stands in the head's space; on a line it moves into the space away from the stem, unless the mark
/// places it above or below.
double dot_y(const ResolvedNotehead& head, const DotMark* mark) {
    double y = head.y;
    if (mark && mark->placement == Placement::Above) {
        y -= kHalfSpace;
    } else if (mark && mark->placement == Placement::Below) {
        y += kHalfSpace;
    } else if (on_line(head)) {
        y += head.stem_down ? kHalfSpace : -kHalfSpace;
    }
    return y;
}

/// Whether the first dot of another pitch already stands at height y on the staff. A note in unison is not
/// another: it shares its dot.
bool held_by_other_pitch(std::span<const PendingDot> dots, std::uint8_t staff, double y,
                         const stavel_model::music::Pitch& pitch) {
    return std::ranges::any_of(dots, [&](const PendingDot& placed) {
        const ResolvedDot& dot = placed.dot;
        return dot.staff == staff && dot.index == 0 && same_value(dot.y, y) && dot.display_pitch != pitch;
    });
}

/// Where the dots of a note on a line go when the chord's other notes already hold the space away from the stem:
/// two dots side by side in one space read as a double dot, so the dot takes the space on the other side of the
/// line, as the lower of two notes a second apart does, and where that space is held too it shares the dot
/// already there. A note in a space, or one whose dots the score places above or below, keeps its place.
struct DotRow {
    double y = 0.0;
    bool share_held = false;  ///< both spaces beside the line hold another note's dot
};

DotRow dot_row(const DottedNote& dotted, std::span<const PendingDot> dots) {
    const ResolvedNotehead& head = *dotted.head;
    const auto& marks = dotted.input->note.dots;
    const DotMark* first = marks.empty() ? nullptr : &marks.front();
    const double away = dot_y(head, first);
    const bool chosen_by_score = first && first->placement;
    if (!on_line(head) || chosen_by_score) {
        return {away};
    }
    const std::uint8_t staff = dotted.input->staff;
    const auto& pitch = dotted.input->display_pitch;
    if (!held_by_other_pitch(dots, staff, away, pitch)) {
        return {away};
    }
    const double other = 2.0 * head.y - away;
    if (!held_by_other_pitch(dots, staff, other, pitch)) {
        return {other};
    }
    return {away, true};
}

/// Adds a note to the dot of another note that stands where its own would; false when there is none.
bool share_held_dot(std::vector<PendingDot>& dots, const ResolvedDot& candidate, SourceId owner) {
    const auto held = std::ranges::find_if(dots, [&](const PendingDot& placed) {
        const ResolvedDot& dot = placed.dot;
        return dot.staff == candidate.staff && dot.index == candidate.index && same_value(dot.y, candidate.y);
    });
    if (held == dots.end()) {
        return false;
    }
    auto& owners = held->owners;
    if (const auto at = std::ranges::lower_bound(owners, owner); at == owners.end() || *at != owner) {
        owners.insert(at, owner);
    }
    return true;
}

/// Moves an automatic dot right until it clears the staff's noteheads, stems, flags, accidentals and ledger lines.
double clear_of_ink(const PreparedGlyph& glyph, double scale, double x, double y, std::uint8_t staff,
                    const DotObstacles& ink, const style::LayoutStyle& style) {
    const auto push = [&](const shape::EngravingShape& obstacle, double clearance) {
        x += pushed_clear(dot_shape(glyph, scale, x, y, "dot"), obstacle, clearance);
    };
    for (const ResolvedNotehead& other : ink.heads) {
        if (other.staff == staff) {
            push(other.shape(), style.notehead_dot);
        }
    }
    for (const ResolvedStem& stem : ink.stems) {
        if (stem.staff == staff) {
            if (const auto line = line_engraving_shape(stem.start, stem.end, stem.thickness)) {
                push(*line, style.dot_dot);
            }
        }
    }
    for (const ResolvedFlag& flag : ink.flags) {
        if (flag.staff == staff) {
            auto flag_shape = prepare::placed_glyph_shape(flag.glyph, flag.scale, flag.origin);
            base::invariant(flag_shape.has_value(), "flag");
            push(*flag_shape, style.dot_dot);
        }
    }
    for (const ResolvedAccidental& accidental : ink.accidentals) {
        if (accidental.staff == staff) {
            push(accidental_composite_shape(accidental), style.dot_dot);
        }
    }
    for (const ResolvedLedgerSegment& ledger : ink.ledger_segments) {
        if (ledger.staff == staff) {
            if (const auto line = line_engraving_shape(ledger.start, ledger.end, ledger.thickness)) {
                push(*line, style.dot_dot);
            }
        }
    }
    return x;
}

/// Adds a note to a dot already placed with the same glyph, pitch, index and place; false when there is none.
bool share_placed_dot(std::vector<PendingDot>& dots, const ResolvedDot& candidate, SourceId owner) {
    const auto shared = std::ranges::find_if(dots, [&](const PendingDot& placed) {
        const ResolvedDot& dot = placed.dot;
        return dot.staff == candidate.staff && dot.display_pitch == candidate.display_pitch &&
               dot.index == candidate.index && same_name(dot.glyph, candidate.glyph) &&
               same_value(dot.scale, candidate.scale) && same_value(dot.x, candidate.x) &&
               same_value(dot.y, candidate.y);
    });
    if (shared == dots.end()) {
        return false;
    }
    auto& owners = shared->owners;
    if (const auto at = std::ranges::lower_bound(owners, owner); at == owners.end() || *at != owner) {
        owners.insert(at, owner);
    }
    shared->dot.explicit_position = shared->dot.explicit_position || candidate.explicit_position;
    return true;
}

/// Each dot of one note, after the rightmost notehead of its staff and the dots before it.
void place_note_dots(const DottedNote& dotted, const DotObstacles& ink, const style::LayoutStyle& style,
                     std::vector<PendingDot>& dots) {
    const auto& [input, head] = dotted;
    const auto& note = input->note;
    const std::uint8_t staff = input->staff;
    const double scale = glyph_scale(note.kind, note.size);
    const PreparedGlyph& glyph = input->augmentation_dot;
    const shape::Bounds dot_box = glyph.metrics.bounds();
    double rightmost = -std::numeric_limits<double>::infinity();
    for (const ResolvedNotehead& other : ink.heads) {
        if (other.staff == staff) {
            rightmost = std::max(rightmost, other.shape().bounds().max_x);
        }
    }
    const DotRow row = dot_row(dotted, dots);
    for (std::uint8_t k = 0; k < note.written.dots; ++k) {
        const DotMark* mark = k < note.dots.size() ? &note.dots[k] : nullptr;
        double y = mark && mark->placement ? dot_y(*head, mark) : row.y;
        double x = rightmost + style.notehead_dot - scale * dot_box.min_x +
                   k * (style.dot_dot + scale * glyph.metrics.advance_width);
        const bool positioned = mark && is_positioned(*mark);
        if (mark) {
            const auto& position = mark->position;
            x = position.default_x.value_or(x) + position.relative_x.value_or(0.0);
            y = position.default_y.value_or(y) + position.relative_y.value_or(0.0);
        }
        if (!positioned) {
            x = clear_of_ink(glyph, scale, x, y, staff, ink, style);
        }
        PendingDot dot;
        dot.dot.glyph = glyph;
        dot.dot.display_pitch = input->display_pitch;
        dot.dot.x = x;
        dot.dot.y = y;
        dot.dot.scale = scale;
        dot.dot.explicit_position = positioned;
        dot.dot.staff = staff;
        dot.dot.index = k;
        if (share_placed_dot(dots, dot.dot, input->source)) {
            continue;
        }
        if (row.share_held && !positioned && share_held_dot(dots, dot.dot, input->source)) {
            continue;
        }
        if (!positioned) {
            for (const PendingDot& prior : dots) {
                const auto prior_shape =
                    dot_shape(prior.dot.glyph, prior.dot.scale, prior.dot.x, prior.dot.y, "prior dot");
                dot.dot.x += pushed_clear(dot_shape(glyph, scale, dot.dot.x, y, "dot"), prior_shape, style.dot_dot);
            }
        }
        dot.owners.push_back(input->source);
        dots.push_back(std::move(dot));
    }
}

}  // namespace

std::vector<ResolvedDot> place_augmentation_dots(std::span<const SimultaneousNoteInput> inputs, const DotObstacles& ink,
                                                 const style::LayoutStyle& style) {
    std::vector<PendingDot> dots;
    for (const DottedNote& dotted : dotted_notes(inputs, ink)) {
        const auto& note = dotted.input->note;
        if (note.print_dot && note.written.dots != 0) {
            place_note_dots(dotted, ink, style, dots);
        }
    }
    std::vector<ResolvedDot> result;
    result.reserve(dots.size());
    for (PendingDot& pending : dots) {
        pending.dot.owners = shape::share(std::move(pending.owners));
        result.push_back(std::move(pending.dot));
    }
    return result;
}

}  // namespace stavel_layout::chords
