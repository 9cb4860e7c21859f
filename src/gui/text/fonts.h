// Font families, their fallback chains and the growing glyph atlas; shaping with HarfBuzz over FreeType.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gui/texture.h"

namespace gui {

class TextLayout;
struct LayoutJob;

/// A font family by name. "proportional" and "monospace" always exist; an application adds its own.
struct FontFamily {
    std::string name = "proportional";
    static FontFamily proportional() { return {"proportional"}; }
    static FontFamily monospace() { return {"monospace"}; }
    static FontFamily named(std::string n) { return {std::move(n)}; }
    auto operator<=>(const FontFamily&) const = default;
};

/// A family at a size in points.
struct FontId {
    float size = 13;
    FontFamily family;
    static FontId proportional(float size) { return {size, FontFamily::proportional()}; }
    static FontId monospace(float size) { return {size, FontFamily::monospace()}; }
    bool operator==(const FontId&) const = default;
};

/// The font files of a context: font bytes by key, and for each family the keys to try in order.
/// The toolkit never reads font files itself; the caller hands over the bytes.
struct FontDefinitions {
    struct FontData {
        std::shared_ptr<const std::vector<std::uint8_t>> bytes;
        /// Face index inside a collection.
        int index = 0;
    };
    std::map<std::string, FontData> fonts;
    std::map<std::string, std::vector<std::string>> families;
    /// Whether a character that no listed font holds is looked up among the system's fonts.
    bool system_fallback = true;

    /// Registers bytes under `key`, replacing a font of that key.
    void add_font(std::string key, std::span<const std::uint8_t> bytes, int index = 0);
    void add_font(std::string key, std::vector<std::uint8_t> bytes, int index = 0);
    /// Appends `key` to a family's list, creating the list.
    void push_to_family(const std::string& family, const std::string& key);
};

/// The fonts of one context: faces, glyph atlas and the cache of laid-out texts. Used on the UI thread only.
class Fonts {
  public:
    explicit Fonts(FontDefinitions definitions);
    ~Fonts();
    Fonts(const Fonts&) = delete;
    Fonts& operator=(const Fonts&) = delete;

    [[nodiscard]] const FontDefinitions& definitions() const;

    /// Lays out a job, or returns the cached result of an equal job laid out recently.
    std::shared_ptr<const TextLayout> layout_job(LayoutJob job);
    /// One section in one font and colour, wrapped at `wrap_width` (infinite for none).
    std::shared_ptr<const TextLayout> layout(std::string text, const FontId& font, Color color, float wrap_width);
    std::shared_ptr<const TextLayout> layout_no_wrap(std::string text, const FontId& font, Color color);

    /// Height of one row of text in the font, line gap included.
    [[nodiscard]] float row_height(const FontId& font);
    /// Advance width of one character in the font.
    [[nodiscard]] float glyph_width(const FontId& font, char32_t c);
    /// Whether some font of the family (or the system fallback) has the character.
    [[nodiscard]] bool has_glyph(const FontId& font, char32_t c);

    /// Sets the physical pixels per point; glyphs are rasterised at that scale from then on.
    void set_pixels_per_point(float ppp);
    [[nodiscard]] float pixels_per_point() const;

    /// Ends a frame: drops cached layouts not used during it and reports the atlas changes (growth or new
    /// glyphs) for the renderer.
    void end_frame(TexturesDelta& delta);
    /// The atlas texture's size in texels.
    [[nodiscard]] std::array<std::size_t, 2> atlas_size() const;

    struct Impl;

  private:
    friend class TextLayout;
    std::unique_ptr<Impl> impl_;
};

}  // namespace gui
