/*
 * Builds moved or transformed copies of paint geometry, leaving the input untouched. Both public
 * functions go through one visitor, which maps positions with the point function it is given and
 * scales sizes by two separate factors. A translation keeps the kind of geometry, while a general
 * transform may return a different one, so callers cannot count on the variant index staying the
 * same.
 */
#include "stavel/layout/scene/paint.h"

#include "base/overloaded.h"

namespace stavel_layout::scene {
namespace {

// `transform` is read only when `translating` is false, and then `map` must apply that same
// transform, or transformed glyphs would part from the rest.
template <class Map>
PaintGeometry map_points(const PaintGeometry& geometry, Map map, double scale_x, double scale_y, bool translating,
                         const ShapeTransform& transform) {
    return std::visit(base::overloaded{
                          [&](const TransformedGlyph& g) -> PaintGeometry {
                              // Only the offset moves; the glyph's own scale, slant or rotation
                              // stays as it was.
                              if (translating) {
                                  ShapeTransform t = g.transform;
                                  const Point moved = map(Point{t.tx, t.ty});
                                  t.tx = moved.x;
                                  t.ty = moved.y;
                                  return TransformedGlyph{t, g.name};
                              }
                              // The composed transform already carries the scaling, so the two
                              // factors are not applied here.
                              return TransformedGlyph{transform.after(g.transform), g.name};
                          },
                          [&](const Glyph& g) -> PaintGeometry {
                              if (translating) {
                                  return Glyph{map(g.origin), g.size, g.name};
                              }
                              // A plain glyph has one size, so unequal factors need the two-scale
                              // form: size 3 under factors 2 and 2 stays a Glyph of size 6, but
                              // under 2 and 1 becomes a ScaledGlyph of 6 by 3.
                              if (scale_x == scale_y) {
                                  return Glyph{map(g.origin), g.size * scale_y, g.name};
                              }
                              return ScaledGlyph{map(g.origin), scale_x * g.size, scale_y * g.size, g.name};
                          },
                          [&](const ScaledGlyph& g) -> PaintGeometry {
                              return ScaledGlyph{map(g.origin), g.scale_x * scale_x, g.scale_y * scale_y, g.name};
                          },
                          [&](const Bounds& b) -> PaintGeometry {
                              if (translating) {
                                  const Point lo = map(Point{b.min_x, b.min_y});
                                  const Point hi = map(Point{b.max_x, b.max_y});
                                  return Bounds{lo.x, lo.y, hi.x, hi.y};
                              }
                              // A rotated or slanted box no longer fits min and max values, so it
                              // becomes a polygon. The corners are listed in order around the box,
                              // which keeps its outline from crossing itself.
                              return shape::share<Point>({map(Point{b.min_x, b.min_y}), map(Point{b.max_x, b.min_y}),
                                                          map(Point{b.max_x, b.max_y}), map(Point{b.min_x, b.max_y})});
                          },
                          [&](const SharedList<Point>& points) -> PaintGeometry {
                              std::vector<Point> out;
                              // A null list counts as empty.
                              if (points) {
                                  out.reserve(points->size());
                                  for (const Point& p : *points) {
                                      out.push_back(map(p));
                                  }
                              }
                              return shape::share(std::move(out));
                          },
                          [&](const LineSegment& l) -> PaintGeometry {
                              // Thickness follows the vertical factor alone, whatever the line's
                              // direction.
                              return LineSegment{map(l.from), map(l.to), l.thickness * scale_y};
                          },
                          [&](const CubicRibbon& r) -> PaintGeometry {
                              CubicRibbon out;
                              for (std::size_t i = 0; i < r.points.size(); ++i) {
                                  out.points[i] = map(r.points[i]);
                              }
                              return out;
                          },
                          [&](const TextRun& t) -> PaintGeometry {
                              // Each glyph origin is mapped on its own. Advances take the
                              // horizontal factor and the run's size the vertical one: under
                              // factors 2 and 3, an advance of 4 becomes 8 and a size of 10
                              // becomes 30.
                              std::vector<PositionedTextGlyph> glyphs;
                              if (t.glyphs) {
                                  glyphs.reserve(t.glyphs->size());
                                  for (const PositionedTextGlyph& g : *t.glyphs) {
                                      glyphs.push_back({map(g.origin), g.advance * scale_x, g.glyph_id});
                                  }
                              }
                              return TextRun{t.size * scale_y, shape::share(std::move(glyphs)), t.look};
                          },
                      },
                      geometry);
}

}  // namespace

PaintGeometry translated_geometry(const PaintGeometry& geometry, double dx, double dy) {
    return map_points(
        geometry,
        [&](Point p) {
            return Point{p.x + dx, p.y + dy};
        },
        1.0, 1.0, true, ShapeTransform::identity());
}

// The factors are used as given, not derived from `transform`, so the caller must pass ones that
// agree with it; otherwise sizes and positions would scale differently.
PaintGeometry transformed_geometry(const PaintGeometry& geometry, const ShapeTransform& transform, double scale_x,
                                   double scale_y) {
    return map_points(
        geometry, [&](Point p) { return transform.apply(p); }, scale_x, scale_y, false, transform);
}

}  // namespace stavel_layout::scene
