/*
 * Builds the stems of one simultaneity from its placed noteheads, hangs flags on them and finds
 * where tremolo strokes stand. Notes are taken per staff and voice, and the first note of each
 * group drives that group's stem and flag. The calls build on each other: heads must have their
 * final positions before stems are solved, flags are hung on the stem ends, and a stroke's centre
 * is read from all three. Stem length and stroke centre share one measure of a flag's reach, so
 * the room reserved is the room the strokes are later placed in.
 */
#include "stavel/layout/chords/stems.h"

#include <algorithm>
#include <limits>

#include "stavel/layout/geometry/total_order.h"

namespace stavel_layout::chords {

namespace {

using stavel_model::music::NoteBase;
using stavel_model::notation::StemValue;
using stavel_model::notation::TremoloType;

// Tremolo strokes on a flagged stem keep this far from the heads and from the flag, in staff spaces.
constexpr double kStrokeGap = 0.4;

bool is_long_note(NoteBase base) {
    return base == NoteBase::Breve || base == NoteBase::Whole;
}

// Null when no head carries the source; otherwise a pointer into the caller's span, valid only as
// long as that storage.
const ResolvedNotehead* head_of(std::span<const ResolvedNotehead> heads, const SourceId& source) {
    const auto found = std::ranges::find(heads, source, &ResolvedNotehead::source);
    return found == heads.end() ? nullptr : &*found;
}

// The head the stem leaves from: the lowest for a stem up (the last of equals), the highest for a stem down (the
// first of equals).
const ResolvedNotehead* attachment_head(const std::vector<const ResolvedNotehead*>& heads, StemDirection direction) {
    const ResolvedNotehead* chosen = nullptr;
    for (const ResolvedNotehead* head : heads) {
        if (chosen == nullptr) {
            chosen = head;
        } else if (direction == StemDirection::Up ? !shape::total_less(head->y, chosen->y)
                                                  : shape::total_less(head->y, chosen->y)) {
            chosen = head;
        }
    }
    return chosen;
}

// The point is in the glyph's own unscaled coordinates, so the caller multiplies it by the head's
// scale. A glyph without the anchor falls back to a corner of its box, the right end of the lower
// edge for a stem up and the left end of the upper edge for a stem down.
Point stem_anchor(const PreparedGlyph& glyph, StemDirection direction) {
    const auto anchor = direction == StemDirection::Up ? glyph.stem_up_se : glyph.stem_down_nw;
    if (anchor) {
        return *anchor;
    }
    const shape::Bounds box = glyph.metrics.bounds();
    return direction == StemDirection::Up ? Point{box.max_x, box.max_y} : Point{box.min_x, box.min_y};
}

/// How far a flag reaches back along its stem from the stem's end.
double flag_reach(const PreparedGlyph& glyph, StemDirection direction, double scale) {
    const bool up = direction == StemDirection::Up;
    const shape::Bounds box = glyph.metrics.bounds();
    const auto anchor = up ? glyph.stem_up_nw : glyph.stem_down_sw;
    // Without an anchor the glyph's origin sits on the stem's end, as in `solve_flags`. For a stem
    // up with a box down to 3.2, an anchor at 0.2 and scale 0.75, the reach is 0.75 × 3.0 = 2.25.
    const double at = anchor ? anchor->y : 0.0;
    return scale * (up ? box.max_y - at : at - box.min_y);
}

/// The stem beyond its heads that a flagged note needs for the single-note tremolo strokes of its chord to stand
/// between the heads and the flag, clear of both: an eighth with three strokes draws them on the stem and its flag
/// below them, not over them. None for a beamed or unflagged stem, or one without strokes.
double room_for_strokes(const NoteGroup& group, const SimultaneousNoteInput& driving, StemDirection direction) {
    const auto& flag = direction == StemDirection::Up ? driving.flag_up : driving.flag_down;
    // `solve_flags` skips the same notes, so no room is kept for a flag that is not drawn.
    if (!driving.note.beams.empty() || !flag) {
        return 0.0;
    }
    double strokes = 0.0;
    for (const SimultaneousNoteInput* note : group.notes) {
        if (!note->tremolos) {
            continue;
        }
        const double scale = glyph_scale(note->note.kind, note->note.size);
        for (const PreparedTremolo& tremolo : *note->tremolos) {
            if (tremolo.mark.tremolo_type == TremoloType::Start || tremolo.mark.tremolo_type == TremoloType::Stop) {
                continue;
            }
            const shape::Bounds box = tremolo.glyph.metrics.bounds();
            // The tallest stroke glyph decides, not the sum: heights 0.8 and 1.5 reserve 1.5.
            strokes = std::max(strokes, scale * (box.max_y - box.min_y));
        }
    }
    if (!(strokes > 0.0)) {
        return 0.0;
    }
    // One gap lies on each side of the strokes: a reach of 2.5 and strokes 1.5 high need 2.5 + 1.5
    // + 0.8 = 4.8.
    return flag_reach(*flag, direction, glyph_scale(driving.note.kind, driving.note.size)) + strokes + 2.0 * kStrokeGap;
}

}  // namespace

// The directions in which a note draws stems, empty for none. A written stem overrides both the
// given direction and the rule that whole notes and breves have none, while a grace note of those
// values still gets one. A double stem lists up before down, and `solve_stems` keeps that order.
std::vector<StemDirection> stem_values(const stavel_model::score::Note& note, StemDirection direction) {
    if (!note.stem) {
        const bool stemless = is_long_note(note.written.base) && !stavel_model::score::is_grace(note.kind);
        return stemless ? std::vector<StemDirection>{} : std::vector<StemDirection>{direction};
    }
    switch (note.stem->value) {
        case StemValue::Up:
            return {StemDirection::Up};
        case StemValue::Down:
            return {StemDirection::Down};
        case StemValue::None:
            return {};
        case StemValue::Double:
            return {StemDirection::Up, StemDirection::Down};
    }
    return {};
}

std::vector<ResolvedStem> solve_stems(std::span<const SimultaneousNoteInput> inputs,
                                      std::span<const ResolvedNotehead> heads, double stem_length,
                                      double stem_thickness) {
    std::vector<ResolvedStem> stems;
    for (const NoteGroup& group : grouped_notes(inputs)) {
        const SimultaneousNoteInput& first = *group.notes.front();
        const ResolvedNotehead* own = head_of(heads, first.source);
        const StemDirection default_direction =
            own != nullptr && own->stem_down ? StemDirection::Down : StemDirection::Up;
        std::vector<const ResolvedNotehead*> group_heads;
        for (const ResolvedNotehead& head : heads) {
            if (head.staff == group.staff && head.voice == group.voice) {
                group_heads.push_back(&head);
            }
        }
        // Without heads there is nothing to attach to: `attachment_head` would return null, and
        // the extents below would stay infinite.
        if (group_heads.empty()) {
            continue;
        }
        // The extents come from the whole group, parentheses included, because the stem's length
        // counts from the outermost ink on its free side and not from the head it leaves. With ink
        // from y 1.5 to 5 and a length of 3.5, a stem up ends at -2 and passes every head.
        double top = std::numeric_limits<double>::infinity();
        double bottom = -std::numeric_limits<double>::infinity();
        for (const ResolvedNotehead* head : group_heads) {
            const shape::Bounds box = head->shape().bounds();
            top = std::min(top, box.min_y);
            bottom = std::max(bottom, box.max_y);
        }
        const auto& mark = first.note.stem;
        for (const StemDirection direction : stem_values(first.note, default_direction)) {
            const ResolvedNotehead& head = *attachment_head(group_heads, direction);
            const Point anchor = stem_anchor(head.glyph, direction);
            const Point start{head.x + anchor.x * head.scale, head.y + anchor.y * head.scale};
            // The room for strokes already carries the note's scale, so only the plain length is
            // multiplied by the head's. The longer of the two wins.
            const double extension = std::max(stem_length * head.scale, room_for_strokes(group, first, direction));
            const bool up = direction == StemDirection::Up;
            double end_y = up ? top - extension : bottom + extension;
            // A default y replaces the computed end altogether, the strokes' room included; a
            // relative y counts only without one.
            if (mark && mark->position.default_y) {
                end_y = *mark->position.default_y;
            } else if (mark && mark->position.relative_y) {
                // The authored offset moves the end the way the score says, whichever way the stem points.
                end_y += *mark->position.relative_y;
            }
            // The stem is vertical unless the score gives its end an x.
            double end_x = mark && mark->position.default_x ? *mark->position.default_x : start.x;
            if (mark && mark->position.relative_x) {
                end_x += *mark->position.relative_x;
            }
            stems.push_back(ResolvedStem{
                first.source, start, {end_x, end_y}, stem_thickness * head.scale, group.staff, group.voice, direction});
        }
    }
    return stems;
}

std::vector<ResolvedFlag> solve_flags(std::span<const SimultaneousNoteInput> inputs,
                                      std::span<const ResolvedStem> stems) {
    std::vector<ResolvedFlag> flags;
    for (std::size_t i = 0; i < stems.size(); ++i) {
        const ResolvedStem& stem = stems[i];
        // A stem names only the first note of its group, so that note's beams, flag glyphs and
        // size decide for the whole chord.
        const auto input = std::ranges::find(inputs, stem.source, &SimultaneousNoteInput::source);
        if (input == inputs.end() || !input->note.beams.empty()) {
            continue;
        }
        const bool up = stem.direction == StemDirection::Up;
        const auto& glyph = up ? input->flag_up : input->flag_down;
        if (!glyph) {
            continue;
        }
        const double scale = glyph_scale(input->note.kind, input->note.size);
        const auto anchor = up ? glyph->stem_up_nw : glyph->stem_down_sw;
        const Point offset = anchor ? Point{anchor->x * scale, anchor->y * scale} : Point{};
        // The origin is set back by the scaled anchor so that the anchor lands on the stem's end:
        // an end at y -2 with an anchor y of 0.2 at scale 0.75 puts the origin at -2.15. The index
        // `i` ties the flag to this list of stems, whose order must not change afterwards.
        flags.push_back(ResolvedFlag{*glyph,
                                     input->source,
                                     {stem.end.x - offset.x, stem.end.y - offset.y},
                                     scale,
                                     i,
                                     stem.direction,
                                     input->staff,
                                     input->voice});
    }
    return flags;
}

const ResolvedStem* stem_of_note(std::span<const ResolvedStem> stems, const SimultaneousNoteInput& note) {
    auto stem = std::ranges::find(stems, note.source, &ResolvedStem::source);
    // Later notes of a chord are not the source of any stem, so they find theirs by staff and
    // voice. Of a double stem the first is returned, which points up; null means the group has no
    // stem.
    if (stem == stems.end()) {
        stem = std::ranges::find_if(
            stems, [&](const ResolvedStem& s) { return s.staff == note.staff && s.voice == note.voice; });
    }
    return stem == stems.end() ? nullptr : &*stem;
}

Point tremolo_stroke_centre(const ResolvedStem& stem, std::span<const ResolvedNotehead> heads,
                            std::span<const ResolvedFlag> flags) {
    const Point middle{(stem.start.x + stem.end.x) / 2.0, (stem.start.y + stem.end.y) / 2.0};
    const bool up = stem.end.y < stem.start.y;
    std::size_t carried = 0;
    double nearest_the_end = up ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
    for (const ResolvedNotehead& head : heads) {
        if (head.staff != stem.staff || head.voice != stem.voice) {
            continue;
        }
        ++carried;
        const shape::Bounds box = head.glyph.metrics.bounds();
        nearest_the_end = up ? std::min(nearest_the_end, head.y + box.min_y * head.scale)
                             : std::max(nearest_the_end, head.y + box.max_y * head.scale);
    }
    // Direction is part of the match because both halves of a double stem share one source.
    const auto flag = std::ranges::find_if(flags, [&](const ResolvedFlag& f) {
        return f.source == stem.source && f.direction == stem.direction && f.staff == stem.staff &&
               f.voice == stem.voice;
    });
    if (carried > 0 && flag != flags.end()) {
        const double reach = flag_reach(flag->glyph, flag->direction, flag->scale);
        // The strokes are centred between the heads' ink and the flag's near edge. With head ink
        // at y 4, a stem up ending at -0.8 and a reach of 2.5, the flag begins at 1.7 and the
        // centre is 2.85; strokes 1.5 high then span 2.1 to 3.6, 0.4 clear on both sides.
        const double flag_start = up ? stem.end.y + reach : stem.end.y - reach;
        return {middle.x, (nearest_the_end + flag_start) / 2.0};
    }
    if (carried < 2) {
        return middle;
    }
    // In a chord part of the stem runs between the heads, so its plain middle could fall among
    // them. For a stem from y 4 to -2 with the nearest head ink at 1.5, the centre is -0.25
    // instead of 1.
    return {middle.x, (nearest_the_end + stem.end.y) / 2.0};
}

}  // namespace stavel_layout::chords
