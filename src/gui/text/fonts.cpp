// Faces come from the caller's bytes (and, for characters none of them has, from the system's fonts through
// Fontconfig). Text is shaped run by run with HarfBuzz; glyph bitmaps are rasterised by FreeType at the
// window's pixel scale and packed into one atlas texture that grows in height as it fills.
#include "gui/text/fonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <unordered_map>

#include "base/invariant.h"
#include "base/utf8.h"
#include "gui/id.h"
#include "gui/text/layout.h"

namespace gui {

void FontDefinitions::add_font(std::string key, std::span<const std::uint8_t> bytes, int index) {
    fonts[std::move(key)] = {std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end()), index};
}
void FontDefinitions::add_font(std::string key, std::vector<std::uint8_t> bytes, int index) {
    fonts[std::move(key)] = {std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)), index};
}
void FontDefinitions::push_to_family(const std::string& family, const std::string& key) {
    families[family].push_back(key);
}

namespace {

constexpr std::size_t kAtlasWidth = 1024;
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
char32_t next_code_point(std::string_view s, std::size_t& i) {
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

}  // namespace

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

    explicit Impl(FontDefinitions d) : defs(std::move(d)) {
        base::invariant(FT_Init_FreeType(&ft) == 0, "FreeType initialises");
        // Two white texels at the origin: plain triangles sample them.
        for (std::size_t y = 0; y < 2; ++y) {
            for (std::size_t x = 0; x < 2; ++x) {
                atlas.at(x, y) = Color::white();
            }
        }
        shelf_x = 4;
        shelf_h = 2;
        if (!defs.families.contains("proportional")) {
            defs.families["proportional"] = {};
        }
        if (!defs.families.contains("monospace")) {
            defs.families["monospace"] = {};
        }
        for (auto& [key, data] : defs.fonts) {
            load_face(key, data.bytes, data.index);
        }
        for (auto& [family, keys] : defs.families) {
            auto& list = family_faces[family];
            for (auto& k : keys) {
                if (auto it = face_by_key.find(k); it != face_by_key.end()) {
                    list.push_back(it->second);
                }
            }
        }
    }

    ~Impl() {
        for (auto& f : faces) {
            if (f.hb) {
                hb_font_destroy(f.hb);
            }
            if (f.ft) {
                FT_Done_Face(f.ft);
            }
        }
        FT_Done_FreeType(ft);
    }

    std::optional<std::size_t> load_face(const std::string& key, std::shared_ptr<const std::vector<std::uint8_t>> bytes,
                                         int index) {
        if (!bytes || bytes->empty()) {
            return std::nullopt;
        }
        Face f;
        f.key = key;
        f.bytes = std::move(bytes);
        if (FT_New_Memory_Face(ft, f.bytes->data(), FT_Long(f.bytes->size()), index, &f.ft) != 0) {
            return std::nullopt;
        }
        if (!FT_IS_SCALABLE(f.ft)) {
            FT_Done_Face(f.ft);
            return std::nullopt;
        }
        f.units_per_em = float(f.ft->units_per_EM);
        // The typographic line metrics of the hhea table, as FreeType reports them.
        f.ascender = float(f.ft->ascender) / f.units_per_em;
        f.descender = float(f.ft->descender) / f.units_per_em;
        f.line_gap = std::max(0.0f, float(f.ft->height) / f.units_per_em - (f.ascender - f.descender));
        hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(f.bytes->data()), unsigned(f.bytes->size()),
                                         HB_MEMORY_MODE_READONLY, nullptr, nullptr);
        hb_face_t* face = hb_face_create(blob, unsigned(index));
        f.hb = hb_font_create(face);
        hb_face_destroy(face);
        hb_blob_destroy(blob);
        hb_font_set_scale(f.hb, int(f.units_per_em), int(f.units_per_em));
        faces.push_back(std::move(f));
        face_by_key[key] = faces.size() - 1;
        return faces.size() - 1;
    }

    const std::vector<std::size_t>& family(const FontFamily& fam) {
        auto it = family_faces.find(fam.name);
        if (it != family_faces.end() && !it->second.empty()) {
            return it->second;
        }
        static const std::vector<std::size_t> none;
        auto p = family_faces.find("proportional");
        if (p != family_faces.end() && !p->second.empty()) {
            return p->second;
        }
        return none;
    }

    bool face_has(std::size_t face, char32_t c) { return FT_Get_Char_Index(faces[face].ft, c) != 0; }

    std::optional<std::size_t> system_face_for(char32_t c) {
        if (!defs.system_fallback) {
            return std::nullopt;
        }
        if (auto it = system_fallback.find(c); it != system_fallback.end()) {
            return it->second;
        }
        std::optional<std::size_t> found;
        if (FcInit()) {
            FcPattern* pat = FcPatternCreate();
            FcCharSet* cs = FcCharSetCreate();
            FcCharSetAddChar(cs, c);
            FcPatternAddCharSet(pat, FC_CHARSET, cs);
            FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
            FcConfigSubstitute(nullptr, pat, FcMatchPattern);
            FcDefaultSubstitute(pat);
            FcResult result;
            FcPattern* match = FcFontMatch(nullptr, pat, &result);
            if (match) {
                FcChar8* file = nullptr;
                int index = 0;
                FcCharSet* mcs = nullptr;
                if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
                    FcPatternGetCharSet(match, FC_CHARSET, 0, &mcs) == FcResultMatch && FcCharSetHasChar(mcs, c)) {
                    FcPatternGetInteger(match, FC_INDEX, 0, &index);
                    std::string path = reinterpret_cast<const char*>(file);
                    std::string key = "system:" + path + "#" + std::to_string(index);
                    if (auto it = face_by_key.find(key); it != face_by_key.end()) {
                        found = it->second;
                    } else {
                        std::ifstream in(path, std::ios::binary);
                        std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), {});
                        found =
                            load_face(key, std::make_shared<const std::vector<std::uint8_t>>(std::move(data)), index);
                    }
                }
                FcPatternDestroy(match);
            }
            FcCharSetDestroy(cs);
            FcPatternDestroy(pat);
        }
        system_fallback[c] = found;
        return found;
    }

    /// The face that draws `c` in a family: the first listed that has it, else a system font, else the first.
    std::optional<std::size_t> face_for(const std::vector<std::size_t>& fam, char32_t c) {
        for (auto f : fam) {
            if (face_has(f, c)) {
                return f;
            }
        }
        if (c >= 0x20 && c != 0x2028) {
            if (auto s = system_face_for(c)) {
                return s;
            }
        }
        if (!fam.empty()) {
            return fam.front();
        }
        return std::nullopt;
    }

    const std::vector<ShapedGlyph>& shape_run(std::size_t face, std::string_view text) {
        std::string key;
        key.reserve(text.size() + 8);
        key.append(reinterpret_cast<const char*>(&face), sizeof face);
        key.append(text);
        auto [it, inserted] = shapes.try_emplace(std::move(key));
        it->second.last_used = frame;
        if (!inserted) {
            return it->second.glyphs;
        }
        hb_buffer_t* buf = hb_buffer_create();
        hb_buffer_add_utf8(buf, text.data(), int(text.size()), 0, int(text.size()));
        hb_buffer_guess_segment_properties(buf);
        // Ligatures would join characters the caret must step through one by one.
        static const hb_feature_t features[] = {{HB_TAG('l', 'i', 'g', 'a'), 0, 0, ~0u},
                                                {HB_TAG('c', 'l', 'i', 'g'), 0, 0, ~0u}};
        hb_shape(faces[face].hb, buf, features, 2);
        unsigned n = 0;
        hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
        hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
        float upem = faces[face].units_per_em;
        auto& out = it->second.glyphs;
        out.reserve(n);
        for (unsigned i = 0; i < n; ++i) {
            out.push_back({info[i].codepoint, info[i].cluster, float(pos[i].x_advance) / upem,
                           float(pos[i].x_offset) / upem, float(pos[i].y_offset) / upem});
        }
        hb_buffer_destroy(buf);
        return out;
    }

    /// Reserves a w × h place in the atlas, growing it when full; answers its top-left texel.
    std::optional<std::array<std::size_t, 2>> allocate(std::size_t w, std::size_t h) {
        if (w + 1 > kAtlasWidth) {
            return std::nullopt;
        }
        if (shelf_x + w + 1 > kAtlasWidth) {
            shelf_y += shelf_h + 1;
            shelf_x = 0;
            shelf_h = 0;
        }
        while (shelf_y + h + 1 > atlas.height()) {
            if (atlas.height() * 2 > kAtlasMaxHeight) {
                return std::nullopt;
            }
            ColorImage grown(kAtlasWidth, atlas.height() * 2);
            std::copy(atlas.pixels.begin(), atlas.pixels.end(), grown.pixels.begin());
            atlas = std::move(grown);
            atlas_full_upload = true;
        }
        std::array<std::size_t, 2> at{shelf_x, shelf_y};
        shelf_x += w + 1;
        shelf_h = std::max(shelf_h, h);
        return at;
    }

    const AtlasGlyph& rasterize(std::size_t face, std::uint32_t glyph, float size_px, bool italics) {
        GlyphKey key{face, glyph, std::uint32_t(std::lround(size_px * 64)), italics};
        if (auto it = glyphs.find(key); it != glyphs.end()) {
            return it->second;
        }
        AtlasGlyph out;
        FT_Face ft = faces[face].ft;
        FT_Set_Char_Size(ft, 0, FT_F26Dot6(key.size_64), 72, 72);
        FT_Matrix shear{0x10000, italics ? 0x3800 : 0, 0, 0x10000};
        FT_Set_Transform(ft, &shear, nullptr);
        if (FT_Load_Glyph(ft, glyph, FT_LOAD_TARGET_LIGHT | FT_LOAD_RENDER) == 0) {
            const FT_Bitmap& bm = ft->glyph->bitmap;
            if (bm.width > 0 && bm.rows > 0) {
                if (auto at = allocate(bm.width, bm.rows)) {
                    for (unsigned y = 0; y < bm.rows; ++y) {
                        const unsigned char* src = bm.buffer + std::ptrdiff_t(y) * bm.pitch;
                        for (unsigned x = 0; x < bm.width; ++x) {
                            // Coverage lifted slightly so that light text on dark panels keeps its weight.
                            float c = float(src[x]) / 255.0f;
                            auto a = std::uint8_t(std::lround(std::pow(c, 0.85f) * 255.0f));
                            atlas.at((*at)[0] + x, (*at)[1] + y) = Color::white_alpha(a);
                        }
                    }
                    out.uv = Rect::from_min_size({float((*at)[0]), float((*at)[1])}, {float(bm.width), float(bm.rows)});
                    dirty = dirty.union_with(out.uv);
                    float left = float(ft->glyph->bitmap_left) / ppp;
                    float top = -float(ft->glyph->bitmap_top) / ppp;
                    out.offset = Rect::from_min_size({left, top}, {float(bm.width) / ppp, float(bm.rows) / ppp});
                }
            }
        }
        FT_Set_Transform(ft, nullptr, nullptr);
        return glyphs.emplace(key, out).first->second;
    }

    float row_height(const FontId& font) {
        const auto& fam = family(font.family);
        if (fam.empty()) {
            return font.size * 1.2f;
        }
        const Face& f = faces[fam.front()];
        return (f.ascender - f.descender + f.line_gap) * font.size;
    }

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

// ---------------------------------------------------------------------------------------------------------------
// Layout of a job.

namespace {
std::uint64_t hash_job(const LayoutJob& job);

/// Moves each row within `align_width` as `halign` asks, by whole pixels where `pixels_per_point` is not zero, and
/// returns the rows' bounds (from x 0 when aligned to the left; empty when there is nothing to bound).
Rect align_rows(std::vector<Row>& rows, Align halign, float align_width, float pixels_per_point) {
    for (Row& row : rows) {
        float dx = 0;
        if (halign == Align::Center) {
            dx = (align_width - row.rect.width()) * 0.5f;
        }
        if (halign == Align::Max) {
            dx = align_width - row.rect.width();
        }
        if (pixels_per_point != 0) {
            dx = std::round(dx * pixels_per_point) / pixels_per_point;
        }
        if (dx != 0) {
            row.rect = row.rect.translate({dx, 0});
            for (Glyph& g : row.glyphs) {
                g.pos.x += dx;
            }
        }
    }
    Rect bounds = Rect::nothing();
    for (const Row& row : rows) {
        bounds = bounds.union_with(row.rect);
    }
    if (!bounds.is_finite() || bounds.is_negative()) {
        bounds = Rect{};
    }
    if (halign == Align::Min) {
        bounds.min.x = 0;
    }
    return bounds;
}

/// Breaks each paragraph into rows: at the last space before the wrap width, inside a word only where the
/// wrapping allows it or a word alone is too wide. There is always at least one row.
std::vector<RowSpan> break_rows(const std::vector<CharInfo>& chars, const TextWrapping& wrapping) {
    std::vector<RowSpan> spans;
    const float max_width = wrapping.max_width;
    const bool wrap = std::isfinite(max_width);
    std::size_t para_begin = 0;
    for (std::size_t k = 0; k <= chars.size(); ++k) {
        bool at_end = k == chars.size();
        if (!at_end && chars[k].chr != '\n') {
            continue;
        }
        // Paragraph [para_begin, k).
        std::size_t row_begin = para_begin;
        while (true) {
            std::size_t row_end = k;
            if (wrap) {
                float x0 = row_begin < k ? chars[row_begin].x : 0;
                std::size_t last_space = SIZE_MAX;
                for (std::size_t m = row_begin; m < k; ++m) {
                    if (chars[m].chr == ' ') {
                        last_space = m;
                    }
                    float right = chars[m].x + chars[m].advance - x0;
                    if (right > max_width && m > row_begin && chars[m].chr != ' ') {
                        if (!wrapping.break_anywhere && last_space != SIZE_MAX && last_space >= row_begin) {
                            row_end = last_space + 1;
                        } else {
                            row_end = m;
                        }
                        break;
                    }
                }
            }
            spans.push_back({row_begin, row_end, false});
            if (row_end >= k) {
                break;
            }
            row_begin = row_end;
        }
        if (!at_end) {
            spans.back().newline = true;
        }
        para_begin = k + 1;
    }
    if (spans.empty()) {
        spans.push_back({0, 0, false});
    }
    return spans;
}

/// Cuts the rows beyond the row limit; answers whether text was left out (also where a single wrapped row
/// could not hold it all).
bool limit_rows(std::vector<RowSpan>& spans, const std::vector<CharInfo>& chars, const TextWrapping& wrapping) {
    const std::size_t max_rows = std::max<std::size_t>(wrapping.max_rows, 1);
    if (spans.size() > max_rows) {
        spans.resize(max_rows);
        spans.back().newline = false;
        return true;
    }
    return std::isfinite(wrapping.max_width) && wrapping.max_rows == 1 && !spans.empty() &&
           spans.back().end < chars.size();
}

/// The ink of the drawn glyphs, in the layout's frame.
Rect ink_bounds(const std::vector<Row>& rows) {
    Rect bounds = Rect::nothing();
    for (const Row& row : rows) {
        for (const Glyph& g : row.glyphs) {
            if (g.uv.width() > 0) {
                bounds = bounds.union_with(g.uv_rect_offset.translate(g.pos));
            }
        }
    }
    return bounds;
}
}  // namespace

std::shared_ptr<const TextLayout> Fonts::Impl::layout(LayoutJob job) {
    // Texts of several paragraphs without a row limit are laid out paragraph by paragraph, each cached.
    std::size_t breaks = std::count(job.text.begin(), job.text.end(), '\n');
    if (breaks < 8 || job.wrap.max_rows != std::numeric_limits<std::size_t>::max()) {
        return layout_paragraph(std::move(job));
    }
    if (job.sections.empty()) {
        job.sections.push_back({0, 0, job.text.size(), {}});
    }
    auto out = std::make_shared<TextLayout>();
    out->pixels_per_point = ppp;
    float y = 0, widest = 0;
    std::size_t chars = 0, begin = 0, sec = 0;
    const std::string& text = job.text;
    while (begin <= text.size()) {
        std::size_t nl = text.find('\n', begin);
        std::size_t end = nl == std::string::npos ? text.size() : nl;
        LayoutJob para;
        para.text = text.substr(begin, end - begin);
        para.wrap = job.wrap;
        para.round_to_pixels = job.round_to_pixels;
        para.first_row_min_height = begin == 0 ? job.first_row_min_height : 0;
        std::vector<std::uint32_t> section_of;
        while (sec + 1 < job.sections.size() && job.sections[sec].byte_end <= begin &&
               job.sections[sec].byte_end < end) {
            ++sec;
        }
        for (std::size_t k = sec; k < job.sections.size(); ++k) {
            const LayoutSection& js = job.sections[k];
            if (js.byte_begin >= end && !(end == begin && js.byte_begin == begin)) {
                break;
            }
            std::size_t b = std::max(js.byte_begin, begin), e = std::min(js.byte_end, end);
            if (e < b) {
                continue;
            }
            LayoutSection ps = js;
            ps.byte_begin = b - begin;
            ps.byte_end = e - begin;
            if (js.byte_begin < begin) {
                ps.leading_space = 0;
            }
            para.sections.push_back(ps);
            section_of.push_back(std::uint32_t(k));
            if (js.byte_end > end) {
                break;
            }
        }
        if (para.sections.empty()) {
            para.sections.push_back({0, 0, 0, job.sections[std::min(sec, job.sections.size() - 1)].format});
            section_of.push_back(std::uint32_t(std::min(sec, job.sections.size() - 1)));
        }
        std::uint64_t h = hash_job(para) ^ std::uint64_t(std::bit_cast<std::uint32_t>(ppp));
        std::shared_ptr<const TextLayout> pl;
        auto& bucket = paragraphs[h];
        for (auto& c : bucket) {
            if (*c.layout->job == para) {
                c.last_used = frame;
                pl = c.layout;
                break;
            }
        }
        if (!pl) {
            pl = layout_paragraph(para);
            bucket.push_back({pl, frame});
        }
        for (std::size_t r = 0; r < pl->rows.size(); ++r) {
            Row row = pl->rows[r];
            row.rect = row.rect.translate({0, y});
            for (Glyph& g : row.glyphs) {
                g.pos.y += y;
                g.char_index += chars;
                g.section_index = section_of[std::min<std::size_t>(g.section_index, section_of.size() - 1)];
            }
            if (r + 1 == pl->rows.size()) {
                row.ends_with_newline = nl != std::string::npos;
            }
            widest = std::max(widest, row.rect.width());
            out->rows.push_back(std::move(row));
        }
        y += pl->rect.height() > 0 ? pl->rect.bottom() : 0;
        chars += pl->num_chars + (nl == std::string::npos ? 0 : 1);
        if (nl == std::string::npos) {
            break;
        }
        begin = nl + 1;
    }
    out->num_chars = chars;
    float align_width = std::isfinite(job.wrap.max_width) ? job.wrap.max_width : widest;
    out->rect = align_rows(out->rows, job.halign, align_width, 0);
    out->mesh_bounds = out->rect;
    out->job = std::make_shared<const LayoutJob>(std::move(job));
    return out;
}

std::shared_ptr<const TextLayout> Fonts::Impl::layout_paragraph(LayoutJob job) {
    auto out = std::make_shared<TextLayout>();
    out->pixels_per_point = ppp;
    if (job.sections.empty() && !job.text.empty()) {
        job.sections.push_back({0, 0, job.text.size(), {}});
    }
    const std::vector<CharInfo> chars = measure_chars(job);
    out->num_chars = chars.size();
    std::vector<RowSpan> spans = break_rows(chars, job.wrap);
    out->elided = limit_rows(spans, chars, job.wrap);
    std::optional<CharInfo> overflow;
    if (out->elided && job.wrap.overflow_character != 0) {
        overflow = make_room_for_overflow(job, chars, spans.back());
    }

    float y = 0;
    float widest = 0;
    for (std::size_t r = 0; r < spans.size(); ++r) {
        RowMetrics metrics = row_metrics(job, chars, spans[r]);
        if (r == 0) {
            metrics.height = std::max(metrics.height, job.first_row_min_height);
        }
        const bool last = r + 1 == spans.size();
        Row row = place_row(job, chars, spans[r], y, metrics, last && overflow ? &*overflow : nullptr);
        widest = std::max(widest, row.rect.width());
        y += metrics.height;
        out->rows.push_back(std::move(row));
    }
    // Alignment within the wrap width (or the widest row).
    const float align_width = std::isfinite(job.wrap.max_width) ? job.wrap.max_width : widest;
    out->rect = align_rows(out->rows, job.halign, align_width, job.round_to_pixels ? ppp : 0);
    out->mesh_bounds = ink_bounds(out->rows);
    out->job = std::make_shared<const LayoutJob>(std::move(job));
    return out;
}

// Characters of the whole text with their section, face, pen position and advance; the pen starts again at
// the left after each line break.
std::vector<CharInfo> Fonts::Impl::measure_chars(const LayoutJob& job) {
    const std::string& text = job.text;
    std::vector<CharInfo> chars;
    chars.reserve(text.size());
    std::size_t sec = 0;
    float pen = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        while (sec + 1 < job.sections.size() && i >= job.sections[sec].byte_end) {
            ++sec;
        }
        std::size_t after = i;
        if (next_code_point(text, after) == '\n') {
            chars.push_back({'\n', std::uint32_t(sec), pen, 0, 0, 0, false, {}});
            pen = 0;
            i = after;
        } else {
            i = measure_run(job, sec, i, pen, chars);
        }
    }
    return chars;
}

// Measures the run of characters from `start` that belong to section `sec` and that one face draws, up to a
// line break; answers where the run ends.
std::size_t Fonts::Impl::measure_run(const LayoutJob& job, std::size_t sec, std::size_t start, float& pen,
                                     std::vector<CharInfo>& chars) {
    const std::string& text = job.text;
    const LayoutSection& s = job.sections[sec];
    std::size_t limit = std::min(s.byte_end, text.size());
    if (limit <= start) {
        limit = text.size();
    }
    std::size_t after_first = start;
    const char32_t first = next_code_point(text, after_first);
    const auto& fam = family(s.format.font.family);
    const std::optional<std::size_t> face = face_for(fam, first);
    std::size_t end = face_run_end(fam, text, start, limit, face);
    if (end == start) {
        end = after_first;  // at least one character
    }
    if (s.leading_space > 0 && (chars.empty() || chars.back().chr == '\n')) {
        pen += s.leading_space;
    }
    std::vector<CharInfo> run_chars =
        shape_chars(std::string_view(text.data() + start, end - start), std::uint32_t(sec), face, s.format.font.size);
    for (auto& ci : run_chars) {
        if (ci.chr == '\t') {
            ci.advance = row_height(s.format.font) * 2;
        }
        ci.advance += s.format.extra_letter_spacing;
        ci.x = pen;
        pen += ci.advance;
        chars.push_back(ci);
    }
    return end;
}

// Spaces and tabs stay with the face before them.
std::size_t Fonts::Impl::face_run_end(const std::vector<std::size_t>& fam, std::string_view text, std::size_t start,
                                      std::size_t limit, std::optional<std::size_t> face) {
    std::size_t j = start;
    while (j < limit) {
        std::size_t k = j;
        char32_t c = next_code_point(text, k);
        if (c == '\n') {
            break;
        }
        std::optional<std::size_t> fc = (c == ' ' || c == '\t') ? face : face_for(fam, c);
        if (fc != face) {
            break;
        }
        j = k;
    }
    return j;
}

// The run's characters with the shaped glyphs mapped to them by cluster (no glyphs without a face).
std::vector<CharInfo> Fonts::Impl::shape_chars(std::string_view run, std::uint32_t section,
                                               std::optional<std::size_t> face, float size) {
    std::vector<std::size_t> char_bytes;
    for (std::size_t k = 0; k < run.size();) {
        char_bytes.push_back(k);
        next_code_point(run, k);
    }
    std::vector<CharInfo> run_chars(char_bytes.size());
    for (std::size_t k = 0; k < char_bytes.size(); ++k) {
        std::size_t b = char_bytes[k];
        run_chars[k].chr = next_code_point(run, b);
        run_chars[k].section = section;
        run_chars[k].face = face.value_or(0);
    }
    if (!face) {
        return run_chars;
    }
    // Each glyph's advance goes to the first character of its cluster; characters of a cluster that got no
    // glyph share its advance.
    auto char_of_byte = [&](std::uint32_t byte) {
        auto it = std::upper_bound(char_bytes.begin(), char_bytes.end(), std::size_t(byte));
        return std::size_t(it - char_bytes.begin()) - 1;
    };
    for (const auto& g : shape_run(*face, run)) {
        CharInfo& ci = run_chars[char_of_byte(g.cluster)];
        if (!ci.has_glyph) {
            ci.glyph = g.glyph;
            ci.has_glyph = true;
            ci.offset = {g.x_offset * size, -g.y_offset * size};
        }
        ci.advance += g.advance * size;
    }
    return run_chars;
}

// The character the text ends in where it was cut, in the section of the last character kept; characters
// leave the last row until it and the mark fit the wrap width.
CharInfo Fonts::Impl::make_room_for_overflow(const LayoutJob& job, const std::vector<CharInfo>& chars, RowSpan& last) {
    std::uint32_t section = last.end > last.begin
                                ? chars[last.end - 1].section
                                : (chars.empty() ? 0 : chars[std::min(last.begin, chars.size() - 1)].section);
    const LayoutSection& s =
        job.sections.empty() ? LayoutSection{} : job.sections[std::min<std::size_t>(section, job.sections.size() - 1)];
    const char32_t oc = job.wrap.overflow_character;
    CharInfo ci;
    ci.chr = oc;
    ci.section = section;
    if (auto f = face_for(family(s.format.font.family), oc)) {
        ci.face = *f;
        std::string utf8 = base::utf8_of(oc);
        const auto& sh = shape_run(*f, utf8);
        if (!sh.empty()) {
            ci.glyph = sh.front().glyph;
            ci.has_glyph = true;
            ci.advance = sh.front().advance * s.format.font.size;
        }
    }
    const float max_width = job.wrap.max_width;
    if (!std::isfinite(max_width)) {
        return ci;
    }
    float x0 = last.begin < chars.size() ? chars[last.begin].x : 0;
    while (last.end > last.begin) {
        const CharInfo& lc = chars[last.end - 1];
        if (lc.x + lc.advance - x0 + ci.advance <= max_width && lc.chr != ' ') {
            break;
        }
        --last.end;
    }
    return ci;
}

// A row is as tall as the tallest section font in it; an empty row takes the font of the character at its
// place.
RowMetrics Fonts::Impl::row_metrics(const LayoutJob& job, const std::vector<CharInfo>& chars, const RowSpan& sp) {
    RowMetrics m;
    auto consider = [&](std::uint32_t section) {
        if (job.sections.empty()) {
            return;
        }
        const TextFormat& f = job.sections[std::min<std::size_t>(section, job.sections.size() - 1)].format;
        const auto& fam = family(f.font.family);
        float asc = f.font.size * 0.8f, h = f.font.size * 1.2f;
        if (!fam.empty()) {
            const Face& face = faces[fam.front()];
            asc = face.ascender * f.font.size;
            h = (face.ascender - face.descender + face.line_gap) * f.font.size;
        }
        if (f.line_height) {
            asc += (*f.line_height - h) * 0.5f;
            h = *f.line_height;
        }
        m.ascent = std::max(m.ascent, asc);
        m.height = std::max(m.height, h);
    };
    for (std::size_t k = sp.begin; k < sp.end; ++k) {
        consider(chars[k].section);
    }
    if (sp.end == sp.begin) {
        std::size_t k = std::min(sp.begin, chars.empty() ? 0 : chars.size() - 1);
        consider(chars.empty() ? 0 : chars[k].section);
    }
    return m;
}

// Glyphs of the row from its left edge (a paragraph's leading space kept) on the baseline, with the overflow
// mark after the last one.
Row Fonts::Impl::place_row(const LayoutJob& job, const std::vector<CharInfo>& chars, const RowSpan& sp, float top,
                           const RowMetrics& metrics, const CharInfo* overflow) {
    Row row;
    row.ends_with_newline = sp.newline;
    float x0 = sp.begin < chars.size() && sp.end > sp.begin ? chars[sp.begin].x : 0;
    if (sp.begin < chars.size() && sp.end > sp.begin) {
        const LayoutSection& s0 = job.sections[chars[sp.begin].section];
        if (s0.leading_space > 0 && (sp.begin == 0 || chars[sp.begin - 1].chr == '\n')) {
            x0 -= s0.leading_space;
        }
    }
    float baseline = top + metrics.ascent;
    if (job.round_to_pixels) {
        baseline = std::round(baseline * ppp) / ppp;
    }
    auto place = [&](const CharInfo& ci, float x, std::size_t index) {
        Glyph g;
        g.chr = ci.chr;
        g.pos = {x, baseline};
        g.advance_width = ci.advance;
        g.line_height = metrics.height;
        g.char_index = index;
        g.section_index = ci.section;
        if (ci.has_glyph && ci.chr != ' ' && ci.chr != '\t') {
            const TextFormat& f = job.sections[std::min<std::size_t>(ci.section, job.sections.size() - 1)].format;
            const AtlasGlyph& ag = rasterize(ci.face, ci.glyph, f.font.size * ppp, f.italics);
            g.uv = ag.uv;
            g.uv_rect_offset = ag.offset.translate(ci.offset);
        }
        row.glyphs.push_back(g);
    };
    for (std::size_t k = sp.begin; k < sp.end; ++k) {
        place(chars[k], chars[k].x - x0, k);
    }
    if (overflow) {
        float x = row.glyphs.empty() ? 0 : row.glyphs.back().pos.x + row.glyphs.back().advance_width;
        place(*overflow, x, sp.end);
        // The overflow character is ink only: it is not part of the text.
        row.glyphs.back().char_index = sp.end;
    }
    float w = row.glyphs.empty() ? 0 : row.glyphs.back().pos.x + row.glyphs.back().advance_width;
    // Trailing spaces of a wrapped row do not count toward its width.
    float visible = w;
    for (auto it = row.glyphs.rbegin(); it != row.glyphs.rend() && it->chr == ' '; ++it) {
        visible = it->pos.x;
    }
    row.rect = Rect::from_min_size({0, top}, {visible, metrics.height});
    return row;
}

// ---------------------------------------------------------------------------------------------------------------

Fonts::Fonts(FontDefinitions definitions) : impl_(std::make_unique<Impl>(std::move(definitions))) {}
Fonts::~Fonts() = default;

const FontDefinitions& Fonts::definitions() const {
    return impl_->defs;
}

namespace {
std::uint64_t hash_job(const LayoutJob& job) {
    std::uint64_t h = Id::hash_text(job.text);
    auto mix = [&h](std::uint64_t v) { h = (h ^ v) * 0x100000001b3ull + 0x9e3779b97f4a7c15ull; };
    auto fbits = [](float f) {
        std::uint32_t b;
        std::memcpy(&b, &f, 4);
        return b;
    };
    for (const auto& s : job.sections) {
        mix(s.byte_begin);
        mix(s.byte_end);
        mix(fbits(s.leading_space));
        mix(fbits(s.format.font.size));
        mix(Id::hash_text(s.format.font.family.name));
        mix(fbits(s.format.extra_letter_spacing));
        mix((std::uint64_t(s.format.color.r) << 24) | (s.format.color.g << 16) | (s.format.color.b << 8) |
            s.format.color.a);
        mix(s.format.italics);
        mix(fbits(s.format.line_height.value_or(-1)));
    }
    mix(fbits(job.wrap.max_width));
    mix(job.wrap.max_rows);
    mix(job.wrap.break_anywhere);
    mix(job.wrap.overflow_character);
    mix(fbits(job.first_row_min_height));
    mix(std::uint64_t(job.halign));
    return h;
}
}  // namespace

std::shared_ptr<const TextLayout> Fonts::layout_job(LayoutJob job) {
    std::uint64_t h = hash_job(job);
    auto& bucket = impl_->layouts[h];
    for (auto& c : bucket) {
        if (*c.layout->job == job && c.layout->pixels_per_point == impl_->ppp) {
            c.last_used = impl_->frame;
            return c.layout;
        }
    }
    auto layout = impl_->layout(std::move(job));
    bucket.push_back({layout, impl_->frame});
    ++impl_->layout_count;
    return layout;
}

std::shared_ptr<const TextLayout> Fonts::layout(std::string text, const FontId& font, Color color, float wrap_width) {
    LayoutJob job = LayoutJob::single_section(std::move(text), TextFormat::simple(font, color));
    job.wrap.max_width = wrap_width;
    return layout_job(std::move(job));
}

std::shared_ptr<const TextLayout> Fonts::layout_no_wrap(std::string text, const FontId& font, Color color) {
    return layout(std::move(text), font, color, std::numeric_limits<float>::infinity());
}

float Fonts::row_height(const FontId& font) {
    float h = impl_->row_height(font);
    return h;
}

float Fonts::glyph_width(const FontId& font, char32_t c) {
    std::string s = base::utf8_of(c);
    auto l = layout_no_wrap(s, font, Color::white());
    return l->rows.empty() || l->rows[0].glyphs.empty() ? 0 : l->rows[0].glyphs[0].advance_width;
}

bool Fonts::has_glyph(const FontId& font, char32_t c) {
    const auto& fam = impl_->family(font.family);
    for (auto f : fam) {
        if (impl_->face_has(f, c)) {
            return true;
        }
    }
    return impl_->system_face_for(c).has_value();
}

void Fonts::set_pixels_per_point(float ppp) {
    if (ppp == impl_->ppp || !(ppp > 0)) {
        return;
    }
    impl_->ppp = ppp;
    impl_->layouts.clear();
    impl_->paragraphs.clear();
    impl_->layout_count = 0;
}

float Fonts::pixels_per_point() const {
    return impl_->ppp;
}

void Fonts::end_frame(TexturesDelta& delta) {
    Impl& m = *impl_;
    if (m.atlas_full_upload) {
        delta.set.emplace_back(TextureId::font_atlas(), ImageDelta{m.atlas, {}, std::nullopt});
        m.atlas_full_upload = false;
    } else if (m.dirty.is_positive()) {
        auto x0 = std::size_t(m.dirty.min.x), y0 = std::size_t(m.dirty.min.y);
        auto x1 = std::size_t(m.dirty.max.x), y1 = std::size_t(m.dirty.max.y);
        ColorImage patch(x1 - x0, y1 - y0);
        for (std::size_t y = y0; y < y1; ++y) {
            for (std::size_t x = x0; x < x1; ++x) {
                patch.at(x - x0, y - y0) = m.atlas.at(x, y);
            }
        }
        delta.set.emplace_back(TextureId::font_atlas(), ImageDelta{std::move(patch), {}, std::array{x0, y0}});
    }
    m.dirty = Rect::nothing();
    // Forget layouts and shaped runs that went unused for a while.
    ++m.frame;
    if (m.layout_count > kLayoutCacheLimit || m.frame % 32 == 0) {
        for (auto it = m.layouts.begin(); it != m.layouts.end();) {
            std::erase_if(it->second, [&](const Impl::CachedLayout& c) { return c.last_used + 2 < m.frame; });
            if (it->second.empty()) {
                it = m.layouts.erase(it);
            } else {
                ++it;
            }
        }
        m.layout_count = 0;
        for (auto& [_, v] : m.layouts) {
            m.layout_count += v.size();
        }
    }
    if (m.frame % 32 == 0) {
        for (auto it = m.paragraphs.begin(); it != m.paragraphs.end();) {
            std::erase_if(it->second, [&](const Impl::CachedParagraph& c) { return c.last_used + 2 < m.frame; });
            if (it->second.empty()) {
                it = m.paragraphs.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (m.shapes.size() > kShapeCacheLimit) {
        std::erase_if(m.shapes, [&](const auto& kv) { return kv.second.last_used + 2 < m.frame; });
    }
}

std::array<std::size_t, 2> Fonts::atlas_size() const {
    return impl_->atlas.size;
}

}  // namespace gui
