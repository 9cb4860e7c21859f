/*
 * Builds the outlines that direction marks occupy and sets them side by side along a running x.
 * Texts go through shaped_text_ink, which shapes the run and adds its frame, and glyphs go through
 * cached_glyph_shape, which reads the caller's ShapeCache. The builders for dynamics and metronome
 * marks collect placed pieces in a vector and join them into one shape. component_ink picks the
 * builder for a component's kind, and direction_marking_shapes moves each result into place and
 * steps past its ink. A piece that cannot be made gives up the mark it belongs to, while the other
 * components of the direction are still set.
 */
#include "stavel/layout/spacing/marking_ink.h"

#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "base/invariant.h"
#include "stavel/layout/annotations/dynamic_run.h"
#include "stavel/layout/annotations/text_object.h"
#include "stavel/layout/prepare/plain_notehead.h"

namespace stavel_layout::spacing {

namespace {

// Dynamics and texts of directions are set at this size, in staff spaces.
constexpr double kDirectionTextSize = 2.49;
// A run without outlines is at least this wide.
constexpr double kMinimumRunWidth = 0.01;

// Indexed by a note type's distance from NoteBase::Eighth, so the order here has to follow the
// enumerators from Eighth onward.
constexpr std::array<std::string_view, 8> kMetronomeFlags{
    "flag8thUp", "flag16thUp", "flag32ndUp", "flag64thUp", "flag128thUp", "flag256thUp", "flag512thUp", "flag1024thUp",
};
// A metronome flag hangs this far above its head's baseline.
constexpr double kMetronomeFlagRise = -2.5;

// Lower-case letters only, since the lookup compares characters exactly. The views point at string
// literals, so a glyph name handed out from here stays valid after the call.
constexpr std::array<std::pair<char, std::string_view>, 7> kDynamicLetters{{
    {'p', "dynamicPiano"},
    {'m', "dynamicMezzo"},
    {'f', "dynamicForte"},
    {'r', "dynamicRinforzando"},
    {'s', "dynamicSforzando"},
    {'z', "dynamicZ"},
    {'n', "dynamicNiente"},
}};

/// The ink with the frame its text's style asks for; none when the frame cannot be drawn.
std::optional<TextInk> framed(TextInk ink, const stavel_model::notation::StyledText& text,
                              const metrics::ShapedTextRun& run, const metrics::EngravingMetrics& metrics,
                              double size) {
    // Text without a frame passes through unchanged, which is the path for a style that resolves
    // no enclosure as well as for one that names None.
    const auto frame = text.style.resolved.enclosure;
    if (!frame || *frame == stavel_model::notation::TextEnclosure::None) {
        return ink;
    }
    // Around the ink's width and the run's height from ascent to descent.
    const shape::Bounds& inked = ink.shape.bounds();
    // y grows downward, so the ascent is negated to give the top edge: an ascent of 1.8 and a
    // descent of 0.5 give a box from -1.8 to 0.5. The box copies its numbers out of `inked`, which
    // refers into ink.shape and must not be read once that shape is moved from below.
    const shape::Bounds box{inked.min_x, -run.ascent, inked.max_x, run.descent};
    const auto enclosure = annotations::prepare_bounds_enclosure(*frame, box, std::nullopt, size,
                                                                 metrics.engraving_defaults().text_enclosure_thickness);
    if (!enclosure) {
        return std::nullopt;
    }
    auto combined = shape::EngravingShape::union_of(std::vector{std::move(ink.shape), enclosure->shape});
    if (!combined) {
        return std::nullopt;
    }
    // The advance stays that of the bare text, so a frame widens the ink but does not push the
    // next text of a sequence along.
    return TextInk{std::move(*combined), ink.advance};
}

}  // namespace

std::optional<std::string_view> dynamic_letter_glyph(char letter) {
    for (const auto& [key, glyph] : kDynamicLetters) {
        if (key == letter) {
            return glyph;
        }
    }
    // None is an ordinary answer here: dynamic_run_metrics takes it as the sign to measure the
    // whole text as plain text.
    return std::nullopt;
}

shape::EngravingShape cached_glyph_shape(prepare::ShapeCache& cache, const metrics::EngravingMetrics& metrics,
                                         std::string_view glyph, double x, double y, double scale) {
    const prepare::PreparedGlyph prepared = cache.glyph(metrics, glyph);
    // The matrix scales the outline about the glyph's own origin, and x and y are added unscaled.
    // At scale 0.5 and x = 3, an outline point at (1, -2) lands at (3.5, -1).
    auto placed = shape::EngravingShape::make(prepared.geometry, shape::ShapeTransform{scale, 0.0, 0.0, scale, x, y});
    // A transform that cannot be applied counts as a broken precondition, not as missing ink, so
    // callers get a plain shape and must pass a usable position and scale.
    base::invariant(placed.has_value(), "prepared marking glyph geometry");
    return std::move(*placed);
}

std::optional<TextInk> shaped_text_ink(const stavel_model::notation::StyledText& text,
                                       const metrics::EngravingMetrics& metrics, double size) {
    const auto request = metrics::ShapeTextRequest::from_style_resolution(
        text.text, text.style, metrics.text_style_id(), metrics.text_face_id(), size);
    if (!request) {
        return std::nullopt;
    }
    const metrics::ShapedTextRun run = metrics.shape_text_request(*request);
    // Real outlines are preferred. Both this path and the box below end in framed, so a text gets
    // its enclosure either way.
    if (run.ink) {
        return framed(TextInk{shape::EngravingShape::local(run.ink), run.advance_x}, text, run, metrics, size);
    }
    // Without outlines the run's box stands in: its advance wide, from ascent to descent about the baseline.
    const shape::Bounds box{0.0, -run.ascent, std::max(run.advance_x, kMinimumRunWidth), run.descent};
    // Checked before the geometry is made, because the invariant below treats a refused box as a
    // programming error. A NaN advance also ends here: std::max returns its first argument when
    // the comparison is false, so the NaN reaches max_x. The negated comparison refuses a box
    // whose top lies below its bottom.
    if (!std::isfinite(box.min_y) || !std::isfinite(box.max_x) || !std::isfinite(box.max_y) ||
        !(box.min_y <= box.max_y)) {
        return std::nullopt;
    }
    auto geometry = shape::ShapeGeometry::from_bounds(box);
    base::invariant(geometry.has_value(), "validated local geometry");
    // The minimum width applies to the box only. A run with advance 0 gets a box 0.01 wide but
    // still reports an advance of 0, so it does not shift what follows.
    return framed(
        TextInk{shape::EngravingShape::local(std::make_shared<const shape::ShapeGeometry>(std::move(*geometry))),
                run.advance_x},
        text, run, metrics, size);
}

std::optional<TextInk> shaped_sequence_ink(std::span<const stavel_model::notation::StyledText> texts,
                                           const metrics::EngravingMetrics& metrics, double size) {
    std::vector<shape::EngravingShape> pieces;
    double pen = 0.0;
    for (const auto& text : texts) {
        const auto ink = shaped_text_ink(text, metrics, size);
        if (!ink) {
            return std::nullopt;
        }
        // Each text is shaped from x = 0 and then moved to the pen. With advances of 2.0 and 1.5
        // the second text starts at 2.0 and the sequence returns an advance of 3.5.
        auto moved = ink->shape.translated(pen, 0.0);
        if (!moved) {
            return std::nullopt;
        }
        pieces.push_back(std::move(*moved));
        // The pen follows the advance, not the edge of the ink, so spaces at the end of a text
        // keep their room.
        pen += ink->advance;
    }
    auto combined = shape::EngravingShape::union_of(pieces);
    if (!combined) {
        return std::nullopt;
    }
    return TextInk{std::move(*combined), pen};
}

double append_metronome_icon_shape(stavel_model::music::NoteBase note_type, std::uint8_t dots, bool no_flag,
                                   const metrics::EngravingMetrics& metrics, prepare::ShapeCache& cache,
                                   std::vector<shape::EngravingShape>& pieces, double x) {
    using stavel_model::music::NoteBase;
    const std::string_view head = prepare::plain_notehead(note_type);
    pieces.push_back(cached_glyph_shape(cache, metrics, head, x, 0.0, 1.0));
    // From here x is the right side of the head by its advance, where the flag is attached and
    // from which the first dot is measured.
    x += cache.glyph(metrics, head).metrics.advance_width;
    const auto type = static_cast<std::size_t>(note_type);
    // Relies on NoteBase running from longer to shorter values: types before Eighth take no flag,
    // and Eighth itself maps to entry 0. A type past the end of the table makes at() throw instead
    // of reading beyond it.
    if (!no_flag && type >= static_cast<std::size_t>(NoteBase::Eighth)) {
        const std::string_view flag = kMetronomeFlags.at(type - static_cast<std::size_t>(NoteBase::Eighth));
        // The flag leaves x alone, so the dots are spaced from the head whether or not there is a
        // flag.
        pieces.push_back(cached_glyph_shape(cache, metrics, flag, x, kMetronomeFlagRise, 1.0));
    }
    for (std::uint8_t dot = 0; dot < dots; ++dot) {
        // The gap grows with the dot's index: 0.2 before the first, 0.7 before the second. With a
        // head advance of 1.2 and a dot advance of 0.4, starting at x = 0, the dots stand at 1.4
        // and 2.5 and the returned x is 2.9 + 0.55 = 3.45.
        x = x + 0.2 + 0.5 * static_cast<double>(dot);
        pieces.push_back(cached_glyph_shape(cache, metrics, "augmentationDot", x, 0.0, 1.0));
        x += cache.glyph(metrics, "augmentationDot").metrics.advance_width;
    }
    // The gap after the note is part of the result, so the caller can set the next note or text
    // directly at the returned x.
    return x + 0.55;
}

std::optional<double> append_metronome_text_shape(double x, const stavel_model::notation::StyledText& text,
                                                  const metrics::EngravingMetrics& metrics,
                                                  std::vector<shape::EngravingShape>& pieces) {
    // Nothing is added to `pieces` until both the shaping and the move have succeeded, so a failed
    // call leaves the list as it was.
    const auto ink = shaped_text_ink(text, metrics, kDirectionTextSize);
    if (!ink) {
        return std::nullopt;
    }
    auto moved = ink->shape.translated(x, 0.0);
    if (!moved) {
        return std::nullopt;
    }
    pieces.push_back(std::move(*moved));
    return x + ink->advance;
}

std::optional<std::pair<HorizontalObjectAnchor, shape::EngravingShape>> position_marking_shape(
    const shape::EngravingShape& shape, const stavel_model::notation::ManualPosition& position,
    HorizontalObjectAnchor anchor, double x) {
    const double relative = position.relative_x.value_or(0.0);
    // An authored default x replaces `x` entirely, while the relative x is added in both cases.
    // With default x 4, relative x 0.5 and `x` 10 the shape moves by 4.5 and becomes Manual;
    // without the default x it moves by 10.5 and keeps the given anchor. The anchor matters to the
    // measure graph, which leaves Manual ink out of the clearances between columns and holds the
    // content end to the right of it instead.
    if (position.default_x) {
        auto moved = shape.translated(*position.default_x + relative, 0.0);
        if (!moved) {
            return std::nullopt;
        }
        return std::pair{HorizontalObjectAnchor::Manual, std::move(*moved)};
    }
    auto moved = shape.translated(x + relative, 0.0);
    if (!moved) {
        return std::nullopt;
    }
    return std::pair{anchor, std::move(*moved)};
}

namespace {

namespace direction = stavel_model::score::direction;

// Components of one direction stand this far apart.
constexpr double kComponentGap = 0.3;

std::optional<TextInk> styled_ink(const std::vector<stavel_model::notation::StyledText>& styled,
                                  const std::string& text, const metrics::EngravingMetrics& metrics) {
    // Styled texts take precedence and `text` is then ignored. The plain string is used only when
    // there are none, wrapped as a single text with a default style so that both cases share one
    // path.
    if (!styled.empty()) {
        return shaped_sequence_ink(styled, metrics, kDirectionTextSize);
    }
    const stavel_model::notation::StyledText plain{text, {}, {}};
    return shaped_sequence_ink(std::span(&plain, 1), metrics, kDirectionTextSize);
}

struct ComponentInk {
    ObjectClass object_class = ObjectClass::Other;
    shape::EngravingShape shape;
    // Not owned: it points into the direction component the ink was made from, so that component
    // has to outlive this record.
    const stavel_model::notation::ManualPosition* position = nullptr;
    double centre = 0.0;  ///< stood at the running x, unless placed by hand
};

/// A dynamics mark's pieces set from x = 0 with its frame, and the midpoint of its first and last piece's centre;
/// none when the run or its frame cannot be made.
std::optional<ComponentInk> dynamics_ink(const direction::Dynamics& dynamics, const metrics::EngravingMetrics& metrics,
                                         prepare::ShapeCache& cache) {
    const auto run = annotations::resolve_dynamic_run(dynamics, metrics);
    // An empty run must stop here, because the centre below reads the first and last entries of
    // `centres`.
    if (!run || !run->pieces || run->pieces->empty()) {
        return std::nullopt;
    }
    std::vector<shape::EngravingShape> pieces;
    std::vector<double> centres;
    double pen = 0.0;
    for (const annotations::RunPiece& piece : *run->pieces) {
        if (const auto* glyph = std::get_if<annotations::run_piece::Glyph>(&piece)) {
            const double scale = run->relative_size * glyph->scale;
            const auto& glyph_metrics = cache.glyph(metrics, *glyph->name).metrics;
            // A glyph whose box is wider than its advance takes the width of the box: an advance
            // of 1.2 with a box from -0.1 to 1.3 gives 1.4 before scaling.
            const double width =
                scale * std::max(glyph_metrics.advance_width, glyph_metrics.north_east.x - glyph_metrics.south_west.x);
            const auto optical = metrics.glyph_anchor(*glyph->name, "opticalCenter");
            // The optical centre is given in the unscaled glyph, so it is scaled before the pen is
            // added. A glyph without a finite one counts as centred in its width.
            centres.push_back(pen + (optical && std::isfinite(optical->x) ? scale * optical->x : width / 2.0));
            pieces.push_back(cached_glyph_shape(cache, metrics, *glyph->name, pen, 0.0, scale));
            pen += width;
            continue;
        }
        const auto& text = std::get<annotations::run_piece::Text>(piece);
        // Text pieces carry their own size and style, so one may bring a frame of its own in
        // addition to the run's frame added below.
        const auto ink = shaped_text_ink(text.text, metrics, text.size);
        if (!ink) {
            return std::nullopt;
        }
        auto moved = ink->shape.translated(pen, 0.0);
        if (!moved) {
            return std::nullopt;
        }
        centres.push_back(pen + ink->advance / 2.0);
        pieces.push_back(std::move(*moved));
        pen += ink->advance;
    }
    auto combined = shape::EngravingShape::union_of(pieces);
    if (!combined) {
        return std::nullopt;
    }
    // The frame is added after the centres are taken, so it does not shift the mark's centre. It
    // surrounds the bounds of the joined ink, unlike the frame of a single text, whose height
    // comes from the run's ascent and descent.
    if (run->enclosure && *run->enclosure != stavel_model::notation::TextEnclosure::None) {
        const auto enclosure = annotations::prepare_bounds_enclosure(
            *run->enclosure, combined->bounds(), std::nullopt, run->glyph_scale * run->text_size,
            metrics.engraving_defaults().text_enclosure_thickness);
        if (!enclosure) {
            return std::nullopt;
        }
        combined = shape::EngravingShape::union_of(std::vector{std::move(*combined), enclosure->shape});
        if (!combined) {
            return std::nullopt;
        }
    }
    // Only the outer pieces count: centres at 0.8, 1.5 and 2.6 give 1.7. A run of one piece has
    // its own centre here.
    return ComponentInk{ObjectClass::Dynamic, std::move(*combined), &dynamics.position,
                        (centres.front() + centres.back()) / 2.0};
}

/// The pieces of a metronome mark set from x = 0; none when one of its texts has no ink.
std::optional<shape::EngravingShape> metronome_ink(const stavel_model::score::MetronomeMark& mark,
                                                   const metrics::EngravingMetrics& metrics,
                                                   prepare::ShapeCache& cache) {
    using namespace stavel_model::score;
    std::vector<shape::EngravingShape> pieces;
    double x = 0.0;
    // Once set, this flag makes later texts do nothing. Notes may still be appended after it,
    // which does no harm because the pieces are dropped at the end.
    bool failed = false;
    const auto text = [&](std::string value) {
        if (failed) {
            return;
        }
        const stavel_model::notation::StyledText styled{std::move(value), mark.style, {}};
        if (const auto next = append_metronome_text_shape(x, styled, metrics, pieces)) {
            x = *next;
        } else {
            failed = true;
        }
    };
    // Shares x and `pieces` with the text helper, so the order of the calls below is the order of
    // the mark from left to right.
    const auto units = [&](const std::vector<MetronomeBeatUnit>& beat) {
        for (const MetronomeBeatUnit& unit : beat) {
            x = append_metronome_icon_shape(unit.base, unit.dots, false, metrics, cache, pieces, x);
        }
    };
    if (mark.parentheses) {
        text("(");
    }
    if (const auto* per_minute = std::get_if<metronome::PerMinute>(&mark.content)) {
        units(per_minute->beat);
        text(" = ");
        text(mark.display.text);
    } else if (const auto* equation = std::get_if<metronome::BeatEquation>(&mark.content)) {
        units(equation->left);
        text(" = ");
        units(equation->right);
    } else {
        // Taken as the remaining kind of content; std::get throws if the variant holds anything
        // else.
        const auto& notes = std::get<metronome::Notes>(mark.content);
        for (const MetronomeNote& note : notes.left) {
            // A note that lists beams is drawn without a flag.
            x = append_metronome_icon_shape(note.note_type, note.dots, !note.beams.empty(), metrics, cache, pieces, x);
        }
        if (notes.relation) {
            std::string relation = *notes.relation;
            // Trims surrounding white space so that the relation can be compared and spaced
            // evenly. A blank relation and " equals " both become " = ", while any other word,
            // such as "~", is set with one space on each side.
            const auto first = relation.find_first_not_of(" \t\n\r");
            const auto last = relation.find_last_not_of(" \t\n\r");
            relation = first == std::string::npos ? std::string() : relation.substr(first, last - first + 1);
            text(relation.empty() || relation == "equals" ? " = " : " " + relation + " ");
        }
        for (const MetronomeNote& note : notes.right) {
            x = append_metronome_icon_shape(note.note_type, note.dots, !note.beams.empty(), metrics, cache, pieces, x);
        }
    }
    if (mark.parentheses) {
        text(")");
    }
    if (failed) {
        return std::nullopt;
    }
    return shape::EngravingShape::union_of(pieces);
}

// None means that the component takes no room here: a hidden metronome mark, a pedal without its
// sign, a kind not handled below, or a mark whose ink could not be made. The caller then goes on
// to the next component.
std::optional<ComponentInk> component_ink(const stavel_model::score::DirectionComponent& component,
                                          const metrics::EngravingMetrics& metrics, prepare::ShapeCache& cache) {
    if (const auto* dynamics = std::get_if<direction::Dynamics>(&component)) {
        return dynamics_ink(*dynamics, metrics, cache);
    }
    if (const auto* words = std::get_if<direction::Words>(&component)) {
        auto ink = styled_ink(words->styled, words->text, metrics);
        return ink ? std::optional(ComponentInk{ObjectClass::Text, std::move(ink->shape), &words->position})
                   : std::nullopt;
    }
    if (const auto* rehearsal = std::get_if<direction::Rehearsal>(&component)) {
        auto ink = styled_ink(rehearsal->styled, rehearsal->text, metrics);
        return ink ? std::optional(ComponentInk{ObjectClass::Text, std::move(ink->shape), &rehearsal->position})
                   : std::nullopt;
    }
    if (const auto* sign = std::get_if<direction::SegnoCoda>(&component)) {
        std::string glyph = sign->coda ? "coda" : "segno";
        // A glyph named by the score is used only when the font resolves exactly that name;
        // otherwise the ordinary sign stands in, so that a substitute is not measured under the
        // requested name.
        if (sign->smufl && metrics.resolve_required_glyph(*sign->smufl).is_exact()) {
            glyph = *sign->smufl;
        }
        return ComponentInk{ObjectClass::Other, cached_glyph_shape(cache, metrics, glyph, 0.0, 0.0, 1.0),
                            &sign->position};
    }
    if (const auto* metronome = std::get_if<direction::Metronome>(&component)) {
        if (!metronome->mark.print_object) {
            return std::nullopt;
        }
        auto ink = metronome_ink(metronome->mark, metrics, cache);
        return ink ? std::optional(ComponentInk{ObjectClass::Text, std::move(*ink), &metronome->mark.position})
                   : std::nullopt;
    }
    if (const auto* pedal = std::get_if<direction::Pedal>(&component)) {
        if (!pedal->sign) {
            return std::nullopt;
        }
        // Sostenuto is tested first, so an abbreviated sostenuto pedal still takes its own glyph
        // and not the short one.
        const std::string_view glyph = pedal->pedal_type == stavel_model::score::PedalType::Sostenuto
                                           ? "keyboardPedalSost"
                                       : pedal->abbreviated ? "keyboardPedalP"
                                                            : "keyboardPedalPed";
        return ComponentInk{ObjectClass::Pedal, cached_glyph_shape(cache, metrics, glyph, 0.0, 0.0, 1.0),
                            &pedal->position};
    }
    return std::nullopt;
}

}  // namespace

std::vector<DirectionShape> direction_marking_shapes(
    std::span<const stavel_model::score::DirectionComponent> components, const metrics::EngravingMetrics& metrics,
    prepare::ShapeCache& cache, bool shifted) {
    std::vector<DirectionShape> records;
    double running_x = 0.0;
    for (std::size_t i = 0; i < components.size(); ++i) {
        const auto ink = component_ink(components[i], metrics, cache);
        if (!ink) {
            // A skipped component leaves the running x untouched, so it opens no gap. The index
            // stored in each record is still the place in the input list, which therefore need not
            // match the record's place in the result.
            continue;
        }
        // A direction measures an authored default x from where it stands in the music, so its ink stays in its
        // column. One moved by an offset has that origin in another column, which spacing cannot know yet: it
        // takes room where it sounds.
        stavel_model::notation::ManualPosition position = *ink->position;
        if (shifted) {
            position.default_x.reset();
        }
        // Taking the centre off puts the centre of a dynamics mark, not its left edge, at the
        // running x: a first mark with centre 1.7 moves 1.7 to the left of the time position.
        // Other kinds have a centre of 0 and are moved by the running x alone.
        auto placed = ink->shape.translated(position.resolve_x(0.0, running_x - ink->centre), 0.0);
        if (!placed) {
            continue;
        }
        // Measured from the right edge of the ink as placed, frame included, so a component moved
        // by hand carries the following ones with it. Ink ending at 5.0 puts the running x at 5.3.
        running_x = placed->bounds().max_x + kComponentGap;
        // The anchor is Grid even for ink with an authored x, so the ink still counts in its own
        // column; position_marking_shape would mark it Manual.
        records.push_back(DirectionShape{i, ink->object_class, HorizontalObjectAnchor::Grid, std::move(*placed)});
    }
    return records;
}

DynamicRunMetrics dynamic_run_metrics(std::string_view text, const style::LayoutStyle& style,
                                      const metrics::EngravingMetrics& metrics) {
    // Returning early also keeps the division by the number of glyphs below away from zero.
    if (text.empty()) {
        return {};
    }
    std::vector<std::string_view> glyphs;
    for (const char letter : text) {
        const auto glyph = dynamic_letter_glyph(letter);
        // One letter outside the table makes the whole text plain, since a mix of glyphs and text
        // is not measured here. That is why the glyph names are gathered before anything is
        // summed.
        if (!glyph) {
            const double width = metrics.text_width(text, kDirectionTextSize);
            return {width, width / 2.0};
        }
        glyphs.push_back(*glyph);
    }
    double pen = 0.0;
    double centres = 0.0;
    // A single glyph without a finite optical centre discards the sum, because a mean over only
    // some of the glyphs would lean toward those that have one.
    bool every_centre = true;
    for (const std::string_view glyph : glyphs) {
        const auto centre = metrics.glyph_anchor(glyph, "opticalCenter");
        if (centre && std::isfinite(centre->x)) {
            centres += pen + centre->x;
        } else {
            every_centre = false;
        }
        const auto found = metrics.glyph(glyph);
        // A glyph the font lacks still takes a notehead's width, so the run keeps a plausible
        // length.
        pen += found ? found->advance_width : style.notehead_width;
    }
    // For two glyphs with advances 2 and 1 and optical centres 1.0 and 0.5, the centres lie at 1.0
    // and 2.5 and the mean is 1.75. If either centre were missing, the result would be half the
    // advance, 1.5.
    return {pen, every_centre ? centres / static_cast<double>(glyphs.size()) : pen / 2.0};
}

}  // namespace stavel_layout::spacing
