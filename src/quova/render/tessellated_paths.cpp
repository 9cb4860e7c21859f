/*
 * Turns a display list of filled paths into one coloured triangle mesh with the GLU tessellator.
 * For each path, flatten turns the commands into contours of points, which are fed to the
 * tessellator as a single polygon. Its callbacks share a FillState: they gather vertices in threes
 * and pass them to a BoundedFillBuilder, which appends to the mesh's lists and charges them to one
 * byte limit for the page. Callbacks cannot return a failure, so they record it and the caller
 * checks once the polygon has ended; a failure in one path fails the whole page.
 */
#include "quova/render/tessellated_paths.h"

#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <variant>

#include "base/overloaded.h"

namespace quova_render {
namespace {

namespace ex = stavel_paint::exports;

// Half the smallest positive float: a size of exactly this rounds to zero when narrowed, while
// anything above it stays positive.
constexpr double kSmallestSize = 0x1p-150;
constexpr int kMaxCurveSegments = 256;

/// Collects one path's triangles into the page's lists, refusing what passes the byte limit. An aborted path is
/// truncated back to where it began.
class BoundedFillBuilder {
  public:
    BoundedFillBuilder(std::vector<ScoreVertex>& vertices, std::vector<std::uint32_t>& indices,
                       std::array<float, 4> color, std::uint64_t limit)
        : vertices_(vertices), indices_(indices), color_(color), limit_(limit) {}

    // The lists already hold the earlier paths, so these marks are what relative numbers count
    // from and what abort cuts back to. Must run before the first vertex.
    void begin() {
        first_vertex_ = vertices_.size();
        first_index_ = indices_.size();
    }
    /// The vertex's number relative to the path's first, or none when refused.
    std::optional<std::uint32_t> add_vertex(float x, float y) {
        const auto relative = vertices_.size() - first_vertex_;
        // The size tested is the page's total with this vertex included, so earlier paths use up
        // the same limit.
        if (!fits(vertices_.size() + 1, indices_.size()) || relative > std::numeric_limits<std::uint32_t>::max()) {
            overflowed_ = true;
            return std::nullopt;
        }
        vertices_.push_back(ScoreVertex{{x, y}, color_});
        return static_cast<std::uint32_t>(relative);
    }
    void add_triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        constexpr auto kMax = std::uint64_t{std::numeric_limits<std::uint32_t>::max()};
        const std::uint64_t base = first_vertex_;
        // Stored indices count from the page's first vertex: in a path that begins at vertex 100,
        // relative number 2 is stored as 102. The sum is made in 64 bits so that leaving the
        // 32-bit range is noticed instead of wrapping.
        if (!fits(vertices_.size(), indices_.size() + 3) || base + a > kMax || base + b > kMax || base + c > kMax) {
            overflowed_ = true;
            return;
        }
        indices_.push_back(static_cast<std::uint32_t>(base + a));
        indices_.push_back(static_cast<std::uint32_t>(base + b));
        indices_.push_back(static_cast<std::uint32_t>(base + c));
    }
    void abort() {
        vertices_.resize(first_vertex_);
        indices_.resize(first_index_);
    }
    [[nodiscard]] bool overflowed() const { return overflowed_; }

  private:
    [[nodiscard]] bool fits(std::uint64_t vertices, std::uint64_t indices) const {
        constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
        // Dividing first keeps the products below from wrapping. A lone triangle is charged 3 * 32
        // + 3 * 4 = 108 bytes.
        if (vertices > kMax / kMeshBytesPerVertex || indices > kMax / kMeshBytesPerIndex) {
            return false;
        }
        const auto a = vertices * kMeshBytesPerVertex;
        const auto b = indices * kMeshBytesPerIndex;
        return a <= kMax - b && a + b <= limit_;
    }

    std::vector<ScoreVertex>& vertices_;
    std::vector<std::uint32_t>& indices_;
    std::array<float, 4> color_;
    std::uint64_t limit_;
    std::size_t first_vertex_ = 0;
    std::size_t first_index_ = 0;
    bool overflowed_ = false;
};

/// One sub-path flattened to points.
using Contour = std::vector<std::array<double, 2>>;

// Callers pass the length of the control polygon, which is never shorter than the curve, so the
// count errs towards finer. Length 50 at tolerance 0.25 gives 50 / 2 = 25, root 5, doubled to 10
// segments.
int segments_for(double length, float tolerance) {
    // A curve's deviation from its chord falls with the square of the segment count.
    const double n = std::ceil(std::sqrt(std::max(length, 0.0) / (8.0 * tolerance)) * 2.0);
    // A count that is not finite becomes 1, because converting it to int would be undefined.
    return std::clamp(static_cast<int>(std::isfinite(n) ? n : 1.0), 1, kMaxCurveSegments);
}

double distance(double x0, double y0, double x1, double y1) {
    return std::hypot(x1 - x0, y1 - y0);
}

std::vector<Contour> flatten(const std::vector<ex::PathCommand>& commands, float tolerance) {
    std::vector<Contour> contours;
    Contour current;
    // The current point outlives each contour; a path that draws before any MoveTo starts from the
    // origin.
    std::array<double, 2> at{0, 0};
    auto flush = [&] {
        // Fewer than three points enclose no area, so such a contour is dropped.
        if (current.size() >= 3) {
            contours.push_back(std::move(current));
        }
        // A moved-from vector has unspecified contents; clearing makes it empty for the next
        // contour.
        current.clear();
    };
    for (const auto& command : commands) {
        std::visit(
            base::overloaded{
                [&](const ex::MoveTo& m) {
                    // A sub-path left open is kept as well and filled as though it had been
                    // closed, since a tessellator contour joins its last point to its first.
                    flush();
                    at = {float(m.x), float(m.y)};
                    current.push_back(at);
                },
                [&](const ex::LineTo& l) {
                    // Empty here means that no MoveTo came first or that a Close just ended the
                    // contour, so the new one begins at the current point.
                    if (current.empty()) {
                        current.push_back(at);
                    }
                    at = {float(l.x), float(l.y)};
                    current.push_back(at);
                },
                [&](const ex::QuadTo& q) {
                    if (current.empty()) {
                        current.push_back(at);
                    }
                    const auto [x0, y0] = at;
                    const int n =
                        segments_for(distance(x0, y0, q.x1, q.y1) + distance(q.x1, q.y1, q.x, q.y), tolerance);
                    // Starts at 1 because the starting point is already in the contour. At i = n,
                    // u is 0 and the last point lands on the curve's end.
                    for (int i = 1; i <= n; ++i) {
                        const double t = double(i) / n;
                        const double u = 1 - t;
                        current.push_back({float(u * u * x0 + 2 * u * t * q.x1 + t * t * q.x),
                                           float(u * u * y0 + 2 * u * t * q.y1 + t * t * q.y)});
                    }
                    at = {float(q.x), float(q.y)};
                },
                [&](const ex::CubicTo& c) {
                    if (current.empty()) {
                        current.push_back(at);
                    }
                    const auto [x0, y0] = at;
                    const int n = segments_for(distance(x0, y0, c.x1, c.y1) + distance(c.x1, c.y1, c.x2, c.y2) +
                                                   distance(c.x2, c.y2, c.x, c.y),
                                               tolerance);
                    for (int i = 1; i <= n; ++i) {
                        const double t = double(i) / n;
                        const double u = 1 - t;
                        current.push_back(
                            {float(u * u * u * x0 + 3 * u * u * t * c.x1 + 3 * u * t * t * c.x2 + t * t * t * c.x),
                             float(u * u * u * y0 + 3 * u * u * t * c.y1 + 3 * u * t * t * c.y2 + t * t * t * c.y)});
                    }
                    at = {float(c.x), float(c.y)};
                },
                [&](const ex::Close&) {
                    if (!current.empty()) {
                        // After a Close, drawing goes on from where the closed contour began. It
                        // must be read before flush empties the contour.
                        at = current.front();
                    }
                    flush();
                },
            },
            command);
    }
    flush();
    return contours;
}

/// A vertex handed to the tessellator: its place and, once added, its number in the mesh.
struct TessVertex {
    std::array<double, 3> point{};
    std::optional<std::uint32_t> number;
};

/// What the tessellator's callbacks write to while one path is filled.
struct FillState {
    BoundedFillBuilder* builder = nullptr;
    std::vector<std::uint32_t> triangle;  ///< relative vertex numbers of the triangle being assembled
    std::deque<TessVertex> created;       ///< points the tessellator made where contours cross; they must stay put
    std::optional<GLenum> error;
    // Set when a vertex does not fit; on_vertex then ignores the rest of the path.
    bool refused = false;
};

void GLAPIENTRY on_vertex(void* data, void* polygon) {
    auto& state = *static_cast<FillState*>(polygon);
    auto& vertex = *static_cast<TessVertex*>(data);
    if (state.refused) {
        return;
    }
    // The tessellator reports a corner again for each triangle that uses it. Adding it only the
    // first time lets triangles share it: a square cut in two takes 4 vertices and 6 indices.
    if (!vertex.number) {
        vertex.number = state.builder->add_vertex(float(vertex.point[0]), float(vertex.point[1]));
        if (!vertex.number) {
            state.refused = true;
            return;
        }
    }
    state.triangle.push_back(*vertex.number);
    if (state.triangle.size() == 3) {
        state.builder->add_triangle(state.triangle[0], state.triangle[1], state.triangle[2]);
        state.triangle.clear();
    }
}

void GLAPIENTRY on_begin(GLenum, void* polygon) {
    static_cast<FillState*>(polygon)->triangle.clear();
}
void GLAPIENTRY on_end(void*) {}
// Asking for edge flags makes the tessellator emit separate triangles rather than fans and strips.
void GLAPIENTRY on_edge_flag(GLboolean, void*) {}
void GLAPIENTRY on_error(GLenum code, void* polygon) {
    auto& state = *static_cast<FillState*>(polygon);
    // Keeps the first error, which is the one the caller reports.
    if (!state.error) {
        state.error = code;
    }
}

/// Where contours cross, the tessellator asks for a new vertex; it lives as long as the path's vertices do.
void GLAPIENTRY on_combine(GLdouble coords[3], void* [4], GLfloat[4], void** out, void* polygon) {
    // The blend weights go unused because a path has a single colour. The vertex gets its number
    // later, when on_vertex first meets it.
    auto& created = static_cast<FillState*>(polygon)->created;
    created.push_back(TessVertex{{coords[0], coords[1], coords[2]}, std::nullopt});
    *out = &created.back();
}

struct TessDeleter {
    void operator()(GLUtesselator* tess) const { gluDeleteTess(tess); }
};

}  // namespace

base::Result<TessellatedPaths, std::string> TessellatedPaths::from_display_list(const ex::PathDisplayList& list,
                                                                                std::uint64_t byte_limit,
                                                                                float tolerance) {
    // The tolerance is a divisor in segments_for, so zero, negative and non-finite values are
    // refused up front.
    if (!std::isfinite(tolerance) || !(tolerance > 0.0f)) {
        return base::fail("invalid tessellation tolerance " + std::to_string(tolerance));
    }
    // A null list counts as an empty one and yields a mesh without triangles, provided the view
    // box is valid.
    const auto& primitives = list.primitives ? *list.primitives : std::vector<ex::PathPrimitive>{};
    std::uint64_t commands = 0;
    // Commands are counted over all paths before any is flattened, so an oversized list is refused
    // before the costly work.
    for (const auto& primitive : primitives) {
        const std::uint64_t count = primitive.commands ? primitive.commands->size() : 0;
        if (commands > std::numeric_limits<std::uint64_t>::max() - count) {
            return base::fail(std::string("score display-list command count overflowed"));
        }
        commands += count;
    }
    if (commands > kMaxDisplayListCommands) {
        return base::fail("score display list has " + std::to_string(commands) + " commands; limit is " +
                          std::to_string(kMaxDisplayListCommands));
    }
    const auto& box = list.view_box;
    TessellatedPaths mesh;
    mesh.view_box = {float(box.x), float(box.y), float(box.width), float(box.height)};
    // Finiteness is tested after narrowing, which catches a double too large for a float. The
    // negated comparisons also refuse NaN.
    if (!std::all_of(mesh.view_box.begin(), mesh.view_box.end(), [](float v) { return std::isfinite(v); }) ||
        !(box.width > kSmallestSize) || !(box.height > kSmallestSize)) {
        return base::fail(std::string("score display list has an invalid view box"));
    }

    std::unique_ptr<GLUtesselator, TessDeleter> tess(gluNewTess());
    if (!tess) {
        return base::fail(std::string("score path tessellation failed: the tessellator could not be created"));
    }
    using Callback = void(GLAPIENTRY*)();
    gluTessCallback(tess.get(), GLU_TESS_BEGIN_DATA, reinterpret_cast<Callback>(&on_begin));
    gluTessCallback(tess.get(), GLU_TESS_VERTEX_DATA, reinterpret_cast<Callback>(&on_vertex));
    gluTessCallback(tess.get(), GLU_TESS_END_DATA, reinterpret_cast<Callback>(&on_end));
    gluTessCallback(tess.get(), GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<Callback>(&on_edge_flag));
    gluTessCallback(tess.get(), GLU_TESS_ERROR_DATA, reinterpret_cast<Callback>(&on_error));
    gluTessCallback(tess.get(), GLU_TESS_COMBINE_DATA, reinterpret_cast<Callback>(&on_combine));
    // A contour inside another running the same way has winding 2 and is filled; running the
    // opposite way it has winding 0 and leaves a hole.
    gluTessProperty(tess.get(), GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_NONZERO);
    // All points lie at z = 0, so giving the normal spares the tessellator from working out a
    // plane and fixes the orientation of the triangles.
    gluTessNormal(tess.get(), 0.0, 0.0, 1.0);

    for (const auto& primitive : primitives) {
        if (!primitive.commands) {
            continue;
        }
        const auto contours = flatten(*primitive.commands, tolerance);
        if (contours.empty()) {
            continue;
        }
        const std::array<float, 4> color{primitive.colour.red / 255.0f, primitive.colour.green / 255.0f,
                                         primitive.colour.blue / 255.0f, primitive.colour.alpha / 255.0f};
        // A new builder for each path, but over the same lists, so the triangles stay in painting
        // order.
        BoundedFillBuilder builder(mesh.vertices, mesh.indices, color, byte_limit);
        builder.begin();
        FillState state;
        state.builder = &builder;
        // The tessellator keeps pointers to these points until the polygon ends. A deque does not
        // move its elements when it grows at the back, as a vector would.
        std::deque<TessVertex> points;
        gluTessBeginPolygon(tess.get(), &state);
        for (const auto& contour : contours) {
            gluTessBeginContour(tess.get());
            for (const auto& [x, y] : contour) {
                points.push_back(TessVertex{{x, y, 0.0}, std::nullopt});
                gluTessVertex(tess.get(), points.back().point.data(), &points.back());
            }
            gluTessEndContour(tess.get());
        }
        gluTessEndPolygon(tess.get());
        if (state.error) {
            builder.abort();
            const auto* text = reinterpret_cast<const char*>(gluErrorString(*state.error));
            return base::fail(std::string("score path tessellation failed: ") + (text ? text : "unknown error"));
        }
        // A refused triangle sets only the builder's flag, not the state's, so the builder has to
        // be asked too.
        if (builder.overflowed() || state.refused) {
            builder.abort();
            return base::fail("score triangle geometry exceeds " + std::to_string(byte_limit) + " bytes");
        }
    }
    return mesh;
}

}  // namespace quova_render
