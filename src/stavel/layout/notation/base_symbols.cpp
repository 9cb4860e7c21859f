/*
 * Turns one placed staff symbol, such as a rest, repeat, clef, key signature, time signature or
 * metronome mark, into layered paint and one combined outline. The entry function finds the top of
 * the element's staff and visits its kind; the matching helper then fills a SymbolInk, which
 * gathers shapes and paint side by side. An element of another kind, or one that leaves no shape,
 * yields no geometry. Distances are in staff spaces and y grows downwards, so subtracting raises a
 * sign. Measuring and drawing use the same glyph advances, which is what keeps centred rows
 * centred.
 */
#include "stavel/layout/notation/base_symbols.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>

#include "base/invariant.h"
#include "base/number_text.h"
#include "base/overloaded.h"
#include "stavel/layout/attributes/accidental_glyphs.h"
#include "stavel/layout/attributes/accidental_state.h"
#include "stavel/layout/attributes/staff_frame.h"
#include "stavel/layout/notation/scene_frame.h"
#include "stavel/layout/prepare/plain_notehead.h"
#include "stavel/layout/prepare/rest_glyphs.h"
#include "stavel/layout/prepare/stroke_shape.h"

namespace stavel_layout::notation {

namespace {

namespace music = stavel_model::music;
using scene::PaintLayer;
using Shapes = std::vector<shape::EngravingShape>;

// Key signature positions below the top line, in writing order, by clef row.
using KeyRow = std::array<double, 7>;
struct KeyPositions {
    KeyRow sharps;
    KeyRow flats;
};
// Treble sharps put F on the top line at 0.0, C at 1.5 and G at -0.5, in the space above the
// staff. These are the heights key_scene_step_y gives for F5, C5 and G5 under a plain G clef, so a
// change here must keep the two in agreement.
constexpr KeyPositions kTrebleKey{{0.0, 1.5, -0.5, 1.0, 2.5, 0.5, 2.0}, {2.0, 0.5, 2.5, 1.0, 3.0, 1.5, 3.5}};
// Each bass entry is the treble entry plus 1.0, one space lower: the first sharp moves from 0.0 to
// 1.0 and the last flat from 3.5 to 4.5.
constexpr KeyPositions kBassKey{{1.0, 2.5, 0.5, 2.0, 3.5, 1.5, 3.0}, {3.0, 1.5, 3.5, 2.0, 4.0, 2.5, 4.5}};
// Each alto entry is the treble entry plus 0.5, so the first sharp stands at 0.5 and the third at
// 0.0, on the top line.
constexpr KeyPositions kAltoKey{{0.5, 2.0, 0.0, 1.5, 3.0, 1.0, 2.5}, {2.5, 1.0, 3.0, 1.5, 3.5, 2.0, 4.0}};
constexpr KeyPositions kTenorKey{{3.0, 1.0, 2.5, 0.5, 2.0, 0.0, 1.5}, {1.5, 0.0, 2.0, 0.5, 2.5, 1.0, 3.0}};
// The step at index i belongs to the position at index i of the sharps row. It is needed only when
// a key gives its own octave for an accidental and the height has to be computed instead of read
// from the table.
constexpr std::array<music::Step, 7> kSharpSteps{music::Step::F, music::Step::C, music::Step::G, music::Step::D,
                                                 music::Step::A, music::Step::E, music::Step::B};
constexpr std::array<music::Step, 7> kFlatSteps{music::Step::B, music::Step::E, music::Step::A, music::Step::D,
                                                music::Step::G, music::Step::C, music::Step::F};
// Added after every accidental, the last one included, so a cursor that comes back from a key run
// already has room for whatever follows it.
constexpr double kKeyAccidentalGap = 0.1;

// Distances of the drawn signs, in staff spaces.
constexpr double kDotGap = 0.3;    // a rest's first dot after its glyph
constexpr double kDotPitch = 0.6;  // between a rest's dots
constexpr double kDotRaise = 0.5;  // a rest's dots in the space above its line
constexpr double kBarWidth = 3.2;  // a drawn multimeasure rest
constexpr double kBarHalfHeight = 0.22;
constexpr double kBarEndWidth = 0.16;
constexpr double kBarEndHalfHeight = 0.62;
constexpr double kRestCountSize = 1.6;
constexpr double kRepeatCountSize = 1.4;
constexpr double kRepeatSignWidth = 2.1;  // a drawn repeat sign
constexpr double kSlashPitchX = 0.34;
constexpr double kSlashPitchY = 0.18;
constexpr double kRepeatDotGap = 0.22;
constexpr double kRepeatDotRaise = 0.6;
constexpr double kOctaveDigitScale = 0.55;
// Used unscaled, so the space between a clef and its octave number stays the same for a small
// clef, while the digits themselves shrink with it.
constexpr double kOctaveDigitGap = 0.25;
constexpr double kTimeRowOffset = 1.0;  // numerator above, denominator below the middle line
constexpr double kTimePlusGap = 0.25;
constexpr double kFreeTimeDrop = 1.1;
constexpr double kFreeTimeSize = 4.0;
// Subtracted from the mark's y, which is also the text baseline, so the notehead's origin stands a
// quarter space above that baseline.
constexpr double kMetronomeHeadDrop = 0.25;
constexpr double kMetronomeStemTop = 2.75;
constexpr double kMetronomeGap = 0.3;
constexpr double kMetronomeTextSize = 2.49;
// The tolerance within which a tempo counts as a whole number.
constexpr double kWholeNumber = 1e-9;

// Collects what one symbol draws. Shapes and paint must grow together, since the shapes become the
// symbol's outline and the paint what is shown; a helper that adds to one list directly must add
// to the other as well. The context is held by reference and has to outlive the ink.
class SymbolInk {
  public:
    SymbolInk(const BaseSymbolContext& context) : context_(context) {}

    prepare::PreparedGlyph glyph(std::string_view name) { return context_.cache.glyph(context_.metrics, name); }

    // The glyph at (x, y); its advance width.
    double draw(std::string_view name, PaintLayer layer, double x, double y, double scale = 1.0) {
        const prepare::PreparedGlyph prepared = glyph(name);
        // A glyph that cannot be appended breaks an invariant here, unlike text, which may be left
        // out without notice.
        base::invariant(scene::append_glyph(prepared, layer, shapes, paint, x, y, scale), "prepared glyph shape");
        // The advance comes back unscaled. A caller that draws at a scale other than 1 has to
        // multiply it, as draw_clef does for its octave digits.
        return prepared.metrics.advance_width;
    }
    bool exact(std::string_view name) const { return scene::required_glyph_is_exact(context_.metrics, name); }
    void text(const std::string& text, double x, double baseline, double size) {
        // Text that yields no geometry adds nothing to either list, so a rest keeps its bar even
        // when its count cannot be set. draw_note_equals does not use this method because it has
        // to know about the failure.
        if (auto placed = scene::positioned_text_geometry(context_.metrics, text, x, baseline, size)) {
            shapes.push_back(std::move(placed->shape));
            paint.emplace_back(PaintLayer::Text, std::move(placed->paint));
        }
    }
    double text_width(const std::string& text, double size) const {
        return context_.metrics.shape_text(text, size).advance_x;
    }

    const BaseSymbolContext& context_;
    Shapes shapes;
    scene::LayeredPaint paint;
};

std::string digits(std::uint64_t number) {
    return std::to_string(number);
}

// Builds a glyph name from one decimal digit, so '4' gives timeSig4. Callers pass characters of a
// number that is never negative; a minus sign would form a name that is no digit's.
std::string time_digit(char digit) {
    return std::string("timeSig") + digit;
}

// Draws a repeat sign from strokes and squares for a font without the glyph. Slash 0 runs from (x
// + 0.3, y + 0.78) up to (x + 1.5, y - 0.78); slash 1 is moved 0.34 right and 0.17 up, so it
// starts at (x + 0.64, y + 0.61). A slash count below 1 still draws one.
void append_repeat_fallback(SymbolInk& ink, int slashes, bool dots, double x, double y) {
    for (int i = 0; i < std::max(slashes, 1); ++i) {
        const double dx = kSlashPitchX * i;
        const scene::LineSegment stroke{{x + 0.3 + dx, y + 0.78 - 0.17 * i}, {x + 1.5 + dx, y - 0.78 - 0.17 * i}, 0.3};
        // Shape and paint are added only together, so a stroke without an outline is not painted
        // either.
        if (auto shape = prepare::stroke_shape(stroke.from, stroke.to, stroke.thickness)) {
            ink.shapes.push_back(std::move(*shape));
            ink.paint.emplace_back(PaintLayer::Rule, stroke);
        }
    }
    if (dots) {
        constexpr double kHalf = 0.13;
        // The dots are squares 0.26 wide, one at the upper left of the slash and one at the lower
        // right.
        for (const Point centre : {Point{x + 0.15, y - 0.7}, Point{x + 1.8, y + 0.7}}) {
            base::invariant(scene::append_rect({centre.x - kHalf, centre.y - kHalf, centre.x + kHalf, centre.y + kHalf},
                                               PaintLayer::Attached, ink.shapes, ink.paint),
                            "finite repeat dot");
        }
    }
}

void draw_rest(SymbolInk& ink, const placed::PlacedElement& element, const placed::kind::Rest& rest, double y,
               double staff_top, std::optional<std::size_t> measure) {
    const std::string_view name = prepare::rest_glyph(rest.duration, rest.measure_rest);
    const prepare::PreparedGlyph glyph = ink.glyph(name);
    double rest_x = element.x;
    const auto& measures = ink.context_.measures;
    // A whole-measure rest is centred in the measure's content: with content from 10 to 20 and a
    // glyph 1 wide it starts at 14.5. Without a valid measure index it stays at the element's own
    // x.
    if (rest.measure_rest && measure && *measure < measures.size()) {
        const LayoutMeasure& m = measures[*measure];
        rest_x = (m.content_x_start + m.content_x_end) / 2.0 - glyph.metrics.advance_width / 2.0;
    }
    const std::uint8_t lines = rest.staff_lines;
    // rest_origin_y works in offsets from the staff top, so the top is taken off y before the call
    // and added back after it. The ledger test below needs the same kind of offset.
    const double glyph_y = staff_top + prepare::rest_origin_y(name, y - staff_top, lines);
    if (prepare::rest_takes_ledger_line(name, glyph_y - staff_top, lines)) {
        // The helper names the glyph to draw, which need not be the one looked up above, and may
        // add a separate line. That line's box is relative to the glyph's origin, so it is shifted
        // by the rest's position and painted with the staff lines.
        const prepare::LedgerRestInk with_line =
            prepare::ledger_rest_ink(ink.context_.metrics, name, glyph.metrics.bounds());
        ink.draw(with_line.glyph, PaintLayer::Glyph, rest_x, glyph_y);
        if (const auto& line = with_line.ledger) {
            base::invariant(scene::append_rect({rest_x + line->min_x, glyph_y + line->min_y, rest_x + line->max_x,
                                                glyph_y + line->max_y},
                                               PaintLayer::StaffLines, ink.shapes, ink.paint),
                            "finite rest ledger line");
        }
    } else {
        ink.draw(name, PaintLayer::Glyph, rest_x, glyph_y);
    }
    // A whole-measure rest takes no dots, whatever its dot count says. Otherwise the first dot
    // stands 0.3 after the glyph's advance and each further one 0.6 on: with an advance of 1.0,
    // two dots go to 1.3 and 1.9 from the rest's x.
    if (!rest.measure_rest) {
        for (int i = 0; i < rest.dots; ++i) {
            ink.draw("augmentationDot", PaintLayer::Attached,
                     rest_x + glyph.metrics.advance_width + kDotGap + kDotPitch * i,
                     staff_top + prepare::rest_line_y(y - staff_top, lines) - kDotRaise);
        }
    }
}

void draw_multimeasure_rest(SymbolInk& ink, std::uint32_t count, double x, double y, double staff_top) {
    // The width follows what is really drawn, the glyph's advance or the 3.2 of the built bar,
    // because the count above is centred on it.
    double width = kBarWidth;
    if (ink.exact("restHBar")) {
        width = ink.draw("restHBar", PaintLayer::Glyph, x, y);
    } else {
        (void)scene::append_rect({x, y - kBarHalfHeight, x + kBarWidth, y + kBarHalfHeight}, PaintLayer::Rule,
                                 ink.shapes, ink.paint);
        // The two end strokes lie inside the bar's length, at x to x + 0.16 and x + 3.04 to x +
        // 3.2, so the sign stays 3.2 wide.
        for (const double left : {x, x + kBarWidth - kBarEndWidth}) {
            (void)scene::append_rect({left, y - kBarEndHalfHeight, left + kBarEndWidth, y + kBarEndHalfHeight},
                                     PaintLayer::Rule, ink.shapes, ink.paint);
        }
    }
    const std::string text = digits(count);
    ink.text(text, x + (width - ink.text_width(text, kRestCountSize)) / 2.0,
             staff_top - placed::kind::kCountBaselineAboveStaff, kRestCountSize);
}

void draw_measure_repeat(SymbolInk& ink, const placed::kind::MeasureRepeat& repeat, double x, double y,
                         double staff_top) {
    // Only spans of two and four measures have a glyph of their own here. Any other span uses the
    // one-bar sign, and unless it is 1 its number is written above: a span of 3 shows the one-bar
    // sign with a 3 over it.
    const std::string_view name = repeat.measures == 2   ? "repeat2Bars"
                                  : repeat.measures == 4 ? "repeat4Bars"
                                                         : "repeat1Bar";
    double width = kRepeatSignWidth;
    if (ink.exact(name)) {
        width = ink.draw(name, PaintLayer::Glyph, x, y);
    } else {
        append_repeat_fallback(ink, 1, true, x, y);
    }
    if (repeat.measures != 1 && repeat.measures != 2 && repeat.measures != 4) {
        const std::string text = std::to_string(repeat.measures);
        ink.text(text, x + (width - ink.text_width(text, kRepeatCountSize)) / 2.0,
                 staff_top - placed::kind::kCountBaselineAboveStaff, kRepeatCountSize);
    }
}

void draw_slash_repeat(SymbolInk& ink, const placed::kind::SlashRepeat& repeat, double x, double y) {
    // A count of zero still draws one slash, so the sign cannot come out empty.
    const int count = std::max<int>(repeat.slashes, 1);
    if (!ink.exact("repeatBarSlash")) {
        append_repeat_fallback(ink, count, repeat.dots, x, y);
        return;
    }
    double advance = 0.0;
    for (int i = 0; i < count; ++i) {
        const double width = ink.draw("repeatBarSlash", PaintLayer::Glyph, x + kSlashPitchX * i, y - kSlashPitchY * i);
        // Only the first slash sets the advance from which the dots are placed; later slashes are
        // shifted copies.
        if (i == 0) {
            advance = width;
        }
    }
    if (repeat.dots) {
        for (const auto& [name, dy] : {std::pair<std::string_view, double>{"repeatBarUpperDot", -kRepeatDotRaise},
                                       std::pair<std::string_view, double>{"repeatBarLowerDot", kRepeatDotRaise}}) {
            if (ink.exact(name)) {
                ink.draw(name, PaintLayer::Attached, x + advance + kRepeatDotGap, y + dy);
            }
        }
    }
}

// Picks the glyph for a clef, with the octave number built in where there is one: one or two
// octaves either way for G and F, one octave down for C. Other changes fall back to the plain
// glyph, and draw_clef adds the number. A tablature clef depends on the staff's line count, and a
// sign not listed has no glyph, so nothing is drawn for it.
std::optional<std::string_view> clef_glyph(const music::Clef& clef, std::uint8_t lines) {
    const int change = clef.octave_change;
    switch (clef.sign) {
        case music::ClefSign::G:
            return change == 1    ? "gClef8va"
                   : change == 2  ? "gClef15ma"
                   : change == -1 ? "gClef8vb"
                   : change == -2 ? "gClef15mb"
                                  : "gClef";
        case music::ClefSign::F:
            return change == 1    ? "fClef8va"
                   : change == 2  ? "fClef15ma"
                   : change == -1 ? "fClef8vb"
                   : change == -2 ? "fClef15mb"
                                  : "fClef";
        case music::ClefSign::C:
            return change == -1 ? "cClef8vb" : "cClef";
        case music::ClefSign::Percussion:
            return "unpitchedPercussionClef1";
        case music::ClefSign::Tab:
            return lines <= 4 ? "4stringTabClef" : "6stringTabClef";
        default:
            return std::nullopt;
    }
}

// Has to list exactly the octave changes for which clef_glyph returns a numbered glyph. If it
// missed one, the number would be drawn twice; if it listed one too many, the number would not
// appear at all.
bool glyph_shows_octave(const music::Clef& clef) {
    const int change = clef.octave_change;
    switch (clef.sign) {
        case music::ClefSign::G:
        case music::ClefSign::F:
            return change == 1 || change == 2 || change == -1 || change == -2;
        case music::ClefSign::C:
            return change == -1;
        default:
            return false;
    }
}

void draw_clef(SymbolInk& ink, const placed::PlacedElement& element, const placed::kind::Clef& clef, double x, double y,
               std::optional<std::size_t> measure) {
    std::uint8_t lines = 5;
    if (clef.clef.sign == music::ClefSign::Tab) {
        // The profile is asked for the element's staff index plus one, capped at 255 so that the
        // narrowing cast cannot wrap. An unknown or out-of-range measure falls back to measure 0.
        lines = ink.context_.profiles.staff_line_count_at(
            element.part, static_cast<std::uint8_t>(std::min<int>(element.staff + 1, 255)),
            measure && *measure < ink.context_.measures.size() ? *measure : 0);
    }
    const auto name = clef_glyph(clef.clef, lines);
    if (!name) {
        return;
    }
    const double s = clef.scale;
    ink.draw(*name, PaintLayer::Glyph, x, y, s);
    const int change = clef.clef.octave_change;
    if (change == 0 || glyph_shows_octave(clef.clef)) {
        return;
    }
    const shape::Bounds box = ink.glyph(*name).metrics.bounds();
    const double d = kOctaveDigitScale * s;
    // Turns octaves into the interval number musicians write: 1 gives 8, 2 gives 15 and 3 gives
    // 22. The sign decides only whether it goes above or below the clef.
    const std::string number = std::to_string(7 * std::abs(change) + 1);
    double width = 0.0;
    for (const char digit : number) {
        width += d * ink.glyph(time_digit(digit)).metrics.advance_width;
    }
    // Starts half the number's width to the left of the middle of the clef's scaled box. The width
    // was summed beforehand with the same scaled advances that move the cursor below.
    double cursor = x + s * (box.min_x + box.max_x) / 2.0 - width / 2.0;
    for (const char digit : number) {
        const prepare::PreparedGlyph glyph = ink.glyph(time_digit(digit));
        const shape::Bounds digit_box = glyph.metrics.bounds();
        // Bounds are relative to the glyph's origin, so the digit's own edge is taken off as well.
        // An upward change puts the digit's bottom edge 0.25 above the clef's top; a downward
        // change puts its top edge 0.25 below the clef's bottom.
        const double digit_y = change > 0 ? y + s * box.min_y - kOctaveDigitGap - d * digit_box.max_y
                                          : y + s * box.max_y + kOctaveDigitGap - d * digit_box.min_y;
        ink.draw(time_digit(digit), PaintLayer::Attached, cursor, digit_y, d);
        cursor += d * glyph.metrics.advance_width;
    }
}

const KeyPositions& key_positions(const music::Clef& clef) {
    switch (clef.sign) {
        case music::ClefSign::F:
            return kBassKey;
        case music::ClefSign::C:
            return clef.line == std::optional<std::int16_t>(4) && clef.octave_change == 0 ? kTenorKey : kAltoKey;
        default:
            return kTrebleKey;
    }
}

int clef_line_position(const music::Clef& clef) {
    if (clef.line) {
        return 2 * *clef.line - 2;
    }
    switch (clef.sign) {
        case music::ClefSign::F:
            return 6;
        case music::ClefSign::C:
        case music::ClefSign::Percussion:
            return 4;
        case music::ClefSign::Tab:
            return 8;
        default:
            return 2;
    }
}

// The number of the note that stands on the clef's line, counted as seven per octave plus the
// step: F3 is 21 + 3 = 24, C4 is 28 and G4 is 28 + 4 = 32. It must use the same step numbering as
// key_scene_step_y.
int clef_reference(const music::Clef& clef) {
    return clef.sign == music::ClefSign::F ? 24 : clef.sign == music::ClefSign::C ? 28 : 32;
}

void draw_key(SymbolInk& ink, const music::KeySignature& key, const music::Clef& clef, double x, double top) {
    std::visit(
        base::overloaded{
            [&](const music::TraditionalKey& traditional) {
                const auto& cancel = traditional.cancel;
                // Naturals that cancel the old key go before or after the new accidentals, and the
                // cursor carries on from one run to the next so they cannot overlap. A cancel at
                // any other location draws no naturals here.
                const bool before = cancel && cancel->location == music::CancelLocation::Left;
                const bool after = cancel && cancel->location == music::CancelLocation::Right;
                const attributes::KeyAccidentalRun naturals = attributes::cancelled_accidentals(traditional);
                double cursor = x;
                if (before) {
                    cursor = append_traditional_key_run(ink.context_.cache, ink.context_.metrics, naturals,
                                                        "accidentalNatural", clef, key.octaves, cursor, top, true,
                                                        ink.shapes, ink.paint);
                }
                cursor = append_traditional_key_run(ink.context_.cache, ink.context_.metrics,
                                                    attributes::key_accidentals(traditional.fifths),
                                                    traditional.fifths >= 0 ? "accidentalSharp" : "accidentalFlat",
                                                    clef, key.octaves, cursor, top, false, ink.shapes, ink.paint);
                if (after) {
                    (void)append_traditional_key_run(ink.context_.cache, ink.context_.metrics, naturals,
                                                     "accidentalNatural", clef, key.octaves, cursor, top, true,
                                                     ink.shapes, ink.paint);
                }
            },
            [&](const music::NonTraditionalKey& explicit_key) {
                double cursor = x;
                for (std::size_t k = 0; k < explicit_key.alterations.size(); ++k) {
                    const auto& alteration = explicit_key.alterations[k];
                    int octave = nearest_middle_octave(alteration.step, clef);
                    for (const music::KeyOctave& entry : key.octaves) {
                        // Entries number the accidentals from 1 while k counts from 0. Entries for
                        // cancelling naturals are passed over, and the first match replaces the
                        // octave nearest the middle line.
                        if (entry.number == k + 1 && !entry.cancel) {
                            octave = entry.octave;
                            break;
                        }
                    }
                    std::string name;
                    // A named font glyph wins, then the written accidental, then the one that
                    // matches the alteration exactly. If the alteration has no exact accidental, a
                    // natural is drawn.
                    if (alteration.accidental && alteration.accidental->smufl) {
                        name = *alteration.accidental->smufl;
                    } else {
                        const auto accidental = alteration.accidental
                                                    ? std::optional(alteration.accidental->accidental)
                                                    : attributes::exact_accidental_for_alter(alteration.alter);
                        name = attributes::available_accidental_name(
                            ink.context_.metrics, accidental.value_or(stavel_model::notation::Accidental::Natural));
                    }
                    cursor += ink.draw(name, PaintLayer::Glyph, cursor,
                                       top + key_scene_step_y(alteration.step, octave, clef)) +
                              kKeyAccidentalGap;
                }
            },
        },
        key.kind);
}

void append_time_number(SymbolInk& ink, std::uint64_t number, double x, double y) {
    for (const char digit : digits(number)) {
        x += ink.draw(time_digit(digit), PaintLayer::Glyph, x, y);
    }
}

void draw_time(SymbolInk& ink, const placed::kind::TimeSignature& time, double x, double y) {
    // The two symbol forms are settled first, so the numbers stored with the signature do not
    // matter for them.
    if (time.symbol == music::TimeSymbol::Common) {
        ink.draw("timeSigCommon", PaintLayer::Glyph, x, y);
        return;
    }
    if (time.symbol == music::TimeSymbol::Cut) {
        ink.draw("timeSigCutCommon", PaintLayer::Glyph, x, y);
        return;
    }
    const auto* measured = std::get_if<music::MeasuredTime>(&time.time.form);
    // Without numbers only a free-time text can be drawn. If there is none, the ink stays empty
    // and the caller ends up with no geometry.
    if (measured == nullptr || measured->components.empty()) {
        const auto* free = std::get_if<music::SenzaMisura>(&time.time.form);
        if (free != nullptr && free->text) {
            ink.text(*free->text, x, y + kFreeTimeDrop, kFreeTimeSize);
        }
        return;
    }
    const bool single = time.symbol == music::TimeSymbol::SingleNumber;
    const double plus = ink.glyph("timeSigPlus").metrics.advance_width;
    double cursor = x;
    for (std::size_t c = 0; c < measured->components.size(); ++c) {
        const auto& component = measured->components[c];
        double numerator = 0.0;
        for (const std::uint32_t beats : component.beats) {
            numerator += time_number_width(ink.context_.cache, ink.context_.metrics, beats);
        }
        // The guard keeps size() - 1 from wrapping to a huge unsigned value when a component has
        // no beats. For 3+2 over 8 the row is the widths of 3 and 2 plus one plus sign.
        if (!component.beats.empty()) {
            numerator += plus * static_cast<double>(component.beats.size() - 1);
        }
        const double denominator = time_number_width(ink.context_.cache, ink.context_.metrics, component.beat_type);
        // A single-number signature leaves its lower number undrawn, so that number must not widen
        // the column either. Its one row then sits at y instead of one space above.
        const double column = single ? numerator : std::max(numerator, denominator);
        double pen = cursor + (column - numerator) / 2.0;
        const double row_y = single ? y : y - kTimeRowOffset;
        for (std::size_t b = 0; b < component.beats.size(); ++b) {
            append_time_number(ink, component.beats[b], pen, row_y);
            pen += time_number_width(ink.context_.cache, ink.context_.metrics, component.beats[b]);
            if (b + 1 < component.beats.size()) {
                pen += ink.draw("timeSigPlus", PaintLayer::Glyph, pen, row_y);
            }
        }
        if (!single) {
            append_time_number(ink, component.beat_type,
                               cursor + (std::max(numerator, denominator) - denominator) / 2.0, y + kTimeRowOffset);
        }
        cursor += column;
        if (c + 1 < measured->components.size()) {
            ink.draw("timeSigPlus", PaintLayer::Glyph, cursor + kTimePlusGap, y);
            // Has to match the drawing above it: 0.25 before the plus sign, its advance, and 0.25
            // after. The plus signs inside a numerator have no such gaps, and the width sum counts
            // none.
            cursor += kTimePlusGap + plus + kTimePlusGap;
        }
    }
}

// Each digit moves the pen by its own advance: a wide digit (a 4) set at a narrower digit's pitch runs into the
// next one. Each row is centred on the wider.
void draw_two_number_time(SymbolInk& ink, const placed::kind::TwoNumberTime& time, double x, double y) {
    const double top = time_number_width(ink.context_.cache, ink.context_.metrics, time.beats);
    const double bottom = time_number_width(ink.context_.cache, ink.context_.metrics, time.beat_type);
    const double column = std::max(top, bottom);
    append_time_number(ink, time.beats, x + (column - top) / 2.0, y - kTimeRowOffset);
    append_time_number(ink, time.beat_type, x + (column - bottom) / 2.0, y + kTimeRowOffset);
}

std::string metronome_number(double bpm) {
    const double whole = std::round(bpm);
    // A tempo that misses a whole number only by rounding error is printed as that number:
    // 119.9999999999 is formatted as 120, while 92.5 goes through as it is.
    if (std::abs(bpm - whole) <= kWholeNumber) {
        return base::float_text(whole);
    }
    return base::float_text(bpm);
}

bool draw_note_equals(SymbolInk& ink, const placed::kind::NoteEquals& mark, double x, double y) {
    const auto unit = static_cast<int>(mark.beat_unit);
    const std::string_view head = prepare::plain_notehead(mark.beat_unit);
    ink.draw(head, PaintLayer::Glyph, x, y - kMetronomeHeadDrop);
    const shape::Bounds box = ink.glyph(head).metrics.bounds();
    // The right edge of the notehead, measured as its ink width from x. The stem's right side is
    // set flush with it.
    double end = x + (box.max_x - box.min_x);
    // The comparisons rely on the numeric order of the note values: from 2 upwards a stem is
    // drawn, and 4, 5 and 6 pick flags 0, 1 and 2. Reordering that enumeration would give the
    // wrong signs.
    if (unit >= 2) {
        const double t = ink.context_.metrics.engraving_defaults().stem_thickness;
        (void)scene::append_rect({end - t, y - kMetronomeStemTop, end, y - kMetronomeHeadDrop}, PaintLayer::Rule,
                                 ink.shapes, ink.paint);
        if (unit >= 4 && unit <= 6) {
            constexpr std::array<std::string_view, 3> kFlags{"flag8thUp", "flag16thUp", "flag32ndUp"};
            ink.draw(kFlags[static_cast<std::size_t>(unit - 4)], PaintLayer::Glyph, end - t, y - kMetronomeStemTop);
        }
        // A note with a stem gets this gap in addition to the one before the text, so its text
        // starts 0.6 after the head and that of a stemless note 0.3.
        end += kMetronomeGap;
    }
    auto text = scene::positioned_text_geometry(ink.context_.metrics, "= " + metronome_number(mark.bpm),
                                                end + kMetronomeGap, y, kMetronomeTextSize);
    // Returning false drops the whole mark, including the note already in the ink, so no note is
    // shown without its tempo.
    if (!text) {
        return false;
    }
    ink.shapes.push_back(std::move(text->shape));
    ink.paint.emplace_back(PaintLayer::Text, std::move(text->paint));
    return true;
}

}  // namespace

// Gives a pitch's distance below the top line of a five-line frame, in spaces. For F5 under a
// plain G clef, with F as step 3, the sum is 7 * (0 - 5) - 3 - 2 + 32 + 8 = 0, the top line; F4
// gives 7 / 2 = 3.5, the lowest space. An octave change moves the written place, so F6 under a
// clef one octave up also gives 0.
double key_scene_step_y(music::Step step, int octave, const music::Clef& clef) {
    const int t = static_cast<int>(step);
    return static_cast<double>(7 * (clef.octave_change - octave) - t - clef_line_position(clef) + clef_reference(clef) +
                               8) /
           2.0;
}

// Tries octaves 0 to 9 and keeps the one whose height is closest to 2.0, the middle line. Under a
// plain G clef, F4 at 3.5 is 1.5 away and F5 at 0.0 is 2.0 away, so F gets octave 4. Octaves lie
// 3.5 apart and heights fall on halves, so two cannot tie.
int nearest_middle_octave(music::Step step, const music::Clef& clef) {
    int best = 0;
    double distance = std::abs(key_scene_step_y(step, 0, clef) - 2.0);
    for (int octave = 1; octave <= 9; ++octave) {
        const double here = std::abs(key_scene_step_y(step, octave, clef) - 2.0);
        if (here < distance) {
            best = octave;
            distance = here;
        }
    }
    return best;
}

// Sums the same digit advances that append_time_number uses to move its pen. The two must stay
// alike, or the rows of a time signature would no longer be centred.
double time_number_width(prepare::ShapeCache& cache, const metrics::EngravingMetrics& metrics, std::uint64_t number) {
    double width = 0.0;
    for (const char digit : digits(number)) {
        width += cache.glyph(metrics, time_digit(digit)).metrics.advance_width;
    }
    return width;
}

// Appends one run of equal signs and returns the x after the last one's gap, or x itself for an
// empty run. Heights come from the clef's row unless an octave entry for that accidental replaces
// them; the naturals flag selects whether entries for cancelling signs or for the key's own signs
// count.
double append_traditional_key_run(prepare::ShapeCache& cache, const metrics::EngravingMetrics& metrics,
                                  attributes::KeyAccidentalRun run, std::string_view glyph, const music::Clef& clef,
                                  std::span<const music::KeyOctave> octaves, double x, double staff_top, bool naturals,
                                  Shapes& shapes, scene::LayeredPaint& paint) {
    const KeyRow& row = run.sharps ? key_positions(clef).sharps : key_positions(clef).flats;
    const prepare::PreparedGlyph prepared = cache.glyph(metrics, glyph);
    double cursor = x;
    // Accidentals are numbered from 1 in writing order, so the run must stay within 1 to 7. A
    // first of 0 would turn k - 1 into a huge index.
    for (int k = run.first; k < run.first + run.count; ++k) {
        double offset = row[static_cast<std::size_t>(k - 1)];
        for (const music::KeyOctave& entry : octaves) {
            if (entry.number == k && entry.cancel == naturals) {
                const music::Step step = (run.sharps ? kSharpSteps : kFlatSteps)[static_cast<std::size_t>(k - 1)];
                offset = key_scene_step_y(step, entry.octave, clef);
                break;
            }
        }
        base::invariant(
            scene::append_glyph(prepared, PaintLayer::Glyph, shapes, paint, cursor, staff_top + offset, 1.0),
            "prepared glyph shape");
        cursor += prepared.metrics.advance_width + kKeyAccidentalGap;
    }
    return cursor;
}

namespace {

// The top of the five-line frame a key signature's accidentals are placed in: its staff's top line, raised or
// lowered as the staff's clef lines are, so that each accidental stands on its pitch's line or space.
double key_frame_top(const placed::PlacedElement& element, std::optional<std::size_t> measure,
                     const BaseSymbolContext& context) {
    const std::uint8_t lines = context.profiles.staff_line_count_at(
        element.part, static_cast<std::uint8_t>(std::min<int>(element.staff + 1, 255)),
        measure && *measure < context.measures.size() ? *measure : 0);
    // y grows downwards, so a positive raise is subtracted to lift the frame.
    return staff_top(context.lanes, element.part, element.staff) -
           static_cast<double>(attributes::clef_line_raise(lines));
}

}  // namespace

// Draws one element and returns its paint, combined shape, object class and anchor. The element's
// y counts from its staff's top line, while key signatures use the clef-adjusted frame and leave
// that y out. The anchor is the element's own position, even for a whole-measure rest drawn at the
// centre of its measure.
std::optional<BaseSymbolGeometry> base_symbol_geometry(const placed::PlacedElement& element,
                                                       std::optional<std::size_t> measure,
                                                       const BaseSymbolContext& context) {
    const double top = staff_top(context.lanes, element.part, element.staff);
    const double x = element.x;
    const double y = top + element.y;
    const double key_top = key_frame_top(element, measure, context);
    SymbolInk ink(context);
    ObjectClass object_class = ObjectClass::Other;
    const bool drawn =
        std::visit(base::overloaded{
                       [&](const placed::kind::Rest& rest) {
                           draw_rest(ink, element, rest, y, top, measure);
                           object_class = ObjectClass::Rest;
                           return true;
                       },
                       [&](const placed::kind::MultiMeasureRest& rest) {
                           draw_multimeasure_rest(ink, rest.count, x, y, top);
                           object_class = ObjectClass::Rest;
                           return true;
                       },
                       [&](const placed::kind::MeasureRepeat& repeat) {
                           draw_measure_repeat(ink, repeat, x, y, top);
                           return true;
                       },
                       [&](const placed::kind::SlashRepeat& repeat) {
                           draw_slash_repeat(ink, repeat, x, y);
                           return true;
                       },
                       [&](const placed::kind::Clef& clef) {
                           draw_clef(ink, element, clef, x, y, measure);
                           return true;
                       },
                       [&](const placed::kind::KeyRun& run) {
                           // A key run carries no octave entries, so the empty list leaves each
                           // accidental at its place in the clef's table.
                           const auto signs = attributes::key_accidentals(run.fifths);
                           (void)append_traditional_key_run(context.cache, context.metrics, signs,
                                                            run.fifths >= 0 ? "accidentalSharp" : "accidentalFlat",
                                                            run.clef, {}, x, key_top, false, ink.shapes, ink.paint);
                           return true;
                       },
                       [&](const placed::kind::KeySignature& key) {
                           draw_key(ink, key.key, key.clef, x, key_top);
                           return true;
                       },
                       [&](const placed::kind::TimeSignature& time) {
                           draw_time(ink, time, x, y);
                           return true;
                       },
                       [&](const placed::kind::TwoNumberTime& time) {
                           draw_two_number_time(ink, time, x, y);
                           return true;
                       },
                       [&](const placed::kind::NoteEquals& mark) {
                           object_class = ObjectClass::Text;
                           return draw_note_equals(ink, mark, x, y);
                       },
                       [](const auto&) { return false; },
                   },
                   element.kind);
    // Covers kinds not handled here, a metronome mark whose text failed, and helpers that found
    // nothing to draw, such as a clef sign without a glyph.
    if (!drawn || ink.shapes.empty()) {
        return std::nullopt;
    }
    auto shape = shape::EngravingShape::combined(ink.shapes);
    if (!shape) {
        return std::nullopt;
    }
    return BaseSymbolGeometry{std::move(ink.paint), std::move(*shape), object_class, {x, y}};
}

}  // namespace stavel_layout::notation
