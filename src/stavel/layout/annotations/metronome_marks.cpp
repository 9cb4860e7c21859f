/*
 * Lays a metronome mark from left to right by handing a pen position from piece to piece: each
 * appender adds its shapes and paint to a shared ink and returns where the next one starts, or
 * nothing on failure. Note icons also report their head and stem positions, from which the note
 * group draws beams, ties and tuplets in a second pass. The scene builder is touched only after
 * all pieces are laid and their shapes united, so a mark that fails halfway leaves no object
 * behind. Heights are subtracted from the baseline because y grows downward.
 */
#include "stavel/layout/annotations/metronome_marks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>

#include "base/unicode.h"
#include "stavel/layout/prepare/plain_notehead.h"
#include "stavel/layout/scene/scene_shapes.h"

namespace stavel_layout::annotations {

namespace {

namespace score = stavel_model::score;
using stavel_model::music::NoteBase;

// Heights from the baseline: noteheads sit a quarter space above it, stems rise 2.5 from there.
constexpr double kHeadRise = 0.25;
// With the baseline at 10, the head sits at 9.75 and the stem top at 7.25.
constexpr double kStemLength = 2.5;
constexpr double kFirstDotGap = 0.2;
constexpr double kDotStep = 0.5;
// How far a tie reaches in under the notehead at either end.
constexpr double kTieReach = 0.1;
constexpr double kTieDrop = 0.2;
constexpr double kTieHeight = 0.42;
constexpr double kTieInner = 0.1;
constexpr double kTieInnerMiddle = 0.3;
constexpr double kArrowLength = 0.8;
constexpr double kArrowHeadLength = 0.3;
constexpr double kArrowHeadHalfWidth = 0.25;
constexpr double kArrowThickness = 0.1;
// Height of the modulation arrows above the baseline.
constexpr double kArrowRise = 1.25;
constexpr double kArrowGap = 0.35;
constexpr double kHookLength = 0.8;
// Half a space above the stem tops, which lie 2.75 above the baseline.
constexpr double kTupletRise = 3.25;
constexpr double kTupletNumberDrop = 0.2;
constexpr double kTupletNumberSize = 1.2;

// Null means no flag. That covers quarters and longer values, but also those shorter than a
// thirty-second, which keep a bare stem.
const char* flag_of(NoteBase type) {
    switch (type) {
        case NoteBase::Eighth:
            return "flag8thUp";
        case NoteBase::Sixteenth:
            return "flag16thUp";
        case NoteBase::ThirtySecond:
            return "flag32ndUp";
        default:
            return nullptr;
    }
}

/// Breves and wholes have no stem; every shorter value but those beyond thirty-seconds, drawn as quarters, does.
bool has_stem(NoteBase type) {
    return type != NoteBase::Breve && type != NoteBase::Whole;
}

// Moves the geometry out of `layered` and gives it the pen's colour. The list is cleared
// afterwards so that moved-from entries cannot be taken a second time.
void take_paint(const MetronomePen& pen, scene::LayeredPaint& layered, MetronomeInk& ink) {
    for (auto& [layer, geometry] : layered) {
        ink.paint.emplace_back(layer, pen.colour, std::move(geometry));
    }
    layered.clear();
}

// The glyph's shape goes straight into the ink, while its paint takes a detour through a layered
// list because it still needs the pen's colour. `advance` is written only on success.
bool append_glyph(const MetronomePen& pen, std::string_view name, double x, double y, MetronomeInk& ink,
                  double* advance = nullptr) {
    const prepare::PreparedGlyph glyph = pen.cache.glyph(pen.metrics, std::string(name));
    scene::LayeredPaint layered;
    if (!scene::append_glyph(glyph, scene::PaintLayer::Glyph, ink.shapes, layered, x, y, 1.0)) {
        return false;
    }
    take_paint(pen, layered, ink);
    if (advance != nullptr) {
        *advance = glyph.metrics.advance_width;
    }
    return true;
}

// The shape is built first, so a segment that yields none leaves the ink untouched. Shape and
// paint come from the same segment.
bool append_stroke(const MetronomePen& pen, shape::Point from, shape::Point to, double thickness, MetronomeInk& ink) {
    const scene::LineSegment segment{from, to, thickness};
    auto stroke = line_shape(segment);
    if (!stroke) {
        return false;
    }
    ink.shapes.push_back(std::move(*stroke));
    ink.paint.emplace_back(scene::PaintLayer::Rule, pen.colour, segment);
    return true;
}

// Gives the connecting signs and brackets the mark's own style, so that they match its display
// text.
StyledText literal(std::string text, const score::MetronomeMark& mark) {
    return StyledText{std::move(text), mark.style, stavel_model::notation::TextRole::Metronome};
}

/// The tuplet number text: the actual count, both counts for "both", nothing for "none".
std::optional<std::string> tuplet_number(const score::MetronomeTuplet& tuplet) {
    // A missing setting counts as "actual". Three notes in the time of two give "3", or "3:2" for
    // "both"; an unknown setting also falls through to the plain "3".
    const std::string display = tuplet.show_number.value_or("actual");
    if (display == "none") {
        return std::nullopt;
    }
    std::string text = std::to_string(tuplet.actual_notes);
    if (display == "both") {
        text += ":" + std::to_string(tuplet.normal_notes);
    }
    return text;
}

/// Beat units as icons, each tied unit after the first tied to the icon before it.
std::optional<double> append_beat_units(const MetronomePen& pen, std::span<const score::MetronomeBeatUnit> units,
                                        double x, double baseline, MetronomeInk& ink) {
    // Remains empty until the first icon is laid, which is why a tied flag on the first unit draws
    // nothing.
    std::optional<MetronomeIcon> previous;
    for (const score::MetronomeBeatUnit& unit : units) {
        const auto icon = append_metronome_icon(pen, unit.base, unit.dots, false, x, baseline, ink);
        if (!icon) {
            return std::nullopt;
        }
        if (previous && unit.tied &&
            !append_metronome_tie(pen, previous->head_end, icon->head_start, baseline - kHeadRise, ink)) {
            return std::nullopt;
        }
        previous = icon;
        // The next icon starts where this one and its dots end. With no units at all the pen comes
        // back unchanged.
        x = icon->pen;
    }
    return x;
}

}  // namespace

// Draws head, stem, flag and dots in that order from the pen at `x`. Failure of one piece gives no
// icon, though ink already added stays in `ink`; callers have to drop the whole mark then.
std::optional<MetronomeIcon> append_metronome_icon(const MetronomePen& pen, NoteBase type, std::uint8_t dots,
                                                   bool beamed, double x, double baseline, MetronomeInk& ink) {
    const double head_y = baseline - kHeadRise;
    MetronomeIcon icon;
    icon.head_start = x;
    double advance = 0.0;
    if (!append_glyph(pen, prepare::plain_notehead(type), x, head_y, ink, &advance)) {
        return std::nullopt;
    }
    icon.head_end = x + advance;
    // Stem positions are filled in for stemless values as well, since the beam code reads them
    // without asking for the note type.
    icon.stem_x = icon.head_end;
    icon.stem_top = head_y - kStemLength;
    if (has_stem(type)) {
        const double t = pen.metrics.engraving_defaults().stem_thickness;
        // The stem lies inside the head's advance: its right edge is flush with the head's end,
        // its left edge one thickness further in.
        const shape::Bounds stem{icon.head_end - t, icon.stem_top, icon.head_end, head_y};
        // Catches a stem thickness that is not finite or is negative before it becomes a
        // rectangle; the negated comparisons refuse NaN as well.
        if (!std::isfinite(stem.min_x) || !std::isfinite(stem.min_y) || !(stem.min_x <= stem.max_x) ||
            !(stem.min_y <= stem.max_y)) {
            return std::nullopt;
        }
        scene::LayeredPaint layered;
        if (!scene::append_rect(stem, scene::PaintLayer::Rule, ink.shapes, layered)) {
            return std::nullopt;
        }
        take_paint(pen, layered, ink);
        // A beamed note gets no flag, as the group's beams take its place. The flag starts at the
        // stem's left edge so that it joins the stem without a gap.
        if (const char* flag = flag_of(type);
            flag != nullptr && !beamed && !append_glyph(pen, flag, icon.head_end - t, icon.stem_top, ink)) {
            return std::nullopt;
        }
    }
    double at = icon.head_end;
    for (std::uint8_t i = 0; i < dots; ++i) {
        const double dot_x = at + kFirstDotGap + static_cast<double>(i) * kDotStep;
        double dot_advance = 0.0;
        if (!append_glyph(pen, "augmentationDot", dot_x, head_y, ink, &dot_advance)) {
            return std::nullopt;
        }
        at = dot_x + dot_advance;
    }
    // Only the head and dots move the pen; a flag does not advance it.
    icon.pen = at;
    return icon;
}

// `notehead_y` is the height of the heads, not the baseline, so callers pass the baseline less the
// head rise. For a head ending at 3 and the next starting at 4, the tie runs from 2.9 to 4.1. An
// overlap that leaves no width counts as success, because there is simply nothing to draw.
bool append_metronome_tie(const MetronomePen& pen, double from_x, double to_x, double notehead_y, MetronomeInk& ink) {
    const double a = from_x - kTieReach;
    const double b = to_x + kTieReach;
    if (b <= a) {
        return true;
    }
    const double top = notehead_y + kTieDrop;
    const double w = b - a;
    // The box spans the height of all the ribbon's points. The shape is therefore this plain
    // rectangle, while the paint is the curve.
    auto box = bounds_shape({a, top, b, top + kTieHeight});
    if (!box) {
        return false;
    }
    ink.shapes.push_back(std::move(*box));
    scene::CubicRibbon ribbon;
    // The first four points run left to right along the lower, outer curve; the last four come
    // back along the inner one, closing the outline.
    ribbon.points = {shape::Point{a, top},
                     {a + w / 3.0, top + kTieHeight},
                     {b - w / 3.0, top + kTieHeight},
                     {b, top},
                     {b, top + kTieInner},
                     {b - w / 3.0, top + kTieInnerMiddle},
                     {a + w / 3.0, top + kTieInnerMiddle},
                     {a, top + kTieInner}};
    ink.paint.emplace_back(scene::PaintLayer::Glyph, pen.colour, ribbon);
    return true;
}

// Beams, beam hooks and tuplet brackets are drawn through this one horizontal rule.
bool append_metronome_line(const MetronomePen& pen, double x0, double x1, double y, double thickness,
                           MetronomeInk& ink) {
    return append_stroke(pen, {x0, y}, {x1, y}, thickness, ink);
}

// `d` mirrors the arrow. From x = 5 a rightward one has its tip at 5.8 and its barbs ending at
// 5.5, and returns 5.8; a leftward one has its tip at 4.2 and returns 5. A stroke that cannot be
// built is left out, and the pen is returned all the same.
double append_metronome_arrow(const MetronomePen& pen, bool rightward, double x, double y, MetronomeInk& ink) {
    const double d = rightward ? 1.0 : -1.0;
    const shape::Point tip{x + kArrowLength * d, y};
    const shape::Point back{tip.x - kArrowHeadLength * d, y};
    (void)append_stroke(pen, {x, y}, tip, kArrowThickness, ink);
    (void)append_stroke(pen, tip, {back.x, y - kArrowHeadHalfWidth}, kArrowThickness, ink);
    (void)append_stroke(pen, tip, {back.x, y + kArrowHeadHalfWidth}, kArrowThickness, ink);
    return std::max(x, tip.x);
}

// The text is prepared at the origin, measured there and then moved to the pen, so its width does
// not depend on where it stands.
std::optional<double> append_metronome_text(const MetronomePen& pen, const StyledText& text, double x, double baseline,
                                            MetronomeInk& ink) {
    const TextRunRequest run{text, kStandardTextSize, TextRunKind::Plain};
    auto prepared =
        prepare_text_object(pen.metrics, pen.key, pen.owner, TextObjectKind::MetronomeText, {&run, 1}, 0.0, 0.0);
    if (!prepared) {
        return std::nullopt;
    }
    // The width is the sum of the runs' advances rather than of their ink, so the spaces around "
    // = " count too. Primitives other than runs add nothing.
    double width = 0.0;
    for (const PreparedTextPrimitive& primitive : *prepared->primitives) {
        if (const auto* r = std::get_if<PreparedRunPrimitive>(&primitive)) {
            width += r->run->shaped->advance_x;
        }
    }
    auto moved = translate_text_object(*prepared, x, baseline);
    if (!moved) {
        return std::nullopt;
    }
    if (moved->shape) {
        ink.shapes.push_back(*moved->shape);
    }
    for (auto& [layer, colour, geometry] : prepared_text_paint(moved->primitives)) {
        // A colour the text brings itself wins over the pen's.
        ink.paint.emplace_back(layer, colour ? colour : pen.colour, geometry);
    }
    for (const TextFallback& fallback : *moved->fallbacks) {
        // Keeps one entry for each distinct fallback across all texts of the mark, since each
        // entry becomes a diagnostic later.
        if (std::ranges::find(ink.fallbacks, fallback) == ink.fallbacks.end()) {
            ink.fallbacks.push_back(fallback);
        }
    }
    return x + width;
}

// First lays all icons, then walks the notes again for beams, ties and tuplets, using the
// positions stored at the same index in `icons`. A beam, tie or tuplet that is opened but never
// closed draws nothing.
std::optional<double> append_metronome_note_group(const MetronomePen& pen, std::span<const score::MetronomeNote> notes,
                                                  double x, double baseline, MetronomeInk& ink) {
    const auto& defaults = pen.metrics.engraving_defaults();
    std::vector<MetronomeIcon> icons;
    for (const score::MetronomeNote& note : notes) {
        const auto icon = append_metronome_icon(pen, note.note_type, note.dots, !note.beams.empty(), x, baseline, ink);
        if (!icon) {
            return std::nullopt;
        }
        icons.push_back(*icon);
        x = icon->pen;
    }
    // Beam number to the stem where that beam began. A second Begin with the same number replaces
    // the first.
    std::map<std::uint8_t, double> open_beams;
    // The end of the notehead a tie waits at, and the first note of the open tuplet.
    double tie_from = 0.0;
    bool tie_open = false;
    double tuplet_start = 0.0;
    const score::MetronomeTuplet* tuplet = nullptr;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const score::MetronomeNote& note = notes[i];
        const MetronomeIcon& icon = icons[i];
        for (const score::MetronomeBeam& beam : note.beams) {
            const int level = std::max<int>(beam.number, 1);
            // Numbers 0 and 1 both lie at the stem top; each further level sits one thickness and
            // one spacing lower, towards the heads. With a thickness of 0.5 and a spacing of 0.25,
            // level 2 is 0.75 below the stem top. All icons of a group share one stem top, so the
            // beams are level.
            const double y = icon.stem_top + (defaults.beam_thickness + defaults.beam_spacing) * (level - 1);
            // Stays true for kinds that draw nothing, so that only a failed line ends the group.
            bool drawn = true;
            switch (beam.kind) {
                case score::MetronomeBeamKind::Begin:
                    open_beams[beam.number] = icon.stem_x;
                    break;
                case score::MetronomeBeamKind::Continue:
                    break;
                case score::MetronomeBeamKind::End:
                    // The whole beam is drawn here as one line from its first stem to this one. An
                    // End without a Begin is passed over.
                    if (const auto found = open_beams.find(beam.number); found != open_beams.end()) {
                        drawn = append_metronome_line(pen, found->second, icon.stem_x, y, defaults.beam_thickness, ink);
                        open_beams.erase(found);
                    }
                    break;
                case score::MetronomeBeamKind::ForwardHook:
                    drawn = append_metronome_line(pen, icon.stem_x, icon.stem_x + kHookLength, y,
                                                  defaults.beam_thickness, ink);
                    break;
                case score::MetronomeBeamKind::BackwardHook:
                    drawn = append_metronome_line(pen, icon.stem_x - kHookLength, icon.stem_x, y,
                                                  defaults.beam_thickness, ink);
                    break;
            }
            if (!drawn) {
                return std::nullopt;
            }
        }
        // A Stop with no tie open is ignored, and closing the tie keeps a second Stop from drawing
        // it again.
        if (note.tied == score::StartStop::Stop && tie_open) {
            if (!append_metronome_tie(pen, tie_from, icon.head_start, baseline - kHeadRise, ink)) {
                return std::nullopt;
            }
            tie_open = false;
        }
        if (note.tied == score::StartStop::Start) {
            tie_from = icon.head_end;
            tie_open = true;
        }
        if (!note.tuplet) {
            continue;
        }
        // Every type but Stop opens a tuplet. The pointer refers into `notes`, and the opening
        // note's settings, not the closing note's, decide on bracket and number.
        if (note.tuplet->tuplet_type != score::StartStop::Stop) {
            tuplet_start = icon.head_start;
            tuplet = &*note.tuplet;
            continue;
        }
        if (tuplet == nullptr) {
            continue;
        }
        const double rise = baseline - kTupletRise;
        // A bracket is drawn only when asked for outright; an unset value means none. It reaches
        // to the pen after the last icon, so that icon's dots lie under it.
        if (tuplet->bracket.value_or(false) &&
            !append_metronome_line(pen, tuplet_start, icon.pen, rise, defaults.tuplet_bracket_thickness, ink)) {
            return std::nullopt;
        }
        if (const auto number = tuplet_number(*tuplet)) {
            // Laid once at the origin just for its advance, then again so that it is centred.
            // Between 2 and 6 the centre is 4, and a number 1 wide starts at 3.5.
            const auto measured = scene::positioned_text_geometry(pen.metrics, *number, 0.0, 0.0, kTupletNumberSize);
            if (!measured) {
                return std::nullopt;
            }
            const double centre = (tuplet_start + icon.pen) / 2.0;
            auto text = scene::positioned_text_geometry(pen.metrics, *number, centre - measured->advance / 2.0,
                                                        rise + kTupletNumberDrop, kTupletNumberSize);
            if (!text) {
                return std::nullopt;
            }
            ink.shapes.push_back(text->shape);
            ink.paint.emplace_back(scene::PaintLayer::Text, pen.colour, text->paint);
        }
        // Forgets the tuplet, so a stray Stop after this one draws nothing.
        tuplet = nullptr;
    }
    return x;
}

// Lays the whole mark first and inserts it after that. The returned id belongs to a single object
// holding all of its ink.
std::optional<collision::ObjectId> insert_metronome_scene(scene::EngravingSceneBuilder& builder,
                                                          const MetronomePen& pen, const score::MetronomeMark& mark,
                                                          const MetronomePlacement& at) {
    if (!mark.print_object) {
        return std::nullopt;
    }
    MetronomeInk ink;
    const double y = at.y;
    // Doubles as the failure flag: once a piece fails it is empty, the remaining pieces are
    // skipped, and the check after the last piece ends the call.
    std::optional<double> x = at.x;
    const auto text = [&](std::string literal_text) {
        if (x) {
            x = append_metronome_text(pen, literal(std::move(literal_text), mark), *x, y, ink);
        }
    };
    if (mark.parentheses) {
        text("(");
    }
    std::visit(
        [&](const auto& content) {
            using T = std::decay_t<decltype(content)>;
            if (!x) {
                return;
            }
            // The beat icons, an equals sign, then the mark's display text in that text's own
            // style.
            if constexpr (std::is_same_v<T, score::metronome::PerMinute>) {
                x = append_beat_units(pen, content.beat, *x, y, ink);
                text(" = ");
                if (x) {
                    x = append_metronome_text(pen, mark.display, *x, y, ink);
                }
            } else if constexpr (std::is_same_v<T, score::metronome::BeatEquation>) {
                x = append_beat_units(pen, content.left, *x, y, ink);
                text(" = ");
                if (x) {
                    x = append_beat_units(pen, content.right, *x, y, ink);
                }
            } else {
                if (content.arrows) {
                    x = append_metronome_arrow(pen, false, *x, y - kArrowRise, ink) + kArrowGap;
                }
                x = append_metronome_note_group(pen, content.left, *x, y, ink);
                if (content.relation) {
                    const std::string trimmed(base::trim(*content.relation));
                    // Surrounding blanks are trimmed before the comparison. An empty relation or
                    // "equals" gives " = "; another text, such as "to", is set as " to ". Without
                    // a relation the two sides follow each other directly.
                    text(trimmed.empty() || trimmed == "equals" ? " = " : " " + trimmed + " ");
                }
                if (x && !content.right.empty()) {
                    x = append_metronome_note_group(pen, content.right, *x, y, ink);
                }
                if (x && content.arrows) {
                    // The gap comes before this arrow, to keep it clear of the last note or text.
                    x = append_metronome_arrow(pen, true, *x + kArrowGap, y - kArrowRise, ink);
                }
            }
        },
        mark.content);
    if (mark.parentheses) {
        text(")");
    }
    // A mark without shapes is dropped as well, since there would be nothing to unite or place.
    if (!x || ink.shapes.empty()) {
        return std::nullopt;
    }
    auto combined = EngravingShape::union_of(ink.shapes);
    if (!combined) {
        return std::nullopt;
    }
    const auto source = at.authored ? scene::AnchorSource::Authored : scene::AnchorSource::Automatic;
    const auto id =
        builder.insert_object(pen.key, collision::ObjectClass::Text, pen.owner, {*combined, *combined},
                              shape::share<scene::Attachment>({{{at.x, y}, scene::AnchorRole::Reference, source}}),
                              {0.0, 16.0, scene::Movement::VerticalOnly, at.authored});
    if (!id) {
        return std::nullopt;
    }
    // The paint is tied to the object's id, so it can only follow the insertion. The same holds
    // for the diagnostics below, which are not raised for a mark that was never inserted.
    builder.replace_owned_paint_styled(*id, ink.paint);
    for (const TextFallback& fallback : ink.fallbacks) {
        builder.push_diagnostic(scene::finding::TextFontFallback{pen.owner, fallback, *id});
    }
    return id;
}

}  // namespace stavel_layout::annotations
