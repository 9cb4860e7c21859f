// Faces come from the caller's bytes (and, for characters none of them has, from the system's fonts through
// Fontconfig). Text is shaped run by run with HarfBuzz; glyph bitmaps are rasterised by FreeType at the
// window's pixel scale and packed into one atlas texture that grows in height as it fills.
#include "gui/text/fonts.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

#include "base/invariant.h"
#include "gui/id.h"
#include "gui/text/fonts_impl.h"

namespace gui {

// Turns font bytes into faces, runs of text into measured glyphs and glyphs into atlas texels, and
// caches the result of each stage. A FontDefinitions is moved into Fonts::Impl, whose constructor
// loads the faces and resolves each family to a list of indices into `faces`. Requests for a
// layout end in layout_job, which answers from its cache or passes the job to Impl::layout. The
// caches for layouts, paragraphs and shaped runs stamp their entries with the shared `frame`
// counter. end_frame reports the changed atlas texels, advances that counter and drops stale
// entries, so a reference from shape_run must not be kept across it.
void FontDefinitions::add_font(std::string key, std::span<const std::uint8_t> bytes, int index) {
    fonts[std::move(key)] = {std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end()), index};
}
// Takes over the caller's vector without copying the font data, unlike the span overload, which
// copies it.
void FontDefinitions::add_font(std::string key, std::vector<std::uint8_t> bytes, int index) {
    fonts[std::move(key)] = {std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)), index};
}
// The key is not checked here: the constructor of Impl skips keys that have no loaded face, so
// fonts and families may be filled in either order.
void FontDefinitions::push_to_family(const std::string& family, const std::string& key) {
    families[family].push_back(key);
}

// ---------------------------------------------------------------------------------------------------------------
// The font store: faces, fallback, shaping and the glyph atlas.

Fonts::Impl::Impl(FontDefinitions d) : defs(std::move(d)) {
    base::invariant(FT_Init_FreeType(&ft) == 0, "FreeType initialises");
    // Two white texels at the origin: plain triangles sample them.
    for (std::size_t y = 0; y < 2; ++y) {
        for (std::size_t x = 0; x < 2; ++x) {
            atlas.at(x, y) = Color::white();
        }
    }
    // Glyphs start to the right of the white texels, on the same shelf. The height of 2 keeps the
    // next shelf below them even if nothing else lands on this one.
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
    // Keys become face indices in their listed order, which is the order face_for tries them. A
    // key whose font is missing or failed to load is left out, so a family's list can end up
    // empty.
    for (auto& [family, keys] : defs.families) {
        auto& list = family_faces[family];
        for (auto& k : keys) {
            if (auto it = face_by_key.find(k); it != face_by_key.end()) {
                list.push_back(it->second);
            }
        }
    }
}

// The HarfBuzz fonts and FreeType faces read straight from each Face's `bytes`, which are released
// only when `faces` is destroyed after this body. Faces must be closed before the library that
// owns them.
Fonts::Impl::~Impl() {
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

// Opens a face and appends it to `faces`, answering its index, or nothing if the bytes are
// missing, unreadable as a font or not scalable. Indices stay valid as `faces` grows, whereas a
// reference to a Face may not survive a later load.
std::optional<std::size_t> Fonts::Impl::load_face(const std::string& key,
                                                  std::shared_ptr<const std::vector<std::uint8_t>> bytes, int index) {
    if (!bytes || bytes->empty()) {
        return std::nullopt;
    }
    Face f;
    f.key = key;
    f.bytes = std::move(bytes);
    // FreeType does not copy the memory it is given, so the Face must hold on to `bytes` for as
    // long as `ft` is open.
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
    // The gap is what the line height has beyond ascent and descent. With 1000 units per em,
    // ascender 900, descender -200 and height 1200, it is 1.2 - 1.1 = 0.1 em. A height smaller
    // than the two together gives 0.
    f.line_gap = std::max(0.0f, float(f.ft->height) / f.units_per_em - (f.ascender - f.descender));
    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(f.bytes->data()), unsigned(f.bytes->size()),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, unsigned(index));
    f.hb = hb_font_create(face);
    // The font keeps its own reference to the face, and the face to the blob, so only the local
    // references are dropped here.
    hb_face_destroy(face);
    hb_blob_destroy(blob);
    // With the scale set to the units per em, HarfBuzz answers in font units, which shape_run
    // divides back to em. One shaped result thus serves every text size.
    hb_font_set_scale(f.hb, int(f.units_per_em), int(f.units_per_em));
    faces.push_back(std::move(f));
    face_by_key[key] = faces.size() - 1;
    return faces.size() - 1;
}

// An unknown or empty family falls back to "proportional". The answer is an empty list only if
// that has no faces either, so callers must allow for one.
const std::vector<std::size_t>& Fonts::Impl::family(const FontFamily& fam) {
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

bool Fonts::Impl::face_has(std::size_t face, char32_t c) {
    return FT_Get_Char_Index(faces[face].ft, c) != 0;
}

// Asks Fontconfig for a scalable font with the character and loads it as a further face. The
// outcome is remembered per character, failures included, so a character without a font does not
// repeat the costly search.
std::optional<std::size_t> Fonts::Impl::system_face_for(char32_t c) {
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
            // Fontconfig answers with the closest font even when it lacks the character, so the
            // match's own character set has to be checked.
            if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
                FcPatternGetCharSet(match, FC_CHARSET, 0, &mcs) == FcResultMatch && FcCharSetHasChar(mcs, c)) {
                FcPatternGetInteger(match, FC_INDEX, 0, &index);
                // `file` points into `match`, so the path is copied before the pattern is
                // destroyed.
                std::string path = reinterpret_cast<const char*>(file);
                std::string key = "system:" + path + "#" + std::to_string(index);
                // Characters that resolve to the same file and index share one face instead of
                // loading the file again.
                if (auto it = face_by_key.find(key); it != face_by_key.end()) {
                    found = it->second;
                } else {
                    std::ifstream in(path, std::ios::binary);
                    std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), {});
                    found = load_face(key, std::make_shared<const std::vector<std::uint8_t>>(std::move(data)), index);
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

std::optional<std::size_t> Fonts::Impl::face_for(const std::vector<std::size_t>& fam, char32_t c) {
    for (auto f : fam) {
        if (face_has(f, c)) {
            return f;
        }
    }
    // Control characters and the line separator U+2028 are not worth a system search; they go
    // straight to the family's first face.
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

// Shapes a run in one face, or returns the cached glyphs. The reference survives later insertions,
// since an unordered_map does not move its elements, but not the removal of the entry in
// end_frame.
const std::vector<ShapedGlyph>& Fonts::Impl::shape_run(std::size_t face, std::string_view text) {
    std::string key;
    key.reserve(text.size() + 8);
    // The key is the raw bytes of the face index followed by the text. The index has a fixed
    // length, so two different pairs cannot give the same key.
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

// Packs glyphs left to right on shelves, with a free texel to the right of and below each. At
// shelf_x 1000 a glyph 30 wide needs 1031 of 1024 texels, so a new shelf starts one texel below
// the tallest glyph of the old one. Nothing is returned if the glyph is too wide or the height
// limit is reached.
std::optional<std::array<std::size_t, 2>> Fonts::Impl::allocate(std::size_t w, std::size_t h) {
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
        // Only the height changes, so the old pixels can be copied as one block and glyphs keep
        // their texel positions. Cached `uv` rectangles stay valid because they are in texels, not
        // fractions of the height.
        std::copy(atlas.pixels.begin(), atlas.pixels.end(), grown.pixels.begin());
        atlas = std::move(grown);
        atlas_full_upload = true;
    }
    std::array<std::size_t, 2> at{shelf_x, shelf_y};
    shelf_x += w + 1;
    shelf_h = std::max(shelf_h, h);
    return at;
}

// Renders a glyph into the atlas once per face, size and slant. One without a bitmap, such as a
// space, or one that fails to load or finds no room, is stored with default rectangles and not
// tried again.
const AtlasGlyph& Fonts::Impl::rasterize(std::size_t face, std::uint32_t glyph, float size_px, bool italics) {
    GlyphKey key{face, glyph, std::uint32_t(std::lround(size_px * 64)), italics};
    if (auto it = glyphs.find(key); it != glyphs.end()) {
        return it->second;
    }
    AtlasGlyph out;
    FT_Face ft = faces[face].ft;
    // Sizes are in 1/64 units, and at 72 dpi a point equals a pixel, so 13.5 px is passed as 864.
    FT_Set_Char_Size(ft, 0, FT_F26Dot6(key.size_64), 72, 72);
    // In 16.16 fixed point 0x3800 is 0.21875, so a spot 16 px above the baseline moves 3.5 px to
    // the right.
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
                        // The exponent below 1 raises middle values and leaves the ends alone:
                        // coverage 128 becomes 142, while 0 and 255 stay as they are.
                        auto a = std::uint8_t(std::lround(std::pow(c, 0.85f) * 255.0f));
                        atlas.at((*at)[0] + x, (*at)[1] + y) = Color::white_alpha(a);
                    }
                }
                out.uv = Rect::from_min_size({float((*at)[0]), float((*at)[1])}, {float(bm.width), float(bm.rows)});
                dirty = dirty.union_with(out.uv);
                float left = float(ft->glyph->bitmap_left) / ppp;
                // FreeType measures bitmap_top upwards from the baseline, while offsets here grow
                // downwards. A top of 20 px at 2 pixels per point becomes -10 points.
                float top = -float(ft->glyph->bitmap_top) / ppp;
                out.offset = Rect::from_min_size({left, top}, {float(bm.width) / ppp, float(bm.rows) / ppp});
            }
        }
    }
    // The transform stays set on the shared face, so it is reset before anything else loads a
    // glyph from it.
    FT_Set_Transform(ft, nullptr, nullptr);
    return glyphs.emplace(key, out).first->second;
}

// Uses the first face of the family only, so characters drawn from fallback faces do not alter it.
// Without a face, 1.2 times the size stands in.
float Fonts::Impl::row_height(const FontId& font) {
    const auto& fam = family(font.family);
    if (fam.empty()) {
        return font.size * 1.2f;
    }
    const Face& f = faces[fam.front()];
    return (f.ascender - f.descender + f.line_gap) * font.size;
}

// ---------------------------------------------------------------------------------------------------------------

Fonts::Fonts(FontDefinitions definitions) : impl_(std::make_unique<Impl>(std::move(definitions))) {}
Fonts::~Fonts() = default;

const FontDefinitions& Fonts::definitions() const {
    return impl_->defs;
}

namespace fonts_detail {
// Mixes the fields in order, so swapping two sections changes the hash. It only selects a bucket:
// layout_job still compares whole jobs, so a collision costs time but cannot return the wrong
// layout.
std::uint64_t hash_job(const LayoutJob& job) {
    std::uint64_t h = Id::hash_text(job.text);
    auto mix = [&h](std::uint64_t v) { h = (h ^ v) * 0x100000001b3ull + 0x9e3779b97f4a7c15ull; };
    // Floats are mixed by their bits, because converting them to an integer would make sizes 13.0
    // and 13.5 hash alike.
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
}  // namespace fonts_detail

std::shared_ptr<const TextLayout> Fonts::layout_job(LayoutJob job) {
    std::uint64_t h = hash_job(job);
    auto& bucket = impl_->layouts[h];
    for (auto& c : bucket) {
        // The scale is compared as well as the job, since a layout is made for one number of
        // pixels per point.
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

// Lays the character out as a text of its own, so repeated calls are served by the layout cache.
// The fixed colour keeps them on one entry; a character that yields no glyph has width 0.
float Fonts::glyph_width(const FontId& font, char32_t c) {
    std::string s = base::utf8_of(c);
    auto l = layout_no_wrap(s, font, Color::white());
    return l->rows.empty() || l->rows[0].glyphs.empty() ? 0 : l->rows[0].glyphs[0].advance_width;
}

// Unlike face_for, this does not settle for the first face when no font has the character. It may
// load a system font as a side effect.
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
    // Written as a negation so that NaN is refused along with zero and negative scales. An
    // unchanged scale keeps the caches.
    if (ppp == impl_->ppp || !(ppp > 0)) {
        return;
    }
    impl_->ppp = ppp;
    // Layouts and paragraphs depend on the scale and are dropped. Shaped runs are measured in em
    // and can stay.
    impl_->layouts.clear();
    impl_->paragraphs.clear();
    impl_->layout_count = 0;
}

float Fonts::pixels_per_point() const {
    return impl_->ppp;
}

void Fonts::end_frame(TexturesDelta& delta) {
    Impl& m = *impl_;
    // A new or grown atlas is sent whole, which covers any dirty area too. Otherwise only the
    // rectangle around the new glyphs goes out: dirty from (4, 0) to (30, 12) gives a 26 by 12
    // patch placed at (4, 0).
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
    // Sweeps run every 32 frames, or at once when the count is over the limit. An entry last used
    // in frame 10 can go once the counter reaches 13, after two idle frames. The limit is soft, as
    // recently used layouts stay even above it.
    if (m.layout_count > kLayoutCacheLimit || m.frame % 32 == 0) {
        for (auto it = m.layouts.begin(); it != m.layouts.end();) {
            std::erase_if(it->second, [&](const Impl::CachedLayout& c) { return c.last_used + 2 < m.frame; });
            if (it->second.empty()) {
                it = m.layouts.erase(it);
            } else {
                ++it;
            }
        }
        // Counted afresh from the buckets, because the sweep does not track how many entries it
        // removed.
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

// The width is fixed, but the height doubles whenever allocate runs out of room, so a size read
// earlier in a frame can be out of date.
std::array<std::size_t, 2> Fonts::atlas_size() const {
    return impl_->atlas.size;
}

}  // namespace gui
