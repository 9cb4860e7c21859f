/*
 * Breaks a dynamics mark into an ordered list of glyph and text pieces with their scales, and
 * leaves placing them to the caller. resolve_dynamic_run settles the text size first, then hands
 * each standard mark to append_mark, which looks for one glyph for the entire mark before it falls
 * back to single characters; other text becomes one text piece. Sizes are kept as factors of the
 * standard text size, so a caller multiplies a glyph's scale by the run's relative size.
 */
#include "stavel/layout/annotations/dynamic_run.h"

#include <array>
#include <cmath>
#include <utility>

#include "base/overloaded.h"
#include "base/utf8.h"

namespace stavel_layout::annotations {

namespace {

namespace model_text = stavel_model::notation;

// A character that is not listed here can still be drawn, but as text: append_mark falls back to a
// text piece for it.
constexpr std::array<std::pair<char32_t, std::string_view>, 7> kLetterGlyphs{{
    {U'f', "dynamicForte"},
    {U'm', "dynamicMezzo"},
    {U'n', "dynamicNiente"},
    {U'p', "dynamicPiano"},
    {U'r', "dynamicRinforzando"},
    {U's', "dynamicSforzando"},
    {U'z', "dynamicZ"},
}};

// Marks the font may draw as one glyph, matched byte for byte.
constexpr std::array<std::pair<std::string_view, std::string_view>, 23> kCombinedGlyphs{{
    {"mf", "dynamicMF"},
    {"mp", "dynamicMP"},
    {"pf", "dynamicPF"},
    {"fp", "dynamicFortePiano"},
    {"fz", "dynamicForzando"},
    {"sf", "dynamicSforzando1"},
    {"rf", "dynamicRinforzando1"},
    {"pp", "dynamicPP"},
    {"ff", "dynamicFF"},
    {"ppppp", "dynamicPPPPP"},
    {"pppppp", "dynamicPPPPPP"},
    {"sfp", "dynamicSforzandoPiano"},
    {"sfz", "dynamicSforzato"},
    {"rfz", "dynamicRinforzando2"},
    {"ppp", "dynamicPPP"},
    {"fff", "dynamicFFF"},
    {"sfpp", "dynamicSforzandoPianissimo"},
    {"sfzp", "dynamicSforzatoPiano"},
    {"sffz", "dynamicSforzatoFF"},
    {"pppp", "dynamicPPPP"},
    {"ffff", "dynamicFFFF"},
    {"fffff", "dynamicFFFFF"},
    {"ffffff", "dynamicFFFFFF"},
}};

// The size keywords from xx-small to xx-large, as factors of the standard text size.
constexpr std::array<double, 7> kKeywordFactors{0.55, 0.65, 0.8, 1.0, 1.2, 1.4, 1.6};
// The point size that equals kStandardTextSize: a style of 24.9 points comes out at twice that
// size.
constexpr double kStandardPoints = 12.45;

run_piece::Glyph glyph_piece(std::string_view name, double scale) {
    return {std::make_shared<const std::string>(name), scale};
}

// Only an exact resolution counts; with anything else append_mark goes on to its next choice.
bool font_has_exactly(const metrics::EngravingMetrics& font, std::string_view name) {
    return font.resolve_required_glyph(name).is_exact();
}

// All or nothing: one character without a dynamic glyph, or one malformed sequence, gives nullopt,
// because a ligature can only stand for a name made wholly of dynamic letters. An empty name gives
// an empty list, which append_mark turns down by its size.
std::optional<std::vector<std::string>> letter_glyphs(std::string_view name) {
    std::vector<std::string> glyphs;
    for (std::size_t at = 0; at < name.size();) {
        const base::Utf8Step step = base::decode_utf8(name, at);
        const auto glyph = step.valid ? dynamic_glyph(step.code_point) : std::nullopt;
        if (!glyph) {
            return std::nullopt;
        }
        glyphs.emplace_back(*glyph);
        // Advances at least one byte, so that a step of length 0 cannot keep the loop on the same
        // place.
        at += std::max<std::size_t>(step.length, 1);
    }
    return glyphs;
}

// Tries three forms in turn and stops at the first that works. For "sfz" these are a font ligature
// of the glyphs for s, f and z, then the table's "dynamicSforzato", then three separate letter
// glyphs.
void append_mark(std::string_view name, const metrics::EngravingMetrics& font, double glyph_scale,
                 std::vector<RunPiece>& pieces) {
    const auto letters = letter_glyphs(name);
    // A single letter such as "p" skips this step, and as kCombinedGlyphs has no one-letter marks
    // it ends in the loop over characters.
    if (letters && letters->size() >= 2) {
        if (const metrics::GlyphLigature* ligature = font.glyph_ligature_for_components(*letters);
            ligature != nullptr && font_has_exactly(font, ligature->name)) {
            pieces.emplace_back(glyph_piece(ligature->name, glyph_scale));
            return;
        }
    }
    for (const auto& [mark, glyph] : kCombinedGlyphs) {
        if (mark == name && font_has_exactly(font, glyph)) {
            pieces.emplace_back(glyph_piece(glyph, glyph_scale));
            return;
        }
    }
    // Glyphs and text may mix within one name: "f!" gives the glyph for f followed by a text piece
    // for the exclamation mark.
    for (std::size_t at = 0; at < name.size();) {
        const std::size_t next = base::next_char_boundary(name, at);
        const std::string_view character = name.substr(at, std::max(next, at + 1) - at);
        const base::Utf8Step step = base::decode_utf8(name, at);
        if (const auto glyph = step.valid ? dynamic_glyph(step.code_point) : std::nullopt) {
            pieces.emplace_back(glyph_piece(*glyph, glyph_scale));
        } else {
            model_text::StyledText text;
            text.text = std::string(character);
            text.role = model_text::TextRole::Dynamics;
            pieces.emplace_back(run_piece::Text{std::move(text), glyph_scale * kStandardTextSize});
        }
        at = std::max(next, at + 1);
    }
}

}  // namespace

std::optional<std::string_view> dynamic_glyph(char32_t letter) {
    for (const auto& [key, glyph] : kLetterGlyphs) {
        if (key == letter) {
            return glyph;
        }
    }
    return std::nullopt;
}

double styled_text_size(const model_text::TextStyle& style) {
    if (!style.font_size) {
        return kStandardTextSize;
    }
    return std::visit(
        base::overloaded{
            [](const model_text::PointSize& size) { return size.points / kStandardPoints * kStandardTextSize; },
            [](model_text::CssFontSize keyword) {
                // The enumerator's value is the index into the table, so the keywords must keep
                // the table's order from smallest to largest and number no more than its seven
                // entries.
                return kKeywordFactors[static_cast<std::size_t>(keyword)] * kStandardTextSize;
            },
        },
        *style.font_size);
}

std::optional<ResolvedDynamicRun> resolve_dynamic_run(const stavel_model::score::direction::Dynamics& dynamics,
                                                      const metrics::EngravingMetrics& font,
                                                      model_text::SymbolSize size) {
    const model_text::TextStyle& style = dynamics.text.style.resolved;
    // The signs are sized by a font size the mark itself gives. A size it only inherits comes from the score's
    // default word font, a size for words: taken for the signs, a 6-point word font drew them at half size.
    model_text::TextStyle sized = style;
    if (!dynamics.text.style.authored.font_size) {
        sized.font_size.reset();
    }
    const double text_size = styled_text_size(sized);
    // Zero, negative and non-finite sizes end here, before text_size becomes a factor of anything
    // drawn.
    if (!std::isfinite(text_size) || !(text_size > 0.0)) {
        return std::nullopt;
    }
    ResolvedDynamicRun run;
    run.glyph_scale = symbol_scale(size);
    run.text_size = text_size;
    run.relative_size = text_size / kStandardTextSize;
    run.enclosure = style.enclosure;

    std::vector<RunPiece> pieces;
    for (const stavel_model::score::DynamicComponent& mark : dynamics.marks) {
        std::visit(base::overloaded{
                       [&](const stavel_model::score::dynamic::Standard& standard) {
                           append_mark(standard.name, font, run.glyph_scale, pieces);
                       },
                       [&](const stavel_model::score::dynamic::Other& other) {
                           pieces.emplace_back(run_piece::Text{other.text, run.glyph_scale * kStandardTextSize});
                       },
                   },
                   mark);
    }
    if (run.enclosure) {
        // The caller frames the whole run once.
        for (RunPiece& piece : pieces) {
            if (auto* text = std::get_if<run_piece::Text>(&piece)) {
                // The frame is cleared in all three layers of the style, so that none of them can
                // bring it back around a single piece.
                text->text.style.authored.enclosure.reset();
                text->text.style.effective.enclosure.reset();
                text->text.style.resolved.enclosure.reset();
            }
        }
    }
    run.pieces = std::make_shared<const std::vector<RunPiece>>(std::move(pieces));
    return run;
}

}  // namespace stavel_layout::annotations
