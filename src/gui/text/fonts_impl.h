// What the font store and the paragraph layout share: the faces, the glyph atlas, the caches and the
// characters of a paragraph as they are measured. Private to the toolkit's text.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/utf8.h"
#include "gui/text/fonts.h"
#include "gui/text/layout.h"

namespace gui {

namespace fonts_detail {

inline constexpr std::size_t kAtlasWidth = 1024;
constexpr std::size_t kAtlasMaxHeight = 16384;
constexpr std::size_t kLayoutCacheLimit = 4096;
constexpr std::size_t kShapeCacheLimit = 65536;

struct Face {
    std::string key;
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    FT_Face ft = nullptr;
    hb_font_t* hb = nullptr;
    float units_per_em = 1000;
    float ascender = 0;   // in em
    float descender = 0;  // in em, negative
    float line_gap = 0;   // in em
};

struct ShapedGlyph {
    std::uint32_t glyph = 0;
    std::uint32_t cluster = 0;  // byte offset within the run
    float advance = 0;          // em
    float x_offset = 0;         // em
    float y_offset = 0;         // em
};

struct AtlasGlyph {
    Rect uv;      // texels
    Rect offset;  // points, relative to the pen position on the baseline
};

struct GlyphKey {
    std::size_t face = 0;
    std::uint32_t glyph = 0;
    std::uint32_t size_64 = 0;  // pixel size in 1/64 px
    bool italics = false;
    bool operator==(const GlyphKey&) const = default;
};
struct GlyphKeyHash {
    std::size_t operator()(const GlyphKey& k) const {
        return std::hash<std::uint64_t>()((std::uint64_t(k.face) << 48) ^ (std::uint64_t(k.glyph) << 20) ^
                                          (std::uint64_t(k.size_64) << 1) ^ std::uint64_t(k.italics));
    }
};

/// The code point at `i`, moving `i` past it (invalid bytes give U+FFFD, one sequence at a time).
inline char32_t next_code_point(std::string_view s, std::size_t& i) {
    base::Utf8Step step = base::decode_utf8(s, i);
    i += step.length;
    return step.code_point;
}

struct CharInfo {
    char32_t chr = 0;
    std::uint32_t section = 0;
    float x = 0;  // pen x within the paragraph, points
    float advance = 0;
    std::size_t face = 0;
    std::uint32_t glyph = 0;
    bool has_glyph = false;
    Vec2 offset;  // shaping offset, points
};

/// A row of a paragraph: characters [begin, end), without the line break that may end it.
struct RowSpan {
    std::size_t begin, end;
    bool newline;
};

/// Points from a row's top to its baseline, and its height.
struct RowMetrics {
    float ascent = 0;
    float height = 0;
};

/// A key of the layout caches for a job.
std::uint64_t hash_job(const LayoutJob& job);

}  // namespace fonts_detail

using namespace fonts_detail;

struct Fonts::Impl {
    FontDefinitions defs;
    FT_Library ft = nullptr;
    std::vector<Face> faces;
    std::map<std::string, std::size_t> face_by_key;
    std::map<std::string, std::vector<std::size_t>> family_faces;
    std::unordered_map<char32_t, std::optional<std::size_t>> system_fallback;
    float ppp = 1;

    // Atlas.
    ColorImage atlas{kAtlasWidth, 64};
    std::size_t shelf_x = 0, shelf_y = 0, shelf_h = 0;
    bool atlas_full_upload = true;
    Rect dirty = Rect::nothing();
    std::unordered_map<GlyphKey, AtlasGlyph, GlyphKeyHash> glyphs;

    // Caches.
    struct CachedLayout {
        std::shared_ptr<const TextLayout> layout;
        std::uint64_t last_used = 0;
    };
    std::unordered_map<std::uint64_t, std::vector<CachedLayout>> layouts;
    std::size_t layout_count = 0;
    struct CachedShape {
        std::vector<ShapedGlyph> glyphs;
        std::uint64_t last_used = 0;
    };
    std::unordered_map<std::string, CachedShape> shapes;
    std::uint64_t frame = 1;

    explicit Impl(FontDefinitions d);

    ~Impl();

    std::optional<std::size_t> load_face(const std::string& key, std::shared_ptr<const std::vector<std::uint8_t>> bytes,
                                         int index);

    const std::vector<std::size_t>& family(const FontFamily& fam);

    bool face_has(std::size_t face, char32_t c);

    std::optional<std::size_t> system_face_for(char32_t c);

    /// The face that draws `c` in a family: the first listed that has it, else a system font, else the first.
    std::optional<std::size_t> face_for(const std::vector<std::size_t>& fam, char32_t c);

    const std::vector<ShapedGlyph>& shape_run(std::size_t face, std::string_view text);

    /// Reserves a w × h place in the atlas, growing it when full; answers its top-left texel.
    std::optional<std::array<std::size_t, 2>> allocate(std::size_t w, std::size_t h);

    const AtlasGlyph& rasterize(std::size_t face, std::uint32_t glyph, float size_px, bool italics);

    float row_height(const FontId& font);

    std::shared_ptr<const TextLayout> layout(LayoutJob job);
    std::shared_ptr<const TextLayout> layout_paragraph(LayoutJob job);
    std::vector<CharInfo> measure_chars(const LayoutJob& job);
    std::size_t measure_run(const LayoutJob& job, std::size_t sec, std::size_t start, float& pen,
                            std::vector<CharInfo>& chars);
    std::size_t face_run_end(const std::vector<std::size_t>& fam, std::string_view text, std::size_t start,
                             std::size_t limit, std::optional<std::size_t> face);
    std::vector<CharInfo> shape_chars(std::string_view run, std::uint32_t section, std::optional<std::size_t> face,
                                      float size);
    CharInfo make_room_for_overflow(const LayoutJob& job, const std::vector<CharInfo>& chars, RowSpan& last);
    RowMetrics row_metrics(const LayoutJob& job, const std::vector<CharInfo>& chars, const RowSpan& sp);
    Row place_row(const LayoutJob& job, const std::vector<CharInfo>& chars, const RowSpan& sp, float top,
                  const RowMetrics& metrics, const CharInfo* overflow);
    /// Laid-out paragraphs of long texts, so that an edit lays out only the paragraph it changed.
    struct CachedParagraph {
        std::shared_ptr<const TextLayout> layout;
        std::uint64_t last_used = 0;
    };
    std::unordered_map<std::uint64_t, std::vector<CachedParagraph>> paragraphs;
};

}  // namespace gui
