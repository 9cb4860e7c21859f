// Drawing one placed element of each kind, for lanes whose scene does not draw that kind of ink itself.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "base/number_text.h"
#include "base/overloaded.h"
#include "stavel/layout/prepare/plain_notehead.h"
#include "stavel/paint/font/font_context.h"
#include "stavel/paint/paint/lane_painter.h"
#include "stavel/paint/smufl/glyphs.h"

namespace stavel_paint::paint {

namespace placed = stavel_layout::placed;
namespace music = stavel_model::music;
namespace notation = stavel_model::notation;
using music::ClefSign;
using music::NoteBase;
using stavel_layout::shape::Point;
using stavel_model::ratio::Ratio;

namespace {

/// A traditional key has at most seven accidentals; the tables below hold seven positions.
constexpr int kKeyAccidentals = 7;

/// Room between the accidentals of a key.
constexpr double kKeyAccidentalGap = 0.1;

// Sizes and offsets of the marks drawn here, in staff spaces.
/// The text sizes of the counts of multimeasure rests and measure repeats, which stand above the staff.
constexpr double kMultimeasureCountSize = 1.6;
constexpr double kRepeatCountSize = 1.4;
/// Each further slash of a slash repeat stands this far right and up of the one before.
constexpr Point kSlashStep{0.34, 0.18};
/// The dots of a slash repeat: right of it, and above and below its middle.
constexpr Point kRepeatDotOffset{1.0, 0.6};
/// A hairpin shorter than this is not drawn; the wide end opens this far to each side of the middle.
constexpr double kShortestHairpin = 0.2;
// The open end is 1.1 staff spaces high in total, half of it on each side of the element's y.
constexpr double kHairpinHalfOpening = 0.55;
/// One wave of an arpeggio: its length down the staff, its swing to each side and its line.
constexpr double kArpeggioWaveLength = 0.75;
constexpr double kArpeggioSwing = 0.32;
constexpr double kArpeggioThickness = 0.11;
/// Where each half-wave's control points stand along its length: 0.55 of the way down from the top of the first
/// half, 0.45 of the way down from the middle in the second, which keeps the wave's turn a little past its middle.
constexpr double kArpeggioFirstControl = 0.55;
constexpr double kArpeggioSecondControl = 0.45;
/// A slur's ends stand this far beyond the notes they join.
constexpr double kSlurEndOffset = 0.45;
/// A slur's height is this share of its span, kept between the flattest and the highest arc.
constexpr double kSlurHeightShare = 0.18;
// With a share of 0.18, spans below about 4.4 spaces take this flattest height and spans above
// about 12.2 take the highest one; between them the height grows with the span.
constexpr double kSlurFlattestHeight = 0.8;
constexpr double kSlurHighestHeight = 2.2;
/// A slur's control points stand this share of its span in from its ends.
constexpr double kSlurControlInset = 0.28;
/// The curve clears the heads it passes over by this much beyond the outermost.
constexpr double kSlurHeadClearance = 0.9;
/// A tuplet's number, as a share of the text size; the gap each side of it in the bracket; the bracket's hooks;
/// and how far below the bracket's middle the number's baseline stands, as a share of its size.
constexpr double kTupletNumberScale = 0.82;
constexpr double kTupletNumberGap = 0.28;
constexpr double kTupletHookLength = 0.45;
constexpr double kTupletNumberDrop = 0.32;
/// An accidental drawn without a place of its own stands this far left of its head.
constexpr double kAccidentalGap = 0.15;
/// A dot stands half a space up from a head or rest on a line; each further dot this far right of the one before,
/// and a rest's first dot this far right of the rest.
constexpr double kHalfSpace = 0.5;
constexpr double kDotStep = 0.6;
constexpr double kRestDotGap = 0.3;

/// Staff-relative y of the 1st to 7th accidental of a key, sharps and flats, by clef.
struct KeyPositions {
    // Index i holds the accidental numbered i + 1. Zero is the staff's top line and 4 its bottom
    // line, so -0.5 is the space above the staff.
    std::array<double, kKeyAccidentals> sharps;
    std::array<double, kKeyAccidentals> flats;
};
constexpr KeyPositions kTrebleKeys{{0, 1.5, -0.5, 1, 2.5, 0.5, 2}, {2, 0.5, 2.5, 1, 3, 1.5, 3.5}};
constexpr KeyPositions kBassKeys{{1, 2.5, 0.5, 2, 3.5, 1.5, 3}, {3, 1.5, 3.5, 2, 4, 2.5, 5}};
// The flats are the treble ones moved up half a space. The sharps follow the same shift except the
// first and third, which stand an octave (3.5 spaces) lower to stay inside the staff: the first
// would be at -0.5 and is at 3.
constexpr KeyPositions kTenorKeys{{3, 1, 2.5, 0.5, 2, 0, 1.5}, {1.5, 0, 2, 0.5, 2.5, 1, 3}};
// Both rows are the treble rows moved down by half a space.
constexpr KeyPositions kAltoKeys{{0.5, 2, 0, 1.5, 3, 1, 2.5}, {2.5, 1, 3, 1.5, 3.5, 2, 4}};

/// The order in which a key adds its steps: sharps F C G D A E B, flats B E A D G C F.
constexpr std::array<music::Step, kKeyAccidentals> kSharpSteps = {
    music::Step::F, music::Step::C, music::Step::G, music::Step::D, music::Step::A, music::Step::E, music::Step::B};
// Both step tables share their index with the position tables, so one index gives the step and its
// usual place. A reordering here must be made in KeyPositions as well.
constexpr std::array<music::Step, kKeyAccidentals> kFlatSteps = {
    music::Step::B, music::Step::E, music::Step::A, music::Step::D, music::Step::G, music::Step::C, music::Step::F};

// Picks the row by clef sign; signs other than F and C share the treble row. The result refers to
// a constant at namespace scope, so callers may hold it by reference. The clef's line matters for
// the C sign alone, and the octave change does so just to tell tenor from alto.
const std::array<double, kKeyAccidentals>& key_positions(const music::Clef& clef, bool sharps) {
    const KeyPositions* table = &kTrebleKeys;
    if (clef.sign == ClefSign::F) {
        table = &kBassKeys;
    } else if (clef.sign == ClefSign::C) {
        // Tenor needs the line to be given as 4 and no octave change. A C clef without a line, on
        // another line or with an octave change uses the alto row.
        const bool tenor = clef.line && *clef.line == 4 && clef.octave_change == 0;
        table = tenor ? &kTenorKeys : &kAltoKeys;
    }
    return sharps ? table->sharps : table->flats;
}

/// The glyph of a key step given only by its alteration in semitones.
std::string_view alteration_glyph(const Ratio& alter) {
    struct Entry {
        Ratio alter;
        notation::Accidental accidental;
    };
    // An alteration of 0, or one outside this table such as 5/2, matches no entry and falls
    // through to the natural sign after the loop.
    static constexpr std::array<Entry, 8> kEntries = {{
        {Ratio(1, 1), notation::Accidental::Sharp},
        {Ratio(-1, 1), notation::Accidental::Flat},
        {Ratio(2, 1), notation::Accidental::DoubleSharp},
        {Ratio(-2, 1), notation::Accidental::FlatFlat},
        {Ratio(1, 2), notation::Accidental::QuarterSharp},
        {Ratio(-1, 2), notation::Accidental::QuarterFlat},
        {Ratio(3, 2), notation::Accidental::ThreeQuartersSharp},
        {Ratio(-3, 2), notation::Accidental::ThreeQuartersFlat},
    }};
    for (const Entry& entry : kEntries) {
        if (entry.alter == alter) {
            return smufl::accidental(entry.accidental);
        }
    }
    return smufl::accidental(notation::Accidental::Natural);
}

std::string decimal(std::uint64_t value) {
    return std::to_string(value);
}

/// "= 120" for a whole value, "= 92.5" for any other, with one decimal.
std::string metronome_text(double value) {
    // A difference below 1e-9 counts as whole, so that 120.0 is written without a decimal. NaN and
    // infinity fail that comparison, because their difference is NaN, and go on to the fixed
    // format.
    const double whole = std::trunc(value);
    if (std::fabs(value - whole) < 1e-9) {
        return "= " + base::float_text(whole);
    }
    // The largest double has 309 digits before the point, so the sign, the point and one decimal
    // still fit and the conversion cannot run out of room. The decimal is rounded: 92.96 becomes
    // "= 93.0".
    std::array<char, 400> buffer{};
    const auto written =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, 1);
    return "= " + std::string(buffer.data(), written.ptr);
}

/// Dotted and dashed barlines and arpeggio waves repeat a piece every `step` from top to bottom; however tall the
/// run, it has at most this many pieces, the step widening to fit.
constexpr double kMostPieces = 4096.0;

/// The step of a run of pieces; infinite when the run's ends are not finite, so that nothing is drawn.
double piece_step(double top, double bottom, double step) {
    // Callers test the returned step with isfinite in their loop condition, so the infinite step
    // stops the loop before its first piece.
    if (!std::isfinite(top) || !std::isfinite(bottom)) {
        return std::numeric_limits<double>::infinity();
    }
    // A run of 8192 spaces with a wished step of 1 gets a step of 2. When bottom lies above top
    // the quotient is negative and the wished step is kept; the callers' loop conditions then draw
    // nothing.
    return std::max(step, (bottom - top) / kMostPieces);
}

// Staff lines and ledger lines lie at whole y values and spaces at halves. The finite test is
// needed because truncating infinity gives infinity again, which would pass as whole.
bool is_whole_number(double y) {
    return std::isfinite(y) && std::trunc(y) == y;
}

}  // namespace

// Turns a step and octave into a staff-relative y, 0 being the top line. Without an octave it
// picks one itself. The arithmetic takes the enumerator value of the step as a diatonic index,
// where one more means half a space higher, so the order of Step must not change.
double key_step_y(music::Step step, std::optional<std::int8_t> octave, const music::Clef& clef) {
    const int c = clef.octave_change;
    const int s = static_cast<int>(step);
    // The variable line counts half spaces above the bottom line, and k is seven times the octave
    // plus the step index of the clef's reference pitch, less 8 half spaces of staff height plus
    // that 8 added again below. The starting pair serves the G clef on its second line.
    int line = 2;
    int k = 32;
    // These values apply when the clef names no line. A percussion or tab clef changes the line
    // alone and keeps the k of the G clef.
    switch (clef.sign) {
        case ClefSign::F:
            line = 6;
            k = 24;
            break;
        case ClefSign::C:
            line = 4;
            k = 28;
            break;
        case ClefSign::Percussion:
            line = 4;
            break;
        case ClefSign::Tab:
            line = 8;
            break;
        case ClefSign::G:
        case ClefSign::None:
            break;
    }
    if (clef.line) {
        line = 2 * *clef.line - 2;
    }
    auto y_in = [&](int o) { return static_cast<double>(7 * (c - o) - s - line + k + 8) / 2.0; };
    if (octave) {
        return y_in(*octave);
    }
    // Nearest the middle line; the lower octave wins a tie.
    double best = y_in(0);
    // Octaves 0 to 9 are tried, and they lie 3.5 spaces apart. For the step of value 3 in that G
    // clef, 3.5 is 1.5 from the middle line at 2 while 0 is 2 away, so octave 4 is chosen.
    for (int o = 1; o <= 9; ++o) {
        const double y = y_in(o);
        if (std::fabs(y - 2.0) < std::fabs(best - 2.0)) {
            best = y;
        }
    }
    return best;
}

// ---- Glyphs ----

void LanePainter::draw_glyph(const font::FontContext& font, draw::Canvas& canvas, std::string_view name, double x,
                             double y, double scale) {
    // The name is resolved first and the outline is fetched under the resolved name, which may
    // differ from the one asked for. Use draw_named_glyph where the name is to be looked up as it
    // stands.
    const auto resolved = font.resolve_required_glyph(name);
    const auto outline = font.resolve_required_outline(resolved.resolved);
    canvas.draw_glyph_scaled(outline.get_outline(), x, y, scale, scale);
}

void LanePainter::draw_named_glyph(const font::FontContext& font, draw::Canvas& canvas, std::string_view name, double x,
                                   double y, double scale) {
    // Skips the name resolution of draw_glyph. paint_dynamic depends on this for its letters,
    // whose names it has already resolved and measured.
    const auto outline = font.resolve_required_outline(name);
    canvas.draw_glyph_scaled(outline.get_outline(), x, y, scale, scale);
}

void LanePainter::paint_time_number(const font::FontContext& font, draw::Canvas& canvas, std::uint32_t number, double x,
                                    double y) {
    // Digits are laid out from the left with x as the pen, a local copy. Zero still draws one
    // digit, since its decimal text is "0". time_number_width must add up the same advances, or
    // centred numbers would drift.
    for (const char digit : decimal(number)) {
        const std::string_view glyph = smufl::time_digit(static_cast<unsigned>(digit - '0'));
        draw_glyph(font, canvas, glyph, x, y, 1.0);
        x += font.resolve_required_geometry(glyph).metrics.advance_width;
    }
}

double LanePainter::time_number_width(const font::FontContext& font, std::uint32_t number) {
    // Negative zero is the exact neutral element of floating-point addition, so the first advance
    // enters the sum unchanged, sign of zero included.
    double width = -0.0;
    for (const char digit : decimal(number)) {
        width +=
            font.resolve_required_geometry(smufl::time_digit(static_cast<unsigned>(digit - '0'))).metrics.advance_width;
    }
    return width;
}

// Draws one run of equal accidentals or naturals and returns the pen position after the last one's
// gap, so that a second run can start there. With an advance of 1.0, three accidentals from 10
// stand at 10, 11.1 and 12.2, and 13.3 is returned.
double LanePainter::paint_traditional_key_run(draw::Canvas& canvas, std::uint8_t staff,
                                              stavel_layout::attributes::KeyAccidentalRun run, std::string_view glyph,
                                              const music::Clef& clef, std::span<const music::KeyOctave> octaves,
                                              double start_x, bool cancel) const {
    // An empty run leaves the pen where it was, without a trailing gap and without asking the font
    // for the glyph.
    if (run.count == 0) {
        return start_x;
    }
    const auto& steps = run.sharps ? kSharpSteps : kFlatSteps;
    const auto& positions = key_positions(clef, run.sharps);
    const double staff_top = abs_y(staff, 0.0);
    const double advance = font_->resolve_required_geometry(glyph).metrics.advance_width;
    double pen = start_x;
    // The run's first is counted from one. A run with first 4 and count 2 visits indices 3 and 4,
    // the fourth and fifth accidentals of the full key. The tables are indexed unchecked, so first
    // must be at least 1 and first + count - 1 at most 7.
    for (int i = run.first - 1; i < run.first - 1 + run.count; ++i) {
        const auto index = static_cast<std::size_t>(i);
        double y = positions[index];
        // An octave entry is matched by the accidental's number in the whole key, not in this run.
        // The cancel flag keeps the octaves meant for naturals apart from those of the new key.
        const auto placed_octave = std::ranges::find_if(
            octaves, [&](const music::KeyOctave& o) { return o.number == i + 1 && o.cancel == cancel; });
        // Without a matching entry the clef's table position stands; with one, the step at this
        // index is placed in that octave instead.
        if (placed_octave != octaves.end()) {
            y = key_step_y(steps[index], placed_octave->octave, clef);
        }
        draw_named_glyph(*font_, canvas, glyph, pen, y + staff_top, 1.0);
        pen += advance + kKeyAccidentalGap;
    }
    return pen;
}

// ---- Elements ----

void LanePainter::paint_element(draw::Canvas& canvas, const placed::PlacedElement& e) const {
    // Dispatches on the element's kind. No handler takes a generic argument, so a kind added to
    // the variant will not compile until it gets a handler here. The handlers for ties and lyrics
    // draw nothing.
    const double x = e.x;
    // Element positions are relative to their staff; abs_y turns them into the lane's coordinates,
    // in which y grows downward.
    const double y_abs = abs_y(e.staff, e.y);
    const draw::Faces& faces = font_->faces();
    std::visit(base::overloaded{
                   [&](const placed::kind::Note& k) { paint_note(canvas, e, k); },
                   [&](const placed::kind::Rest& k) { paint_rest(canvas, e, k); },
                   [&](const placed::kind::MultiMeasureRest& k) { paint_multimeasure_rest(canvas, e, k); },
                   [&](const placed::kind::MeasureRepeat& k) { paint_measure_repeat(canvas, e, k); },
                   [&](const placed::kind::SlashRepeat& k) { paint_slash_repeat(canvas, e, k); },
                   [&](const placed::kind::Staccato& k) {
                       draw_glyph(*font_, canvas, k.above ? "articStaccatoAbove" : "articStaccatoBelow", x, y_abs, 1.0);
                   },
                   [&](const placed::kind::Accent& k) {
                       draw_glyph(*font_, canvas, k.above ? "articAccentAbove" : "articAccentBelow", x, y_abs, 1.0);
                   },
                   [&](const placed::kind::Fermata& k) { draw_glyph(*font_, canvas, k.glyph, x, y_abs, 1.0); },
                   [](const placed::kind::Tie&) {},
                   [&](const placed::kind::Slur& k) { paint_slur(canvas, e, k); },
                   [&](const placed::kind::Hairpin& k) { paint_hairpin(canvas, e, k); },
                   [&](const placed::kind::Tuplet& k) { paint_tuplet(canvas, e, k); },
                   [&](const placed::kind::Arpeggio& k) { paint_arpeggio(canvas, e, k); },
                   [&](const placed::kind::Brace& k) { paint_brace(canvas, e, k); },
                   [&](const placed::kind::Clef& k) {
                       // A clef for which no glyph name is returned draws nothing.
                       if (const auto glyph = smufl::clef(k.clef)) {
                           draw_glyph(*font_, canvas, *glyph, x, y_abs, k.scale);
                       }
                   },
                   [&](const placed::kind::KeyRun& k) { paint_key_run(canvas, e, k); },
                   [&](const placed::kind::KeySignature& k) { paint_key_signature(canvas, e, k); },
                   [&](const placed::kind::TwoNumberTime& k) { paint_two_number_time(canvas, e, k); },
                   [&](const placed::kind::TimeSignature& k) { paint_time_components(canvas, e, k); },
                   [&](const placed::kind::Barline& k) { paint_barline(canvas, e, k); },
                   [](const placed::kind::Lyric&) {},
                   [&](const placed::kind::Dynamic& k) { paint_dynamic(canvas, e, k); },
                   [&](const placed::kind::Text& k) { canvas.draw_text(faces, k.text, x, y_abs, text_size()); },
                   [&](const placed::kind::NoteEquals& k) { paint_metronome(canvas, e, k); },
               },
               e.kind);
}

void LanePainter::paint_multimeasure_rest(draw::Canvas& canvas, const placed::PlacedElement& e,
                                          const placed::kind::MultiMeasureRest& rest) const {
    const double y_abs = abs_y(e.staff, e.y);
    draw_named_glyph(*font_, canvas, "restHBar", e.x, y_abs, 1.0);
    // The count hangs from the staff's top line, not from the rest's own y, so moving the rest
    // leaves the number in place.
    canvas.draw_text(font_->faces(), decimal(rest.count), e.x,
                     abs_y(e.staff, 0.0) - placed::kind::kCountBaselineAboveStaff, kMultimeasureCountSize);
}

void LanePainter::paint_measure_repeat(draw::Canvas& canvas, const placed::PlacedElement& e,
                                       const placed::kind::MeasureRepeat& repeat) const {
    const double y_abs = abs_y(e.staff, e.y);
    // Counts other than 2 and 4 fall back to the one-measure sign. A repeat of 3 draws that sign
    // with a 3 above it.
    const std::string_view glyph = repeat.measures == 4   ? "repeat4Bars"
                                   : repeat.measures == 2 ? "repeat2Bars"
                                                          : "repeat1Bar";
    draw_named_glyph(*font_, canvas, glyph, e.x, y_abs, 1.0);
    // The glyphs show one, two or four measures; any other count is written above.
    if (repeat.measures > 4 || repeat.measures == 0 || repeat.measures == 3) {
        canvas.draw_text(font_->faces(), std::to_string(repeat.measures), e.x,
                         abs_y(e.staff, 0.0) - placed::kind::kCountBaselineAboveStaff, kRepeatCountSize);
    }
}

void LanePainter::paint_slash_repeat(draw::Canvas& canvas, const placed::PlacedElement& e,
                                     const placed::kind::SlashRepeat& repeat) const {
    const double x = e.x;
    const double y_abs = abs_y(e.staff, e.y);
    // A count of zero still draws one slash.
    const unsigned count = std::max<unsigned>(repeat.slashes, 1);
    // Offsets are taken from the first slash: three slashes at x 10 and y 2 stand at x 10, 10.34
    // and 10.68 and at y 2, 1.82 and 1.64.
    for (unsigned i = 0; i < count; ++i) {
        draw_named_glyph(*font_, canvas, "repeatBarSlash", x + kSlashStep.x * i, y_abs - kSlashStep.y * i, 1.0);
    }
    if (repeat.dots) {
        // The dots are placed from the first slash, so further slashes do not move them.
        draw_named_glyph(*font_, canvas, "repeatBarUpperDot", x + kRepeatDotOffset.x, y_abs - kRepeatDotOffset.y, 1.0);
        draw_named_glyph(*font_, canvas, "repeatBarLowerDot", x + kRepeatDotOffset.x, y_abs + kRepeatDotOffset.y, 1.0);
    }
}

void LanePainter::paint_hairpin(draw::Canvas& canvas, const placed::PlacedElement& e,
                                const placed::kind::Hairpin& hairpin) const {
    // Written as a negated comparison so that a NaN end also returns here; a hairpin whose end
    // lies before its start does too.
    if (!(hairpin.end_x > hairpin.start_x + kShortestHairpin)) {
        return;
    }
    const double y_abs = abs_y(e.staff, e.y);
    const double t = font_->engraving_defaults().hairpin_thickness;
    // A crescendo has its point at the start, and both lines leave it from the same spot. The
    // other case mirrors this, with the point at the end.
    if (hairpin.crescendo) {
        canvas.stroke_line(hairpin.start_x, y_abs, hairpin.end_x, y_abs - kHairpinHalfOpening, t);
        canvas.stroke_line(hairpin.start_x, y_abs, hairpin.end_x, y_abs + kHairpinHalfOpening, t);
    } else {
        canvas.stroke_line(hairpin.start_x, y_abs - kHairpinHalfOpening, hairpin.end_x, y_abs, t);
        canvas.stroke_line(hairpin.start_x, y_abs + kHairpinHalfOpening, hairpin.end_x, y_abs, t);
    }
}

void LanePainter::paint_arpeggio(draw::Canvas& canvas, const placed::PlacedElement& e,
                                 const placed::kind::Arpeggio& arpeggio) const {
    const double x = e.x;
    const double top = abs_y(e.staff, e.y);
    // bottom_y is relative to the element's own staff, like e.y, so both ends go through the same
    // staff's offset.
    const double bottom = arpeggio.bottom_y + abs_y(e.staff, 0.0);
    const double step = piece_step(top, bottom, kArpeggioWaveLength);
    // The last wave is cut at the bottom: from 0 to 2 the waves run 0 to 0.75, 0.75 to 1.5 and 1.5
    // to 2. When the top is at or below the bottom there are none.
    for (int i = 0; std::isfinite(step) && top + i * step < bottom; ++i) {
        // Computed from the index and not by adding up steps, which keeps rounding errors from
        // building up along a tall run.
        const double y = top + i * step;
        const double end = std::min(y + step, bottom);
        const double m = (y + end) / 2.0;
        // One cubic swings right in the upper half and left in the lower, and it starts and ends
        // on x so that successive waves join. For a wave from 0 to 0.75 the control points lie at
        // about 0.206 and 0.544.
        canvas.stroke_cubic({x, y}, {x + kArpeggioSwing, y + kArpeggioFirstControl * (m - y)},
                            {x - kArpeggioSwing, m + kArpeggioSecondControl * (end - m)}, {x, end}, kArpeggioThickness);
    }
}

void LanePainter::paint_brace(draw::Canvas& canvas, const placed::PlacedElement& e,
                              const placed::kind::Brace& brace) const {
    const double top = abs_y(e.staff, e.y);
    const double bottom = e.y + brace.height + abs_y(e.staff, 0.0);
    const auto box = font_->resolve_required_geometry("brace").metrics.bounds();
    const double h = box.max_y - box.min_y;
    // The glyph is scaled to the braced staves' height.
    if (bottom > top && h > 0.0) {
        // One factor scales both directions, so a taller brace is also wider.
        const double s = (bottom - top) / h;
        // Puts the scaled box's right edge at e.x and its upper edge at top. With a box from -4 to
        // 0 and 8 spaces to span, the scale is 2 and the glyph's origin lands 8 below top, at the
        // bottom.
        draw_glyph(*font_, canvas, "brace", e.x - box.max_x * s, top - box.min_y * s, s);
    }
}

// Draws a key from its fifths and the clef table alone. Octaves of single accidentals and naturals
// for a former key are handled by paint_key_signature.
void LanePainter::paint_key_run(draw::Canvas& canvas, const placed::PlacedElement& e,
                                const placed::kind::KeyRun& key) const {
    // No fifths means no accidentals, so the font is not asked for a glyph.
    if (key.fifths == 0) {
        return;
    }
    const bool sharps = key.fifths > 0;
    const std::string_view glyph = sharps ? "accidentalSharp" : "accidentalFlat";
    const double advance = font_->resolve_required_geometry(glyph).metrics.advance_width;
    const auto& positions = key_positions(key.clef, sharps);
    const double staff_top = abs_y(e.staff, 0.0);
    // The position table holds seven accidentals; a key of more fifths draws seven.
    const int count = std::min(std::abs(static_cast<int>(key.fifths)), kKeyAccidentals);
    // The first accidentals of the table are the ones used: three sharps take indices 0 to 2,
    // spaced by the glyph's advance plus the gap.
    for (int i = 0; i < count; ++i) {
        draw_glyph(*font_, canvas, glyph, e.x + i * (advance + kKeyAccidentalGap),
                   positions[static_cast<std::size_t>(i)] + staff_top, 1.0);
    }
}

// Digits at their own advances, each row centred on the wider, a staff space above and below the middle line.
void LanePainter::paint_two_number_time(draw::Canvas& canvas, const placed::PlacedElement& e,
                                        const placed::kind::TwoNumberTime& time) const {
    const double y_abs = abs_y(e.staff, e.y);
    // Both widths are needed before drawing. With digits of width 1.5, 12 over 8 gives rows of 3
    // and 1.5, so the upper starts at e.x and the lower 0.75 to its right.
    const double top = time_number_width(*font_, time.beats);
    const double bottom = time_number_width(*font_, time.beat_type);
    const double widest = std::max(top, bottom);
    paint_time_number(*font_, canvas, time.beats, e.x + (widest - top) / 2.0, y_abs - 1.0);
    paint_time_number(*font_, canvas, time.beat_type, e.x + (widest - bottom) / 2.0, y_abs + 1.0);
}

// Ledger lines go onto the canvas first, then the accidental, the head and the dots, so the head
// is drawn over its ledger lines.
void LanePainter::paint_note(draw::Canvas& canvas, const placed::PlacedElement& e,
                             const placed::kind::Note& note) const {
    const double x = e.x;
    const double y_abs = abs_y(e.staff, e.y);
    const double staff_top = abs_y(e.staff, 0.0);
    const std::string_view head = stavel_layout::prepare::plain_notehead(note.duration_type);
    const auto head_box = font_->resolve_required_geometry(head).metrics.bounds();
    // The ledger lines are sized from the head's box width, not from its advance. The optional
    // result is empty when the bounds function yields no lines.
    if (const auto ledgers = placed::PlacedElement::ledger_line_bounds(
            note.ledger_lines, note.staff_lines, font_->engraving_defaults(), x, head_box.max_x - head_box.min_x)) {
        for (const auto& box : *ledgers) {
            // The boxes come back relative to the staff. The centre is moved by the staff's offset
            // while the thickness is taken from the box, so the staff's place does not enter the
            // height.
            const double centre = (box.min_y + box.max_y) / 2.0 + staff_top;
            const double height = box.max_y - box.min_y;
            canvas.fill_rect(box.min_x, centre - height / 2.0, box.max_x - box.min_x, height);
        }
    }
    if (note.accidental) {
        const std::string_view glyph = smufl::accidental_group(*note.accidental);
        // A place found by the layout wins. Otherwise the accidental ends 0.15 left of the head:
        // with the head at 10 and an advance of 1, it starts at 8.85.
        const double ax = note.accidental_x
                              ? *note.accidental_x
                              : x - kAccidentalGap - font_->resolve_required_geometry(glyph).metrics.advance_width;
        draw_glyph(*font_, canvas, glyph, ax, y_abs, 1.0);
    }
    draw_glyph(*font_, canvas, head, x, y_abs, 1.0);
    // A head on a line has its dots in the space above.
    const double dot_y = is_whole_number(e.y) ? y_abs - kHalfSpace : y_abs;
    // dot_x is the place of the first dot. A head at y 2 has its dots at 1.5, in the space above;
    // one at y 1.5 has them at its own height.
    for (unsigned i = 0; i < note.dots; ++i) {
        draw_glyph(*font_, canvas, "augmentationDot", note.dot_x + kDotStep * i, dot_y, 1.0);
    }
}

void LanePainter::paint_rest(draw::Canvas& canvas, const placed::PlacedElement& e,
                             const placed::kind::Rest& rest) const {
    NoteBase duration = rest.duration;
    unsigned dots = rest.dots;
    double x = e.x;
    const double y_abs = abs_y(e.staff, e.y);
    // This has to precede the glyph lookup, because the advance used below for centring must be
    // that of the whole rest and not of the stored duration.
    if (rest.measure_rest) {
        duration = NoteBase::Whole;
        dots = 0;
    }
    const std::string_view glyph = smufl::rest(duration);
    const double advance = font_->resolve_required_geometry(glyph).metrics.advance_width;
    if (rest.measure_rest) {
        // A whole-measure rest stands in the middle of its measure's content.
        if (const auto position = lookup_->measure_position_holding(e.x)) {
            // The measure is found by the element's original x. If none holds it, the rest stays
            // at that x.
            const auto& m = layout_->measures[*position];
            // Half the advance is taken off so that the glyph's middle, not its left edge, stands
            // in the middle: content from 10 to 20 and an advance of 1.2 give 14.4.
            x = (m.content_x_start + m.content_x_end) / 2.0 - advance / 2.0;
        }
    }
    // Breve and whole rests are drawn one space higher than the others, which places them on the
    // line above the element's y.
    const bool hangs = duration == NoteBase::Breve || duration == NoteBase::Whole;
    draw_glyph(*font_, canvas, glyph, x, hangs ? y_abs - 1.0 : y_abs, 1.0);
    // The dots keep to the element's y whether or not the glyph was raised. They start 0.3 after
    // the rest's advance and follow every 0.6.
    for (unsigned i = 0; i < dots; ++i) {
        draw_glyph(*font_, canvas, "augmentationDot", x + advance + kRestDotGap + kDotStep * i, y_abs - kHalfSpace,
                   1.0);
    }
}

void LanePainter::paint_slur(draw::Canvas& canvas, const placed::PlacedElement& e,
                             const placed::kind::Slur& slur) const {
    // An empty or reversed span is skipped, and so is a NaN, since the comparison is negated.
    if (!(slur.start_x < slur.end_x)) {
        return;
    }
    // Since y grows downward, -1 is upward. The offsets, the height and the thickness below all
    // carry this sign, so one set of formulas serves both sides.
    const double dir = slur.above ? -1.0 : 1.0;
    const double span = slur.end_x - slur.start_x;
    // A span of 10 gives 1.8, a span of 2 would give 0.36 and is raised to 0.8, and a span of 20
    // would give 3.6 and is held at 2.2.
    const double h = dir * std::clamp(kSlurHeightShare * span, kSlurFlattestHeight, kSlurHighestHeight);
    const double y0 = abs_y(e.staff, e.y) + kSlurEndOffset * dir;
    const double y1 = slur.end_y + abs_y(e.staff, 0.0) + kSlurEndOffset * dir;
    // Each control point takes its height from its own end, so a slur between notes of unequal
    // height leans with them.
    Point c1{slur.start_x + kSlurControlInset * span, y0 + h};
    Point c2{slur.end_x - kSlurControlInset * span, y1 + h};
    // The search below needs each staff's list sorted by x. Its y values are compared directly
    // with the control points, so they must be in the lane's coordinates, not relative to the
    // staff.
    const auto& notes = notes_by_staff();
    if (const auto staff = notes.find(e.staff); staff != notes.end()) {
        const auto& list = staff->second;
        // Starting after the last head at start_x and stopping before end_x leaves out the two
        // heads the slur joins; just the heads between them can push it.
        auto at = std::ranges::upper_bound(list, slur.start_x, {}, &std::pair<double, double>::first);
        std::optional<double> extreme;
        for (; at != list.end() && at->first < slur.end_x; ++at) {
            const double y = at->second;
            if (!extreme) {
                extreme = y;
            } else {
                // The outermost head is the highest one for a slur above and the lowest for a slur
                // below.
                extreme = slur.above ? std::min(*extreme, y) : std::max(*extreme, y);
            }
        }
        if (extreme) {
            if (slur.above) {
                // This can only push a control point further out. With control points at -0.8 and
                // the highest head at -0.5, both move to -1.4. Both ends use the same limit, so
                // the arc rises as a whole even if the head is near one end.
                c1.y = std::min(c1.y, *extreme - kSlurHeadClearance);
                c2.y = std::min(c2.y, *extreme - kSlurHeadClearance);
            } else {
                c1.y = std::max(c1.y, *extreme + kSlurHeadClearance);
                c2.y = std::max(c2.y, *extreme + kSlurHeadClearance);
            }
        }
    }
    const auto& defaults = font_->engraving_defaults();
    const double end_thickness = defaults.slur_endpoint_thickness;
    const double mid_thickness = defaults.slur_midpoint_thickness;
    // The eight points go round the outline: the outer curve from start to end, then the inner
    // curve back. The inner one is shifted towards the notes, by the endpoint thickness at the
    // ends and the midpoint thickness at the control points, which makes the slur thin at its
    // tips.
    canvas.fill_cubic_ribbon({Point{slur.start_x, y0}, c1, c2, Point{slur.end_x, y1},
                              Point{slur.end_x, y1 - dir * end_thickness}, Point{c2.x, c2.y - dir * mid_thickness},
                              Point{c1.x, c1.y - dir * mid_thickness}, Point{slur.start_x, y0 - dir * end_thickness}});
}

void LanePainter::paint_tuplet(draw::Canvas& canvas, const placed::PlacedElement& e,
                               const placed::kind::Tuplet& tuplet) const {
    // Besides skipping empty and reversed tuplets, this keeps the divisor in y_at from being zero.
    if (!(tuplet.start_x < tuplet.end_x)) {
        return;
    }
    // A tuplet whose score asks for no number keeps its bracket whole.
    const std::optional<std::string> number = tuplet.number_display == stavel_model::score::TupletShowNumber::None
                                                  ? std::nullopt
                                                  : std::optional<std::string>(std::to_string(tuplet.count));
    // The same size is used for measuring and for drawing, or the gap would not fit the number.
    const double size = kTupletNumberScale * text_size();
    const double w = number ? font_->faces().measure_text(*number, size) : 0.0;
    const double mid = (tuplet.start_x + tuplet.end_x) / 2.0;
    const double y0 = abs_y(e.staff, e.y);
    const double y1 = tuplet.end_y + abs_y(e.staff, 0.0);
    // A tuplet that does not say whether it has a bracket gets one.
    if (tuplet.bracket.value_or(true)) {
        const double t = font_->engraving_defaults().tuplet_bracket_thickness;
        // For a bracket from 0 to 10 and a number 1 wide this is 0.78, so the lines stop at 4.22
        // and resume at 5.78. Without a number the gap is zero and the halves meet in the middle.
        const double g = number ? w / 2.0 + kTupletNumberGap : 0.0;
        // The height on the sloping line from start to end, so that both halves stay on one
        // straight line across the gap.
        auto y_at = [&](double x) { return y0 + (y1 - y0) * (x - tuplet.start_x) / (tuplet.end_x - tuplet.start_x); };
        // Hooks point towards the notes: down for a bracket above them, up for one below.
        const double hook = tuplet.above ? kTupletHookLength : -kTupletHookLength;
        canvas.stroke_line(tuplet.start_x, y0, mid - g, y_at(mid - g), t);
        canvas.stroke_line(mid + g, y_at(mid + g), tuplet.end_x, y1, t);
        canvas.stroke_line(tuplet.start_x, y0, tuplet.start_x, y0 + hook, t);
        canvas.stroke_line(tuplet.end_x, y1, tuplet.end_x, y1 + hook, t);
    }
    if (number) {
        // Text is placed by its baseline, which is lowered from the bracket's middle by a share of
        // the size to bring the digits onto the line. The number is drawn with or without a
        // bracket.
        canvas.draw_text(font_->faces(), *number, mid - w / 2.0, (y0 + y1) / 2.0 + kTupletNumberDrop * size, size);
    }
}

void LanePainter::paint_key_signature(draw::Canvas& canvas, const placed::PlacedElement& e,
                                      const placed::kind::KeySignature& key) const {
    const auto& octaves = key.key.octaves;
    const double staff_top = abs_y(e.staff, 0.0);
    std::visit(base::overloaded{
                   [&](const music::TraditionalKey& k) {
                       const std::string_view glyph = k.fifths > 0 ? "accidentalSharp" : "accidentalFlat";
                       // The last argument makes the run use octave entries that are not marked as
                       // cancelling; naturals, below, passes true for those that are.
                       auto key_run = [&](double from) {
                           return paint_traditional_key_run(canvas, e.staff,
                                                            stavel_layout::attributes::key_accidentals(k.fifths), glyph,
                                                            key.clef, octaves, from, false);
                       };
                       auto naturals = [&](double from) {
                           return paint_traditional_key_run(canvas, e.staff,
                                                            stavel_layout::attributes::cancelled_accidentals(k),
                                                            "accidentalNatural", key.clef, octaves, from, true);
                       };
                       // The inner call runs first and its returned pen is the start of the outer
                       // one, so nesting sets the order from left to right: naturals then key
                       // here, key then naturals in the next branch.
                       if (k.cancel && k.cancel->location == music::CancelLocation::Left) {
                           key_run(naturals(e.x));
                       } else if (k.cancel && k.cancel->location == music::CancelLocation::Right) {
                           naturals(key_run(e.x));
                       } else {
                           // Without a cancellation, or with one placed neither left nor right,
                           // just the new key is drawn.
                           key_run(e.x);
                       }
                   },
                   [&](const music::NonTraditionalKey& k) {
                       double pen = e.x;
                       for (std::size_t i = 0; i < k.alterations.size(); ++i) {
                           const music::KeyAlteration& alteration = k.alterations[i];
                           std::string glyph;
                           // An explicit glyph name comes first, then the named accidental, and
                           // the alteration in semitones is used just when neither is given.
                           if (alteration.accidental && alteration.accidental->smufl) {
                               glyph = *alteration.accidental->smufl;
                           } else if (alteration.accidental) {
                               glyph = smufl::accidental(alteration.accidental->accidental);
                           } else {
                               glyph = alteration_glyph(alteration.alter);
                           }
                           std::optional<std::int8_t> octave;
                           // Octave entries count from one while i counts from zero, so the first
                           // alteration looks for number 1. Cancelling entries are passed over,
                           // since no naturals are drawn here.
                           const auto placed_octave = std::ranges::find_if(
                               octaves, [&](const music::KeyOctave& o) { return o.number == i + 1 && !o.cancel; });
                           if (placed_octave != octaves.end()) {
                               octave = placed_octave->octave;
                           }
                           // With no octave found, key_step_y receives an empty one and chooses
                           // the position nearest the middle line.
                           draw_named_glyph(*font_, canvas, glyph, pen,
                                            key_step_y(alteration.step, octave, key.clef) + staff_top, 1.0);
                           pen += font_->resolve_required_geometry(glyph).metrics.advance_width + kKeyAccidentalGap;
                       }
                   },
               },
               key.key.kind);
}

void LanePainter::paint_time_components(draw::Canvas& canvas, const placed::PlacedElement& e,
                                        const placed::kind::TimeSignature& time) const {
    const double y_abs = abs_y(e.staff, e.y);
    // An unmeasured time has no components, so it must be dealt with before the std::get below.
    // Without a text it draws nothing.
    if (const auto* senza = std::get_if<music::SenzaMisura>(&time.time.form)) {
        if (senza->text) {
            canvas.draw_text(font_->faces(), *senza->text, e.x, y_abs + 1.1, 4.0);
        }
        return;
    }
    // The common and cut symbols replace the numbers altogether, so they return before the
    // components are read.
    if (time.symbol == music::TimeSymbol::Common) {
        draw_named_glyph(*font_, canvas, "timeSigCommon", e.x, y_abs, 1.0);
        return;
    }
    if (time.symbol == music::TimeSymbol::Cut) {
        draw_named_glyph(*font_, canvas, "timeSigCutCommon", e.x, y_abs, 1.0);
        return;
    }
    // Throws std::bad_variant_access for any form other than a measured time.
    const auto& measured = std::get<music::MeasuredTime>(time.time.form);
    const bool single = time.symbol == music::TimeSymbol::SingleNumber;
    const auto plus = font_->resolve_required_geometry("timeSigPlus").metrics;
    // The wider of advance and box is used, so that a plus sign whose ink reaches past its advance
    // does not run into the next digit.
    const double p = std::max(plus.advance_width, plus.north_east.x - plus.south_west.x);
    // A single number stands on the middle line; otherwise the numerators stand one space above it
    // and the denominators one below.
    const double numerator_y = single ? y_abs : y_abs - 1.0;
    const double denominator_y = y_abs + 1.0;
    double x = e.x;
    for (std::size_t c = 0; c < measured.components.size(); ++c) {
        const music::TimeSignatureComponent& component = measured.components[c];
        double numerator_width = 0.0;
        for (const std::uint32_t beats : component.beats) {
            numerator_width += time_number_width(*font_, beats);
        }
        // The size is unsigned, so subtracting 1 from an empty list would wrap round to a huge
        // count of plus signs.
        if (!component.beats.empty()) {
            // For 3+2 over 8, with digits of width 1.5 and a plus of 1, the numerator is 4 wide.
            // The denominator then starts 1.25 right of the component's start.
            numerator_width += p * static_cast<double>(component.beats.size() - 1);
        }
        const double denominator_width = time_number_width(*font_, component.beat_type);
        const double width = single ? numerator_width : std::max(numerator_width, denominator_width);
        double pen = x + (width - numerator_width) / 2.0;
        // The pen repeats the sum taken for the numerator's width, with a plus between numbers and
        // none after the last. A change to one must be made in the other, or the row is no longer
        // centred.
        for (std::size_t n = 0; n < component.beats.size(); ++n) {
            paint_time_number(*font_, canvas, component.beats[n], pen, numerator_y);
            pen += time_number_width(*font_, component.beats[n]);
            if (n + 1 < component.beats.size()) {
                draw_named_glyph(*font_, canvas, "timeSigPlus", pen, numerator_y, 1.0);
                pen += p;
            }
        }
        if (!single) {
            paint_time_number(*font_, canvas, component.beat_type, x + (width - denominator_width) / 2.0,
                              denominator_y);
        }
        x += width;
        // The plus between components stands on the middle line with 0.25 on each side, so with p
        // at 1 the next component starts 1.5 after this one ends.
        if (c + 1 < measured.components.size()) {
            x += 0.25;
            draw_named_glyph(*font_, canvas, "timeSigPlus", x, y_abs, 1.0);
            x += p + 0.25;
        }
    }
}

void LanePainter::paint_barline(draw::Canvas& canvas, const placed::PlacedElement& e,
                                const placed::kind::Barline& barline) const {
    const auto& staves = lane_->staff_offsets;
    // front and back must not be called on an empty list, so a lane without staves returns first.
    if (staves.empty()) {
        return;
    }
    using stavel_model::score::BarStyle;
    const double x = e.x;
    // The barline joins the lane's first staff to its last and takes no account of the element's
    // own staff or y. Adding 4 reaches the bottom line of a five-line staff.
    const double top = staves.front();
    const double bottom = staves.back() + 4.0;
    const double h = bottom - top;
    const auto& d = font_->engraving_defaults();
    const double t = d.thin_barline_thickness;
    const double k = d.thick_barline_thickness;
    const double s = d.barline_separation;
    const double q = d.thin_thick_barline_separation;
    // A barline without a style is drawn as a regular one. In most styles the right edge of the
    // rightmost line lies at x and the rest extends to its left.
    switch (barline.style.value_or(BarStyle::Regular)) {
        case BarStyle::Regular:
            canvas.fill_rect(x - t, top, t, h);
            break;
        // The right line is centred on x here, so it reaches half a thickness beyond. The left one
        // ends at x - t / 2 - s, which leaves exactly the separation between them.
        case BarStyle::LightLight:
            canvas.fill_rect(x - t / 2.0, top, t, h);
            canvas.fill_rect(x - 1.5 * t - s, top, t, h);
            break;
        case BarStyle::LightHeavy:
            canvas.fill_rect(x - k, top, k, h);
            // The thin line's right edge is at x - k - q, so the gap to the thick line is the
            // thin-thick separation.
            canvas.fill_rect(x - k - q - t, top, t, h);
            break;
        case BarStyle::Dotted: {
            const double step = piece_step(top, bottom, 1.0);
            // The end is included so that a dot can stand on the bottom line: one staff of height
            // 4 gets dots at 0, 1, 2, 3 and 4. Each is a square twice the thin thickness wide,
            // centred on x.
            for (int i = 0; std::isfinite(step) && top + i * step <= bottom; ++i) {
                const double y = top + i * step;
                canvas.fill_rect(x - t, y - t, 2.0 * t, 2.0 * t);
            }
            break;
        }
        case BarStyle::Dashed: {
            const double step = piece_step(top, bottom, 1.0);
            // A dash is half a space long and starts at every step; the end is left out because a
            // dash there would have no length. One staff gets four dashes, the last from 3 to 3.5,
            // and a dash that would pass the bottom is cut there.
            for (int i = 0; std::isfinite(step) && top + i * step < bottom; ++i) {
                const double y = top + i * step;
                canvas.fill_rect(x - t, y, t, std::min(y + 0.5, bottom) - y);
            }
            break;
        }
        case BarStyle::Heavy:
            canvas.fill_rect(x - k, top, k, h);
            break;
        case BarStyle::HeavyLight:
            canvas.fill_rect(x - t, top, t, h);
            canvas.fill_rect(x - t - q - k, top, k, h);
            break;
        case BarStyle::HeavyHeavy:
            canvas.fill_rect(x - k, top, k, h);
            canvas.fill_rect(x - 3.0 * k - s, top, k, h);
            break;
        case BarStyle::Tick:
            // The tick reaches half a space above and half a space below the top line of the first
            // staff.
            canvas.fill_rect(x - t, top - 0.5, t, 1.0);
            break;
        case BarStyle::Short:
            // Two spaces long, in the middle of the whole run of staves and not of each staff.
            canvas.fill_rect(x - t, (top + bottom) / 2.0 - 1.0, t, 2.0);
            break;
        case BarStyle::None:
            break;
    }
}

void LanePainter::paint_dynamic(draw::Canvas& canvas, const placed::PlacedElement& e,
                                const placed::kind::Dynamic& dynamic) const {
    const double y_abs = abs_y(e.staff, e.y);
    std::vector<std::string> letters;
    // Names are collected before anything is drawn, so a single character without a dynamic glyph
    // can still turn the whole mark into plain text with nothing drawn twice.
    for (const char c : dynamic.text) {
        const auto glyph = smufl::dynamic_letter(c);
        if (!glyph) {
            canvas.draw_text(font_->faces(), dynamic.text, e.x, y_abs, text_size());
            return;
        }
        letters.emplace_back(glyph->name);
    }
    // Half the total advance of the separate letters gives the point, e.x + half, on which the
    // optical centre is laid. It is taken from the letters even when a ligature is drawn, so the
    // choice between them does not move the mark.
    double half = 0.0;
    for (const std::string& letter : letters) {
        half += font_->resolve_required_geometry(letter).metrics.advance_width;
    }
    half /= 2.0;
    // The font's anchor is used where it has one; without it the middle of the advance serves as
    // the optical centre.
    auto optical_x = [&](std::string_view glyph, double advance) {
        const auto anchor = font_->glyph_anchor(glyph, "opticalCenter");
        return anchor ? anchor->x : advance / 2.0;
    };
    std::vector<DynamicGlyphPlacement> placements;
    double centre = 0.0;
    const auto* ligature = font_->glyph_ligature_for_components(letters);
    // A ligature is used just when the font resolves it exactly; a substitute, or no ligature at
    // all, leads to single letters.
    if (ligature != nullptr && font_->resolve_required_ligature(ligature->name).is_exact()) {
        placements.push_back({ligature->name, 0.0});
        centre = optical_x(ligature->name, font_->resolve_required_geometry(ligature->name).metrics.advance_width);
    } else {
        double pen = 0.0;
        std::vector<double> opticals;
        for (const std::string& letter : letters) {
            // The resolved name is measured, placed and later drawn, so a substituted letter
            // advances the pen by its own width.
            const std::string glyph = font_->resolve_required_glyph(letter).resolved;
            const double advance = font_->resolve_required_geometry(glyph).metrics.advance_width;
            placements.push_back({glyph, pen});
            opticals.push_back(pen + optical_x(glyph, advance));
            pen += advance;
        }
        // Several letters are centred between the optical centres of the first and last. With
        // advances 1.6 and 1.0 and no anchors those are 0.8 and 2.1, so the centre is 1.45; half
        // is 1.3, and the first letter starts at e.x - 0.15.
        if (opticals.size() == 1) {
            centre = opticals.front();
        } else if (opticals.size() > 1) {
            centre = (opticals.front() + opticals.back()) / 2.0;
        }
    }
    for (const DynamicGlyphPlacement& placement : placements) {
        draw_named_glyph(*font_, canvas, placement.name, e.x + half - centre + placement.x_offset, y_abs, 1.0);
    }
}

void LanePainter::paint_metronome(draw::Canvas& canvas, const placed::PlacedElement& e,
                                  const placed::kind::NoteEquals& mark) const {
    const double y_abs = abs_y(e.staff, e.y);
    const std::string_view head = stavel_layout::prepare::plain_notehead(mark.beat_unit);
    const auto box = font_->resolve_required_geometry(head).metrics.bounds();
    const double head_width = box.max_x - box.min_x;
    // The head is set a quarter space above the text's baseline, and the stem below is measured
    // from that height.
    draw_glyph(*font_, canvas, head, e.x, y_abs - 0.25, 1.0);
    double text_x = e.x + head_width + 0.3;
    // This relies on NoteBase listing shorter values after longer ones: half notes and shorter get
    // a stem, longer ones none.
    if (mark.beat_unit >= NoteBase::Half) {
        const double stem = font_->engraving_defaults().stem_thickness;
        const double right = e.x + head_width;
        // The stem's right edge meets the head's right edge, and it runs from 2.75 above the
        // baseline down to 0.25 above it, the height of the head.
        canvas.fill_rect(right - stem, y_abs - 2.75, stem, 2.5);
        if (const auto flag = smufl::flag(mark.beat_unit, false)) {
            draw_glyph(*font_, canvas, *flag, right - stem, y_abs - 2.75, 1.0);
        }
        // Units with a stem leave 0.6 before the text where the others leave 0.3, whether or not a
        // flag was drawn.
        text_x = right + 0.6;
    }
    canvas.draw_text(font_->faces(), metronome_text(mark.bpm), text_x, y_abs, text_size());
}

}  // namespace stavel_paint::paint
