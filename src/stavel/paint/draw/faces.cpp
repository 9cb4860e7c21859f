// The font parser (FreeType) reads character maps, names, advances and OS/2 values; the text shaper (HarfBuzz)
// shapes text and draws glyph outlines. Only this file sees either library.
#include "stavel/paint/draw/faces.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <mutex>

namespace stavel_paint::draw {
namespace {

namespace m = stavel_layout::metrics;

/// Collects the text shaper's drawing calls as commands; coordinates arrive in single precision.
struct ShaperCollector {
    FontOutline outline;

    static m::Point point(float x, float y) { return {static_cast<double>(x), static_cast<double>(y)}; }
    // HarfBuzz calls these functions with the data pointer given to hb_font_get_glyph_shape, so
    // that pointer must be the address of a ShaperCollector for the casts to hold.
    static void move_to(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*) {
        static_cast<ShaperCollector*>(data)->outline.commands.push_back(m::MoveTo{point(x, y)});
    }
    static void line_to(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*) {
        static_cast<ShaperCollector*>(data)->outline.commands.push_back(m::LineTo{point(x, y)});
    }
    static void quadratic_to(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float cx, float cy, float x, float y,
                             void*) {
        static_cast<ShaperCollector*>(data)->outline.commands.push_back(m::QuadTo{point(cx, cy), point(x, y)});
    }
    static void cubic_to(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float c1x, float c1y, float c2x, float c2y,
                         float x, float y, void*) {
        static_cast<ShaperCollector*>(data)->outline.commands.push_back(
            m::CubicTo{point(c1x, c1y), point(c2x, c2y), point(x, y)});
    }
    static void close_path(hb_draw_funcs_t*, void* data, hb_draw_state_t*, void*) {
        static_cast<ShaperCollector*>(data)->outline.commands.push_back(m::Close{});
    }
};

/// The box of every point of the outline, control points included: it holds all of the glyph's ink.
std::optional<FontBox> control_box(const FontOutline& outline) {
    // Stays none for an outline without points. A curve lies within the hull of its control
    // points, so the box may exceed the ink but never cuts it: a quadratic from (0, 0) to (100, 0)
    // with control (50, 100) peaks at y 50, while the box reaches 100.
    std::optional<FontBox> box;
    auto add = [&](m::Point p) {
        if (!box) {
            // Starts from the first point rather than from zero, which would stretch the box of a
            // glyph lying away from the origin.
            box = FontBox{p.x, p.y, p.x, p.y};
        } else {
            box = FontBox{std::min(box->x_min, p.x), std::min(box->y_min, p.y), std::max(box->x_max, p.x),
                          std::max(box->y_max, p.y)};
        }
    };
    for (const m::GlyphOutlineCommand& command : outline.commands) {
        m::for_each_point(command, add);
    }
    return box;
}

hb_draw_funcs_t* outline_draw_funcs() {
    // The caller owns the returned reference; each State keeps its own and releases it in its
    // destructor.
    hb_draw_funcs_t* draw = hb_draw_funcs_create();
    hb_draw_funcs_set_move_to_func(draw, &ShaperCollector::move_to, nullptr, nullptr);
    hb_draw_funcs_set_line_to_func(draw, &ShaperCollector::line_to, nullptr, nullptr);
    // Without this callback HarfBuzz would turn quadratic curves into cubic ones.
    hb_draw_funcs_set_quadratic_to_func(draw, &ShaperCollector::quadratic_to, nullptr, nullptr);
    hb_draw_funcs_set_cubic_to_func(draw, &ShaperCollector::cubic_to, nullptr, nullptr);
    hb_draw_funcs_set_close_path_func(draw, &ShaperCollector::close_path, nullptr, nullptr);
    hb_draw_funcs_make_immutable(draw);
    return draw;
}

}  // namespace

// ---- FontFace ----

struct FontFace::State {
    std::vector<std::uint8_t> bytes;  // FreeType and the shaper read the file in place
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    // Outlines are drawn by the shaper's outline reader, which is quicker than FreeType's for CFF charstrings and
    // safe to use from several threads.
    hb_blob_t* blob = nullptr;
    hb_face_t* hb_face = nullptr;
    hb_font_t* hb_font = nullptr;
    hb_draw_funcs_t* draw = nullptr;
    // A FreeType face loads glyphs into one slot, so loads take turns.
    mutable std::mutex mutex;

    // This body runs before the members are destroyed, so the bytes still exist while everything
    // reading them is released. The FreeType face must go before its library, which would
    // otherwise free the face first. HarfBuzz's destroy functions accept null, so a State that
    // load gives up halfway is cleaned up here too.
    ~State() {
        hb_draw_funcs_destroy(draw);
        hb_font_destroy(hb_font);
        hb_face_destroy(hb_face);
        hb_blob_destroy(blob);
        if (face != nullptr) {
            FT_Done_Face(face);
        }
        if (library != nullptr) {
            FT_Done_FreeType(library);
        }
    }
};

FontFace::FontFace(std::unique_ptr<State> state) : state_(std::move(state)) {}
// The moves and the destructor are defaulted here because State is complete only in this file. A
// move hands over the pointer alone, so the State, its mutex and the bytes keep their addresses;
// the moved-from face has no State and must not be used.
FontFace::FontFace(FontFace&&) noexcept = default;
FontFace& FontFace::operator=(FontFace&&) noexcept = default;
FontFace::~FontFace() = default;

std::optional<FontFace> FontFace::load(std::span<const std::uint8_t> bytes) {
    auto state = std::make_unique<State>();
    // Copies the font, so the caller's span need not outlive this call. The copy must not be
    // resized afterwards, as both libraries hold pointers into it.
    state->bytes.assign(bytes.begin(), bytes.end());
    if (FT_Init_FreeType(&state->library) != 0) {
        return std::nullopt;
    }
    if (state->bytes.empty() || FT_New_Memory_Face(state->library, state->bytes.data(),
                                                   static_cast<FT_Long>(state->bytes.size()), 0, &state->face) != 0) {
        return std::nullopt;
    }
    // Text sizes are divided by units per em, so a face reporting zero, as one without scalable
    // outlines may, is refused.
    if (state->face->units_per_EM == 0) {
        return std::nullopt;
    }
    // The blob only refers to the bytes and has no destroy callback, because State owns them.
    state->blob = hb_blob_create(reinterpret_cast<const char*>(state->bytes.data()),
                                 static_cast<unsigned>(state->bytes.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    state->hb_face = hb_face_create(state->blob, 0);
    // A new HarfBuzz font is scaled to its units per em, so outlines arrive in font units without
    // further scaling.
    state->hb_font = hb_font_create(state->hb_face);
    hb_font_make_immutable(state->hb_font);
    state->draw = outline_draw_funcs();
    return FontFace(std::move(state));
}

std::uint16_t FontFace::units_per_em() const {
    return state_->face->units_per_EM;
}

std::uint32_t FontFace::glyph_count() const {
    return static_cast<std::uint32_t>(state_->face->num_glyphs);
}

std::optional<std::uint32_t> FontFace::glyph_for(char32_t codepoint) const {
    std::lock_guard lock(state_->mutex);
    const FT_UInt glyph = FT_Get_Char_Index(state_->face, codepoint);
    // Index 0 is the font's missing-glyph shape, so it counts as no glyph.
    if (glyph == 0) {
        return std::nullopt;
    }
    return glyph;
}

std::optional<std::string> FontFace::glyph_name(std::uint32_t glyph) const {
    if (!FT_HAS_GLYPH_NAMES(state_->face)) {
        return std::nullopt;
    }
    // FreeType cuts a longer name to fit and ends it with a null character, so the buffer can be
    // read as a string.
    std::array<char, 256> buffer{};
    std::lock_guard lock(state_->mutex);
    if (FT_Get_Glyph_Name(state_->face, glyph, buffer.data(), static_cast<FT_UInt>(buffer.size())) != 0 ||
        buffer[0] == '\0') {
        return std::nullopt;
    }
    return std::string(buffer.data());
}

std::optional<std::uint16_t> FontFace::advance(std::uint32_t glyph) const {
    FT_Fixed advance = 0;
    std::lock_guard lock(state_->mutex);
    // Without scaling, the advance is a whole number of font units. The range is tested before
    // narrowing, since 65536 would otherwise wrap to 0.
    if (FT_Get_Advance(state_->face, glyph, FT_LOAD_NO_SCALE, &advance) != 0 || advance < 0 || advance > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(advance);
}

std::optional<FontGlyphShape> FontFace::glyph_shape(std::uint32_t glyph) const {
    // None means the index is out of range; a valid glyph without ink gives a shape with no
    // commands and no box. No lock is taken, because drawing goes through the immutable HarfBuzz
    // objects and not through FreeType's glyph slot.
    if (glyph >= glyph_count()) {
        return std::nullopt;
    }
    ShaperCollector collector;
    collector.outline.commands.reserve(64);
    hb_font_get_glyph_shape(state_->hb_font, glyph, state_->draw, &collector);
    FontGlyphShape shape;
    if (collector.outline.commands.empty()) {
        return shape;
    }
    shape.outline = std::move(collector.outline);
    // Reads the outline from the shape, since the collector's has just been moved away.
    shape.box = control_box(shape.outline);
    return shape;
}

std::optional<std::int16_t> FontFace::cap_height() const {
    std::lock_guard lock(state_->mutex);
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(state_->face, FT_SFNT_OS2));
    // FreeType marks a missing OS/2 table with version 0xFFFF, which the test for old versions
    // would let pass. The cap height field exists only from version 2 on.
    if (os2 == nullptr || os2->version == 0xFFFF || os2->version < 2) {
        return std::nullopt;
    }
    return os2->sCapHeight;
}

// ---- TextShaper ----

struct TextShaper::State {
    // A copy separate from FontFace's, so a shaper and a face loaded from the same span do not
    // depend on each other's lifetime.
    std::vector<std::uint8_t> bytes;
    hb_blob_t* blob = nullptr;
    hb_face_t* face = nullptr;
    hb_font_t* font = nullptr;
    hb_draw_funcs_t* draw = nullptr;

    // As in FontFace, the HarfBuzz objects go while the bytes they read still exist, and those
    // never created are null.
    ~State() {
        hb_draw_funcs_destroy(draw);
        hb_font_destroy(font);
        hb_face_destroy(face);
        hb_blob_destroy(blob);
    }
};

TextShaper::TextShaper(std::unique_ptr<State> state) : state_(std::move(state)) {}
TextShaper::TextShaper(TextShaper&&) noexcept = default;
TextShaper& TextShaper::operator=(TextShaper&&) noexcept = default;
TextShaper::~TextShaper() = default;

std::optional<TextShaper> TextShaper::load(std::span<const std::uint8_t> bytes) {
    auto state = std::make_unique<State>();
    state->bytes.assign(bytes.begin(), bytes.end());
    state->blob = hb_blob_create(reinterpret_cast<const char*>(state->bytes.data()),
                                 static_cast<unsigned>(state->bytes.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    state->face = hb_face_create(state->blob, 0);
    // HarfBuzz answers unreadable bytes with an empty face instead of null, so a glyph count of
    // zero is the sign of failure.
    if (hb_face_get_glyph_count(state->face) == 0 || hb_face_get_upem(state->face) == 0) {
        return std::nullopt;
    }
    state->font = hb_font_create(state->face);
    hb_font_make_immutable(state->font);
    state->draw = outline_draw_funcs();
    return TextShaper(std::move(state));
}

std::uint32_t TextShaper::units_per_em() const {
    return hb_face_get_upem(state_->face);
}

bool TextShaper::has_glyph_for(char32_t codepoint) const {
    hb_codepoint_t glyph = 0;
    // Looks only in the character map; shaping may still substitute another glyph for the
    // character.
    return hb_font_get_nominal_glyph(state_->font, codepoint, &glyph) != 0;
}

std::vector<ShaperGlyph> TextShaper::shape(std::string_view text, const ShaperSettings& settings) const {
    hb_buffer_t* buffer = hb_buffer_create();
    // HarfBuzz takes lengths as int, so text beyond 2147483647 bytes is cut there.
    const int length = static_cast<int>(std::min<std::size_t>(text.size(), 0x7FFFFFFF));
    hb_buffer_add_utf8(buffer, text.data(), length, 0, length);
    if (settings.direction == ShaperDirection::LeftToRight) {
        hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
    } else if (settings.direction == ShaperDirection::RightToLeft) {
        hb_buffer_set_direction(buffer, HB_DIRECTION_RTL);
    }
    if (settings.script) {
        const hb_script_t script =
            hb_script_from_string(settings.script->data(), static_cast<int>(settings.script->size()));
        // An unrecognised script is left unset, so that the guess below can take it from the text.
        if (script != HB_SCRIPT_INVALID && script != HB_SCRIPT_UNKNOWN) {
            hb_buffer_set_script(buffer, script);
        }
    }
    if (settings.language) {
        const hb_language_t language =
            hb_language_from_string(settings.language->data(), static_cast<int>(settings.language->size()));
        if (language != HB_LANGUAGE_INVALID) {
            hb_buffer_set_language(buffer, language);
        }
    }
    // Fills in only what is still unset, so it must follow the explicit settings. It must also
    // precede hb_shape, which needs a direction.
    hb_buffer_guess_segment_properties(buffer);
    std::vector<hb_feature_t> features;
    features.reserve(settings.features.size());
    for (const ShaperFeature& f : settings.features) {
        // Start and end are cluster values, which for text added as UTF-8 are byte offsets, not
        // character counts.
        features.push_back({HB_TAG(f.tag[0], f.tag[1], f.tag[2], f.tag[3]), f.value, f.start, f.end});
    }
    hb_shape(state_->font, buffer, features.data(), static_cast<unsigned>(features.size()));
    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
    std::vector<ShaperGlyph> glyphs;
    glyphs.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        // After shaping, the codepoint field holds a glyph index, and the cluster is the byte
        // offset of the text the glyph came from. Glyphs stand in visual order, so right-to-left
        // text can also be placed by adding up advances from the left.
        glyphs.push_back({infos[i].codepoint, infos[i].cluster, static_cast<double>(positions[i].x_advance),
                          static_cast<double>(positions[i].y_advance), static_cast<double>(positions[i].x_offset),
                          static_cast<double>(positions[i].y_offset)});
    }
    // The info and position arrays belong to the buffer, so it may go only after they have been
    // copied.
    hb_buffer_destroy(buffer);
    return glyphs;
}

std::optional<FontOutline> TextShaper::glyph_outline(std::uint32_t glyph) const {
    ShaperCollector collector;
    hb_font_get_glyph_shape(state_->font, glyph, state_->draw, &collector);
    // An unknown glyph and one without ink both give none here, whereas FontFace::glyph_shape
    // tells them apart.
    if (collector.outline.commands.empty()) {
        return std::nullopt;
    }
    // The outline is a member of a local, which a return does not move by itself; without the
    // explicit move it would be copied.
    return std::move(collector.outline);
}

VerticalMetrics TextShaper::vertical_metrics() const {
    // The results of the calls are not checked, so a metric the font does not supply stays 0.
    hb_position_t ascender = 0;
    hb_position_t descender = 0;
    hb_position_t line_gap = 0;
    hb_ot_metrics_get_position(state_->font, HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, &ascender);
    hb_ot_metrics_get_position(state_->font, HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, &descender);
    hb_ot_metrics_get_position(state_->font, HB_OT_METRICS_TAG_HORIZONTAL_LINE_GAP, &line_gap);
    return {static_cast<double>(ascender), static_cast<double>(descender), static_cast<double>(line_gap)};
}

// ---- Faces ----

FontOutline slanted(const FontOutline& outline, double slant) {
    if (slant == 0.0) {
        return outline;
    }
    // Font units have y up, so a point's height above the baseline is its y.
    FontOutline out = outline;
    // Shifts each point sideways in proportion to its height: with slant 0.2, (100, 500) moves to
    // (200, 500). Points on the baseline stay, and those below it move left for a positive slant.
    m::map_points(out.commands, [slant](m::Point p) { return m::Point{p.x + slant * p.y, p.y}; });
    return out;
}

std::optional<Faces> Faces::load(std::span<const std::uint8_t> music_bytes, std::span<const std::uint8_t> text_bytes,
                                 std::span<const std::uint8_t> bold_text_bytes) {
    auto music = FontFace::load(music_bytes);
    if (!music) {
        return std::nullopt;
    }
    auto text = FontFace::load(text_bytes);
    if (!text) {
        return std::nullopt;
    }
    const auto cap_height = text->cap_height();
    // The text font must state a positive cap height, so one whose OS/2 table is missing or older
    // than version 2 makes the whole load fail. The bold font's cap height is not looked at.
    if (!cap_height || *cap_height <= 0) {
        return std::nullopt;
    }
    // Face and shaper are loaded from the same bytes so that they number glyphs alike:
    // Canvas::draw_text passes glyph indices from the shaper straight to the face for their
    // outlines.
    auto shaper = TextShaper::load(text_bytes);
    if (!shaper) {
        return std::nullopt;
    }
    auto bold = FontFace::load(bold_text_bytes);
    auto bold_shaper = TextShaper::load(bold_text_bytes);
    if (!bold || !bold_shaper) {
        return std::nullopt;
    }
    return Faces(std::move(*music), std::move(*text), std::move(*shaper), std::move(*bold), std::move(*bold_shaper),
                 *cap_height);
}

double Faces::measure_text(std::string_view text, double size) const {
    double sum = 0.0;
    // Shapes with the same shaper and default settings as Canvas::draw_text, so kerning and
    // ligatures count in the width. Advances of 500 and 250 at size 2 with 1000 units per em give
    // 1.5; empty text gives 0.
    for (const ShaperGlyph& glyph : text_shaper_.shape(text, {})) {
        sum += glyph.x_advance;
    }
    return size * sum / static_cast<double>(text_shaper_.units_per_em());
}

}  // namespace stavel_paint::draw
