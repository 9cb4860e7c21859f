// Anti-aliasing by feathering: every filled outline gets a ring one physical pixel wide that fades to
// transparent, and every stroke fades on both sides; blurred rectangles fade over their blur width instead.
#include "gui/tessellator.h"

#include <cmath>
#include <numbers>

#include "gui/text/layout.h"

namespace gui {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Working state of one tessellate_shape call. shape() picks a method by the variant's type, and
// the methods append to `out`. Each remembers the vertex count before it adds anything and builds
// its indices from there, so earlier content of the mesh stays valid. Options and mesh are held by
// reference and must outlive this object.
struct Tess {
    Rect clip;
    // Physical pixels per point. It must be positive, since feather is its reciprocal: at 2 pixels
    // per point the feather is 0.5 points.
    float ppp;
    float feather;  // points
    // Width and height of the font atlas in texels, used to normalise glyph coordinates.
    std::array<std::size_t, 2> atlas;
    const TessellationOptions& options;
    Mesh& out;

    /// Fills a convex outline (clockwise or not), fading over `fade` points outward and inward.
    void fill_convex(const std::vector<Vec2>& pts, Color color, float fade) {
        std::size_t n = pts.size();
        if (n < 3 || color.is_transparent()) {
            return;
        }
        // Without a fade, a fan around the first point is enough: 5 points give 3 triangles. The
        // fan covers the outline correctly only if it is convex.
        if (fade <= 0) {
            auto base = std::uint32_t(out.vertices.size());
            for (auto p : pts) {
                out.colored_vertex(p, color);
            }
            for (std::uint32_t i = 2; i < n; ++i) {
                out.add_triangle(base, base + i - 1, base + i);
            }
            return;
        }
        // Orientation decides which side of each edge is outside.
        float area = 0;
        // The sum is twice the signed area. The square (0,0), (1,0), (1,1), (0,1) gives 2 and the
        // same points reversed give -2; only the sign is used, to turn the edge normals outward.
        for (std::size_t i = 0; i < n; ++i) {
            Vec2 a = pts[i], b = pts[(i + 1) % n];
            area += a.x * b.y - b.x * a.y;
        }
        float side = area >= 0 ? 1.0f : -1.0f;
        auto base = std::uint32_t(out.vertices.size());
        for (std::size_t i = 0; i < n; ++i) {
            Vec2 prev = pts[(i + n - 1) % n], cur = pts[i], next = pts[(i + 1) % n];
            // Normals of the edges arriving at and leaving the point, both turned outward by
            // `side`.
            Vec2 n0 = (cur - prev).normalized().rot90() * side;
            Vec2 n1 = (next - cur).normalized().rot90() * side;
            Vec2 nm = (n0 + n1);
            float len2 = dot(nm, nm);
            // Scales the summed normals so that the offset, measured at right angles to either
            // edge, is the same along the whole outline. For a square corner (1,0) + (0,1) = (1,1)
            // has squared length 2 and stays (1,1), about 1.41 long. Opposite normals cancel to
            // nearly zero, and n0 then avoids the division.
            nm = len2 > 1e-12f ? nm / (len2 * 0.5f) * 1.0f : n0;
            // Limit the miter so sharp corners do not spike.
            if (nm.length() > 4) {
                nm = nm.normalized() * 4;
            }
            // Each point yields two vertices, solid inside at an even offset from base and
            // transparent outside at the odd one after it. The fade straddles the outline, half on
            // each side, so the shape does not look larger. The index arithmetic below relies on
            // this order.
            out.colored_vertex(cur - nm * (fade * 0.5f), color);
            out.colored_vertex(cur + nm * (fade * 0.5f), Color{});
        }
        // The solid interior is a fan over the even vertices only.
        for (std::uint32_t i = 2; i < n; ++i) {
            out.add_triangle(base, base + 2 * (i - 1), base + 2 * i);
        }
        // One quad per edge joins the solid vertices to the transparent ones; the modulo closes
        // the ring at the last point.
        for (std::uint32_t i = 0; i < n; ++i) {
            std::uint32_t j = (i + 1) % std::uint32_t(n);
            std::uint32_t ii = base + 2 * i, jj = base + 2 * j;
            out.add_triangle(ii, ii + 1, jj);
            out.add_triangle(jj, ii + 1, jj + 1);
        }
    }

    /// Strokes a polyline, closed or open, with feathered edges.
    void stroke_path(const std::vector<Vec2>& pts, bool closed, Stroke stroke) {
        // Directions come from neighbouring points, so a single point cannot be stroked.
        std::size_t n = pts.size();
        if (n < 2 || stroke.is_empty()) {
            return;
        }
        Color color = stroke.color;
        float w = stroke.width;
        // Strokes thinner than a pixel are drawn one pixel wide and fainter.
        if (w < feather) {
            // With feather 0.5, a stroke 0.25 wide is drawn 0.5 wide at half strength. Fading the
            // colour instead of narrowing the geometry keeps hairlines from breaking up between
            // pixels.
            color = color.gamma_multiply(w / feather);
            w = feather;
        }
        // Width 3 with feather 1 gives a solid half of 1 and an outer half of 2, so the fade is at
        // its midpoint at the true edge, 1.5. At width equal to the feather the solid half is 0,
        // and the stroke is just two fades meeting in the middle.
        float half_solid = std::max(0.0f, (w - feather) * 0.5f);
        float half_out = half_solid + feather;
        // Offset direction at point i. Inner points, and all points of a closed path, combine both
        // neighbouring edges; the ends of an open path have one edge and use its normal, unscaled.
        auto normal_at = [&](std::size_t i) {
            Vec2 cur = pts[i];
            bool has_prev = closed || i > 0;
            bool has_next = closed || i + 1 < n;
            Vec2 n0, n1;
            if (has_prev) {
                n0 = (cur - pts[(i + n - 1) % n]).normalized().rot90();
            }
            if (has_next) {
                n1 = (pts[(i + 1) % n] - cur).normalized().rot90();
            }
            if (!has_prev) {
                return n1;
            }
            if (!has_next) {
                return n0;
            }
            Vec2 nm = n0 + n1;
            float len2 = dot(nm, nm);
            // A path that doubles back on itself has opposite normals whose sum vanishes; the
            // arriving edge's normal replaces a division by almost zero.
            if (len2 < 1e-12f) {
                return n0;
            }
            // Same scaling as in fill_convex. On a straight run the sum has length 2 and squared
            // length 4, so the factor 0.5 brings it back to 1; the limit of 4 again stops spikes
            // at sharp bends.
            nm = nm * (2.0f / len2);
            if (nm.length() > 4) {
                nm = nm.normalized() * 4;
            }
            return nm;
        };
        auto base = std::uint32_t(out.vertices.size());
        // Four vertices per point run across the stroke: transparent, solid, solid, transparent.
        // Point i therefore owns base + 4i to base + 4i + 3, which the segments and caps below
        // count on.
        for (std::size_t i = 0; i < n; ++i) {
            Vec2 p = pts[i];
            Vec2 nm = normal_at(i);
            out.colored_vertex(p + nm * half_out, Color{});
            out.colored_vertex(p + nm * half_solid, color);
            out.colored_vertex(p - nm * half_solid, color);
            out.colored_vertex(p - nm * half_out, Color{});
        }
        // A closed path has one more segment, back to the start: 4 points give 4 segments closed
        // and 3 open.
        std::size_t segments = closed ? n : n - 1;
        for (std::size_t s = 0; s < segments; ++s) {
            auto a = base + std::uint32_t(4 * s);
            auto b = base + std::uint32_t(4 * ((s + 1) % n));
            // Three strips lie side by side along each segment: fade, solid core, fade.
            for (std::uint32_t k = 0; k < 3; ++k) {
                out.add_triangle(a + k, a + k + 1, b + k);
                out.add_triangle(b + k, a + k + 1, b + k + 1);
            }
        }
        if (!closed) {
            // Feathered caps at both ends.
            for (std::size_t end : {std::size_t(0), n - 1}) {
                // Points away from the line, from the neighbouring point through the end point.
                Vec2 dir = end == 0 ? (pts[0] - pts[1]).normalized() : (pts[n - 1] - pts[n - 2]).normalized();
                Vec2 p = pts[end];
                Vec2 nm = normal_at(end);
                auto c = std::uint32_t(out.vertices.size());
                // The cap adds only a fade one feather long beyond the end point; the solid part
                // stops at the point itself.
                out.colored_vertex(p + nm * half_solid + dir * feather, Color{});
                out.colored_vertex(p - nm * half_solid + dir * feather, Color{});
                // v + 1 and v + 2 are the solid vertices of this end point, so the cap starts at
                // full colour and joins the core without a gap.
                auto v = base + std::uint32_t(4 * end);
                out.add_triangle(v + 1, v + 2, c);
                out.add_triangle(c, v + 2, c + 1);
            }
        }
    }

    // Appends an arc including both end angles. A radius of zero gives the centre alone, which for
    // a rounded rectangle is the sharp corner itself.
    static void add_arc(std::vector<Vec2>& pts, Vec2 c, float r, float a0, float a1, float ppp) {
        if (r <= 0) {
            pts.push_back(c);
            return;
        }
        // The count follows the radius in pixels, so large or magnified corners stay smooth.
        // Radius 8 at one pixel per point gives 4.8, hence 5 segments and 6 points.
        int segments = std::clamp(int(std::ceil(r * ppp * 0.6f)), 2, 32);
        for (int i = 0; i <= segments; ++i) {
            float a = a0 + (a1 - a0) * float(i) / float(segments);
            pts.push_back(c + Vec2{std::cos(a), std::sin(a)} * r);
        }
    }

    std::vector<Vec2> rounded_rect_path(const Rect& r, CornerRadius cr) const {
        // No radius may exceed half the shorter side, or neighbouring arcs would overlap and the
        // outline would cross itself. A 10 by 30 rectangle with radius 8 uses 5.
        float limit = std::max(0.0f, std::min(r.width(), r.height()) * 0.5f);
        auto rad = [&](std::uint8_t v) { return std::min(float(v), limit); };
        float nw = rad(cr.nw), ne = rad(cr.ne), sw = rad(cr.sw), se = rad(cr.se);
        std::vector<Vec2> pts;
        // With y pointing down, the angles run from -90 to 270 degrees through the top right,
        // bottom right, bottom left and top left corners. Keeping this order makes the four arcs
        // one continuous outline.
        add_arc(pts, {r.right() - ne, r.top() + ne}, ne, -kPi / 2, 0, ppp);
        add_arc(pts, {r.right() - se, r.bottom() - se}, se, 0, kPi / 2, ppp);
        add_arc(pts, {r.left() + sw, r.bottom() - sw}, sw, kPi / 2, kPi, ppp);
        add_arc(pts, {r.left() + nw, r.top() + nw}, nw, kPi, 3 * kPi / 2, ppp);
        return pts;
    }

    // The fill is emitted before the stroke, so the stroke's triangles come later and paint over
    // the fill's soft edge.
    void rect(const shape::Rect& s) {
        Rect r = s.rect;
        if (!r.is_finite() || r.is_negative()) {
            return;
        }
        if (!s.fill.is_transparent()) {
            // A blurred fill keeps its fade even when feathering is switched off.
            if (s.blur_width > 0) {
                blurred_rect(r, s.corner_radius, s.fill, s.blur_width);
            } else {
                fill_convex(rounded_rect_path(r, s.corner_radius), s.fill, options.feathering ? feather : 0);
            }
        }
        if (!s.stroke.is_empty()) {
            float w = s.stroke.width;
            Rect sr = r;
            CornerRadius cr = s.corner_radius;
            auto adjust = [](CornerRadius c, float d) {
                // Clamped before the cast, as a negative or too large float does not convert to
                // uint8_t. The fraction is cut off: radius 6 with an inside stroke of 1 gives 5.5,
                // stored as 5.
                auto f = [d](std::uint8_t v) { return std::uint8_t(std::clamp(float(v) + d, 0.0f, 255.0f)); };
                return CornerRadius{f(c.nw), f(c.ne), f(c.sw), f(c.se)};
            };
            // stroke_path centres the stroke on its path, so the path moves by half the width, and
            // the radii change with it to keep the corners parallel. Middle needs no shift.
            if (s.stroke_kind == StrokeKind::Inside) {
                sr = r.shrink(w * 0.5f);
                cr = adjust(cr, -w * 0.5f);
            } else if (s.stroke_kind == StrokeKind::Outside) {
                sr = r.expand(w * 0.5f);
                cr = adjust(cr, w * 0.5f);
            }
            // An inside stroke wider than the rectangle leaves a negative size and is dropped:
            // width 4 on a height of 3 gives -1.
            if (sr.width() >= 0 && sr.height() >= 0) {
                stroke_path(rounded_rect_path(sr, cr), true, s.stroke);
            }
        }
    }

    /// A rectangle whose edges fade over `blur` points, centred on the outline: a solid inner rounded
    /// rectangle and a ring out to the outer one, with corresponding points on both.
    void blurred_rect(const Rect& r, CornerRadius cr, Color color, float blur) {
        float half = blur * 0.5f;
        // The inward part of the fade stops at the middle of the rectangle, so the inner one
        // collapses to a line at worst and never turns inside out. Blur 20 on a height of 10
        // insets by 5 but still reaches 10 outward.
        float inset = std::min({half, r.width() * 0.5f, r.height() * 0.5f});
        Rect inner = r.shrink(inset), outer = r.expand(half);
        // Always 9 points per corner, 36 in all, even for a zero radius. The two rings are joined
        // point by point, so their counts must match; add_arc would vary the count with the
        // radius.
        auto ring = [](const Rect& rr, float nw, float ne, float sw, float se) {
            std::vector<Vec2> pts;
            auto arc = [&](Vec2 c, float rad, float a0) {
                for (int i = 0; i <= 8; ++i) {
                    float a = a0 + (kPi / 2) * float(i) / 8;
                    pts.push_back(c + Vec2{std::cos(a), std::sin(a)} * rad);
                }
            };
            arc({rr.right() - ne, rr.top() + ne}, ne, -kPi / 2);
            arc({rr.right() - se, rr.bottom() - se}, se, 0);
            arc({rr.left() + sw, rr.bottom() - sw}, sw, kPi / 2);
            arc({rr.left() + nw, rr.top() + nw}, nw, kPi);
            return pts;
        };
        auto lim = [](float v, const Rect& rr) {
            return std::clamp(v, 0.0f, std::min(rr.width(), rr.height()) * 0.5f);
        };
        // In the order nw, ne, sw, se that ring() takes its radii.
        float base[4] = {float(cr.nw), float(cr.ne), float(cr.sw), float(cr.se)};
        // Inner radii shrink by the inset and outer ones grow by half the blur, which keeps the
        // curves concentric. Radius 6 with blur 8 gives 2 inside and 10 outside, if the rectangle
        // is large enough.
        auto in = ring(inner, lim(base[0] - inset, inner), lim(base[1] - inset, inner), lim(base[2] - inset, inner),
                       lim(base[3] - inset, inner));
        auto outp = ring(outer, lim(base[0] + half, outer), lim(base[1] + half, outer), lim(base[2] + half, outer),
                         lim(base[3] + half, outer));
        auto b = std::uint32_t(out.vertices.size());
        // The inner ring takes b to b + n - 1 and the outer ring the next n, so b + i and b + n +
        // i are partners.
        auto n = std::uint32_t(in.size());
        for (Vec2 p : in) {
            out.colored_vertex(p, color);
        }
        for (Vec2 p : outp) {
            out.colored_vertex(p, Color{});
        }
        for (std::uint32_t i = 2; i < n; ++i) {
            out.add_triangle(b, b + i - 1, b + i);
        }
        for (std::uint32_t i = 0; i < n; ++i) {
            std::uint32_t j = (i + 1) % n;
            out.add_triangle(b + i, b + n + i, b + j);
            out.add_triangle(b + j, b + n + i, b + n + j);
        }
    }

    void circle(const shape::Circle& c) {
        if (c.radius <= 0) {
            return;
        }
        // Radius 10 at one pixel per point gives 15 segments. The lower limit keeps tiny circles
        // round, the upper one bounds the cost of huge ones.
        int segments = std::clamp(int(std::ceil(c.radius * ppp * 1.5f)), 12, 128);
        std::vector<Vec2> pts;
        pts.reserve(std::size_t(segments));
        for (int i = 0; i < segments; ++i) {
            float a = 2 * kPi * float(i) / float(segments);
            pts.push_back(c.center + Vec2{std::cos(a), std::sin(a)} * c.radius);
        }
        // Both calls return early for a transparent fill or an empty stroke, so no test is needed
        // here.
        fill_convex(pts, c.fill, options.feathering ? feather : 0);
        stroke_path(pts, true, c.stroke);
    }

    void text(const shape::Text& t) {
        if (!t.layout || t.opacity <= 0) {
            return;
        }
        float c = std::cos(t.angle), s = std::sin(t.angle);
        // Maps a position inside the layout to the screen by turning it around t.pos. With y
        // pointing down, a positive angle turns clockwise.
        auto place = [&](Vec2 p) {
            if (t.angle == 0) {
                return t.pos + p;
            }
            return t.pos + Vec2{p.x * c - p.y * s, p.x * s + p.y * c};
        };
        float aw = float(atlas[0]), ah = float(atlas[1]);
        const LayoutJob& job = *t.layout->job;
        for (const Row& row : t.layout->rows) {
            // Rows outside the clip rectangle cost nothing (long texts in scroll areas).
            if (t.angle == 0 &&
                (t.pos.y + row.rect.bottom() < clip.top() || t.pos.y + row.rect.top() > clip.bottom())) {
                // Turned text skips this test because the row rectangles describe the unturned
                // layout.
                continue;
            }
            for (const Glyph& g : row.glyphs) {
                // The glyph colour is settled in rising priority: fallback, then the section's
                // colour, then the override; opacity is applied last to whichever won.
                Color color = t.fallback_color;
                const LayoutSection* sec = nullptr;
                if (!job.sections.empty()) {
                    // An index past the end is limited to the last section.
                    sec = &job.sections[std::min<std::size_t>(g.section_index, job.sections.size() - 1)];
                    if (!sec->format.color.is_transparent()) {
                        color = sec->format.color;
                    }
                }
                if (!t.override_color.is_transparent()) {
                    color = t.override_color;
                }
                if (t.opacity < 1) {
                    color = color.gamma_multiply(t.opacity);
                }
                // The background is emitted before its glyph so that the glyph paints over it. It
                // spans the full row height and the glyph's advance, so neighbouring glyphs form
                // an unbroken band.
                if (sec && !sec->format.background.is_transparent()) {
                    Rect bg = Rect::from_min_size({g.pos.x, row.rect.top()}, {g.advance_width, row.rect.height()});
                    // A texture rectangle of zero size makes all four corners sample the white
                    // texel, leaving the plain colour.
                    add_quad(bg, Rect{kWhiteUv, kWhiteUv}, sec->format.background, place);
                }
                // Glyphs without an image, which have an empty texture rectangle, still get their
                // background and lines.
                if (g.uv.width() > 0) {
                    Rect pr = g.uv_rect_offset.translate(g.pos);
                    // Puts the glyph's corner on a whole pixel so its bitmap is not smeared over
                    // two. At 2 pixels per point an origin of 10.3 becomes 20.6, rounds to 21 and
                    // lands at 10.5. A turned glyph has no edge along the pixel grid, so it is
                    // left alone.
                    if (options.round_to_pixels && t.angle == 0) {
                        Vec2 origin = t.pos + pr.min;
                        Vec2 snapped = Vec2{std::round(origin.x * ppp), std::round(origin.y * ppp)} / ppp;
                        pr = pr.translate(snapped - origin);
                    }
                    // Glyph rectangles are in texels, so they are divided by the atlas size: texel
                    // 64 of a 512 wide atlas becomes 0.125.
                    Rect uv{{g.uv.min.x / aw, g.uv.min.y / ah}, {g.uv.max.x / aw, g.uv.max.y / ah}};
                    add_quad(pr, uv, color, place);
                }
                if (sec) {
                    float baseline = g.pos.y;
                    if (!sec->format.underline.is_empty()) {
                        Stroke st = sec->format.underline;
                        st.color = st.color.is_transparent() ? color : st.color;
                        Rect line = Rect::from_min_size({g.pos.x, baseline + 1.5f}, {g.advance_width, st.width});
                        add_quad(line, Rect{kWhiteUv, kWhiteUv}, st.color, place);
                    }
                    if (!sec->format.strikethrough.is_empty()) {
                        Stroke st = sec->format.strikethrough;
                        st.color = st.color.is_transparent() ? color : st.color;
                        // y grows downward, so subtracting lifts the line above the baseline: 3.6
                        // points for size 12.
                        float y = baseline - sec->format.font.size * 0.3f;
                        Rect line = Rect::from_min_size({g.pos.x, y}, {g.advance_width, st.width});
                        add_quad(line, Rect{kWhiteUv, kWhiteUv}, st.color, place);
                    }
                }
            }
        }
    }

    // Does the same as Mesh::add_rect_with_uv, but sends each corner through `place`, so the quad
    // can be turned with its text.
    template <class F>
    void add_quad(const Rect& r, const Rect& uv, Color color, F&& place) {
        auto base = std::uint32_t(out.vertices.size());
        out.vertices.push_back({place(r.left_top()), uv.left_top(), color});
        out.vertices.push_back({place(r.right_top()), uv.right_top(), color});
        out.vertices.push_back({place(r.left_bottom()), uv.left_bottom(), color});
        out.vertices.push_back({place(r.right_bottom()), uv.right_bottom(), color});
        out.add_triangle(base, base + 1, base + 2);
        out.add_triangle(base + 2, base + 1, base + 3);
    }

    // Children of a list are emitted in order, so later ones paint over earlier ones. A Noop
    // matches no branch and adds nothing. A mesh is copied as it is, without feathering, and its
    // texture is not looked at here; the caller must have chosen a matching `out`.
    void shape(const Shape& s) {
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, shape::Rect>) {
                    rect(v);
                } else if constexpr (std::is_same_v<T, shape::Circle>) {
                    circle(v);
                } else if constexpr (std::is_same_v<T, shape::LineSegment>) {
                    stroke_path({v.a, v.b}, false, v.stroke);
                } else if constexpr (std::is_same_v<T, shape::Path>) {
                    // Only a closed path is filled; the fill of an open one is ignored.
                    if (v.closed) {
                        fill_convex(v.points, v.fill, options.feathering ? feather : 0);
                    }
                    stroke_path(v.points, v.closed, v.stroke);
                } else if constexpr (std::is_same_v<T, shape::Text>) {
                    text(v);
                } else if constexpr (std::is_same_v<T, std::shared_ptr<const Mesh>>) {
                    if (v) {
                        out.append(*v);
                    }
                } else if constexpr (std::is_same_v<T, ShapeList>) {
                    for (const auto& child : v) {
                        shape(child);
                    }
                }
            },
            s.v);
    }
};

// A list always answers the font atlas, whatever it contains, so is_single_texture has to be asked
// as well.
TextureId texture_of(const Shape& s) {
    if (auto m = std::get_if<std::shared_ptr<const Mesh>>(&s.v); m && *m) {
        return (*m)->texture;
    }
    return TextureId::font_atlas();
}

// False exactly when a list holds, at some depth, a mesh on a texture other than the font atlas. A
// list whose meshes all share one such texture is therefore split too. Anything that is not a list
// answers true.
bool is_single_texture(const Shape& s) {
    if (auto l = std::get_if<ShapeList>(&s.v)) {
        for (const auto& c : *l) {
            if (texture_of(c) != TextureId::font_atlas() || !is_single_texture(c)) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

// Appends to `out` without clearing it or setting its texture, so several shapes can share one
// mesh.
void tessellate_shape(const Shape& shape, float pixels_per_point, std::array<std::size_t, 2> atlas_size,
                      const TessellationOptions& options, Mesh& out, Rect clip) {
    Tess t{clip, pixels_per_point, 1.0f / pixels_per_point, atlas_size, options, out};
    t.shape(shape);
}

// Shapes are processed in painting order and join only the most recent mesh. Clips A, B, A give
// three meshes, since merging the two A parts would move one of them across B.
std::vector<ClippedMesh> tessellate_shapes(const std::vector<ClippedShape>& shapes, float pixels_per_point,
                                           std::array<std::size_t, 2> atlas_size, TessellationOptions options) {
    std::vector<ClippedMesh> out;
    // The reference points into `out` and is valid only until the next push_back, so it is fetched
    // anew for each shape.
    auto target = [&](const Rect& clip, TextureId tex) -> Mesh& {
        if (out.empty() || out.back().clip_rect != clip || out.back().mesh.texture != tex) {
            out.push_back({clip, Mesh{}});
            out.back().mesh.texture = tex;
        }
        return out.back().mesh;
    };
    // A std::function, because the lambda has to call itself for the children of a list.
    std::function<void(const Rect&, const Shape&)> add = [&](const Rect& clip, const Shape& s) {
        if (s.is_noop()) {
            return;
        }
        // Only a ShapeList can fail this test, so the std::get below cannot throw. Each child then
        // finds its own mesh, in the original order.
        if (!is_single_texture(s)) {
            for (const auto& c : std::get<ShapeList>(s.v)) {
                add(clip, c);
            }
            return;
        }
        Mesh& m = target(clip, texture_of(s));
        tessellate_shape(s, pixels_per_point, atlas_size, options, m, clip);
    };
    for (const auto& cs : shapes) {
        if (!cs.clip_rect.is_positive()) {
            continue;
        }
        Rect b = cs.shape.visual_bounds();
        // Negative bounds, as of an empty shape, cannot be compared with the clip, so such shapes
        // go on to add().
        if (!b.is_negative() && !b.intersects(cs.clip_rect)) {
            continue;
        }
        add(cs.clip_rect, cs.shape);
    }
    // A target is opened before it is known whether the shape emits anything; a fully transparent
    // shape can leave it without triangles.
    std::erase_if(out, [](const ClippedMesh& m) { return m.mesh.is_empty(); });
    return out;
}

}  // namespace gui
