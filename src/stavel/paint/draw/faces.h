// The parsed music font and text font of a font context, over the platform's font parser and text shaper. Faces
// are loaded once and then only read; every query may run on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "stavel/layout/metrics/glyph_outline.h"
#include "stavel/layout/metrics/text_face.h"

namespace stavel_paint::draw {

/// A glyph outline in font units, y up, as the face draws it (move, line, quadratic, cubic, close).
struct FontOutline {
    std::vector<stavel_layout::metrics::GlyphOutlineCommand> commands;
};

/// The outline box of a glyph in font units.
struct FontBox {
    double x_min = 0.0;
    double y_min = 0.0;
    double x_max = 0.0;
    double y_max = 0.0;
};

/// A glyph as the face draws it: its commands and, when it has ink, their box.
struct FontGlyphShape {
    FontOutline outline;
    std::optional<FontBox> box;
};

/// One face of an OpenType font file (face 0), read through the font parser.
class FontFace {
  public:
    [[nodiscard]] static std::optional<FontFace> load(std::span<const std::uint8_t> bytes);
    FontFace(FontFace&&) noexcept;
    FontFace& operator=(FontFace&&) noexcept;
    ~FontFace();

    [[nodiscard]] std::uint16_t units_per_em() const;
    [[nodiscard]] std::uint32_t glyph_count() const;
    /// The glyph the character map gives the code point, if any.
    [[nodiscard]] std::optional<std::uint32_t> glyph_for(char32_t codepoint) const;
    /// The glyph's name from the 'post' table or the CFF charset.
    [[nodiscard]] std::optional<std::string> glyph_name(std::uint32_t glyph) const;
    /// The horizontal advance in font units.
    [[nodiscard]] std::optional<std::uint16_t> advance(std::uint32_t glyph) const;
    [[nodiscard]] std::optional<FontGlyphShape> glyph_shape(std::uint32_t glyph) const;
    /// The capital height in font units; present only with an OS/2 table of version 2 or later.
    [[nodiscard]] std::optional<std::int16_t> cap_height() const;

  private:
    struct State;
    explicit FontFace(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

/// One glyph of shaper output, in font units with y up.
struct ShaperGlyph {
    std::uint32_t glyph = 0;
    std::uint32_t cluster = 0;
    double x_advance = 0.0;
    double y_advance = 0.0;
    double x_offset = 0.0;
    double y_offset = 0.0;
};

struct ShaperFeature {
    std::array<char, 4> tag{};
    std::uint32_t value = 0;
    std::uint32_t start = 0;
    std::uint32_t end = 0xFFFFFFFF;
};

enum class ShaperDirection : std::uint8_t { Guess, LeftToRight, RightToLeft };

struct ShaperSettings {
    ShaperDirection direction = ShaperDirection::Guess;
    std::optional<std::string> script;    ///< ignored when it does not parse as a script tag
    std::optional<std::string> language;  ///< ignored when it does not parse as a language tag
    std::vector<ShaperFeature> features;
};

/// Typographic vertical metrics in font units.
struct VerticalMetrics {
    double ascender = 0.0;
    double descender = 0.0;
    double line_gap = 0.0;
};

/// The text shaper's face of a font; shaping may run on several threads at once.
class TextShaper {
  public:
    [[nodiscard]] static std::optional<TextShaper> load(std::span<const std::uint8_t> bytes);
    TextShaper(TextShaper&&) noexcept;
    TextShaper& operator=(TextShaper&&) noexcept;
    ~TextShaper();

    [[nodiscard]] std::uint32_t units_per_em() const;
    [[nodiscard]] bool has_glyph_for(char32_t codepoint) const;
    /// Unset properties are guessed from the text.
    [[nodiscard]] std::vector<ShaperGlyph> shape(std::string_view text, const ShaperSettings& settings) const;
    /// The glyph's outline in font units (single precision widened), or none when it has no outline.
    [[nodiscard]] std::optional<FontOutline> glyph_outline(std::uint32_t glyph) const;
    [[nodiscard]] VerticalMetrics vertical_metrics() const;

  private:
    struct State;
    explicit TextShaper(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

/// The outline with every point moved right by `slant` times its height above the baseline.
[[nodiscard]] FontOutline slanted(const FontOutline& outline, double slant);

/// The music face and the text font's regular and bold faces of a font context.
class Faces {
  public:
    [[nodiscard]] static std::optional<Faces> load(std::span<const std::uint8_t> music_bytes,
                                                   std::span<const std::uint8_t> text_bytes,
                                                   std::span<const std::uint8_t> bold_text_bytes);

    [[nodiscard]] const FontFace& music() const { return music_; }
    [[nodiscard]] const FontFace& text() const { return text_; }
    [[nodiscard]] const TextShaper& text_shaper() const { return text_shaper_; }
    /// The text font's face of that cut, and its shaper.
    [[nodiscard]] const FontFace& text(stavel_layout::metrics::TextFace face) const {
        return face == stavel_layout::metrics::TextFace::Bold ? bold_ : text_;
    }
    [[nodiscard]] const TextShaper& text_shaper(stavel_layout::metrics::TextFace face) const {
        return face == stavel_layout::metrics::TextFace::Bold ? bold_shaper_ : text_shaper_;
    }
    /// The text font's capital height in font units, always greater than zero.
    [[nodiscard]] std::int16_t text_cap_height() const { return text_cap_height_; }

    /// The advance width of the text shaped with the text face, in the unit of `size`.
    [[nodiscard]] double measure_text(std::string_view text, double size) const;

  private:
    Faces(FontFace music, FontFace text, TextShaper shaper, FontFace bold, TextShaper bold_shaper,
          std::int16_t cap_height)
        : music_(std::move(music)),
          text_(std::move(text)),
          text_shaper_(std::move(shaper)),
          bold_(std::move(bold)),
          bold_shaper_(std::move(bold_shaper)),
          text_cap_height_(cap_height) {}
    FontFace music_;
    FontFace text_;
    TextShaper text_shaper_;
    FontFace bold_;
    TextShaper bold_shaper_;
    std::int16_t text_cap_height_;
};

}  // namespace stavel_paint::draw
