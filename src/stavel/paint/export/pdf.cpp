#include "stavel/paint/export/pdf.h"

#include <array>
#include <optional>

#include "assets/academico_otf.h"
#include "base/overloaded.h"
#include "stavel/paint/export/svg.h"

namespace stavel_paint::exports {

using stavel_layout::shape::Point;

namespace {

// Objects 1 to 6 are fixed; the graphics states, the pages and their contents follow.
constexpr std::size_t kCatalog = 1;
constexpr std::size_t kPageTree = 2;
constexpr std::size_t kFontFile = 3;
constexpr std::size_t kFontDescriptor = 4;
constexpr std::size_t kFont = 5;
constexpr std::size_t kResources = 6;
constexpr std::size_t kFixedObjects = 6;

using Bytes = std::vector<std::uint8_t>;

void append(Bytes& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}

std::string x_text(double x, double scale) {
    return number(scale * x);
}

std::string y_text(double y, double page_height, double scale) {
    return number(scale * (page_height - y));
}

std::string page_content(const PathDisplayList& list, double scale) {
    const double height = list.view_box.height;
    std::string content;
    if (!list.primitives) {
        return content;
    }
    for (const PathPrimitive& primitive : *list.primitives) {
        content += "q\n";
        if (primitive.colour.alpha != 255) {
            content += "/GS" + std::to_string(primitive.colour.alpha) + " gs\n";
        }
        content += opacity(primitive.colour.red) + " " + opacity(primitive.colour.green) + " " +
                   opacity(primitive.colour.blue) + " rg\n";
        std::optional<Point> current;
        auto point_line = [&](double x, double y, std::string_view op) {
            content += x_text(x, scale) + " " + y_text(y, height, scale) + " ";
            content += op;
            content += '\n';
        };
        if (primitive.commands) {
            for (const PathCommand& command : *primitive.commands) {
                std::visit(base::overloaded{
                               [&](const MoveTo& c) {
                                   point_line(c.x, c.y, "m");
                                   current = Point{c.x, c.y};
                               },
                               [&](const LineTo& c) {
                                   point_line(c.x, c.y, "l");
                                   current = Point{c.x, c.y};
                               },
                               [&](const QuadTo& c) {
                                   // A quadratic is written as the cubic with the same curve; it needs a start.
                                   if (!current) {
                                       return;
                                   }
                                   const Point p0 = *current;
                                   const Point q{c.x1, c.y1};
                                   const Point p{c.x, c.y};
                                   const double two_thirds = 2.0 / 3.0;
                                   write_pdf_cubic(content,
                                                   {p0.x + two_thirds * (q.x - p0.x), p0.y + two_thirds * (q.y - p0.y)},
                                                   {p.x + two_thirds * (q.x - p.x), p.y + two_thirds * (q.y - p.y)}, p,
                                                   height, scale);
                                   current = p;
                               },
                               [&](const CubicTo& c) {
                                   write_pdf_cubic(content, {c.x1, c.y1}, {c.x2, c.y2}, {c.x, c.y}, height, scale);
                                   current = Point{c.x, c.y};
                               },
                               [&](const Close&) { content += "h\n"; },
                           },
                           command);
            }
        }
        content += "f\nQ\n";
    }
    return content;
}

std::string stream_object(std::string_view dictionary_head, std::span<const std::uint8_t> data) {
    std::string body(dictionary_head);
    body += "\nstream\n";
    body.append(reinterpret_cast<const char*>(data.data()), data.size());
    body += "\nendstream";
    return body;
}

}  // namespace

void write_pdf_cubic(std::string& content, Point control1, Point control2, Point end, double page_height,
                     double scale) {
    content += x_text(control1.x, scale) + " " + y_text(control1.y, page_height, scale) + " " +
               x_text(control2.x, scale) + " " + y_text(control2.y, page_height, scale) + " " + x_text(end.x, scale) +
               " " + y_text(end.y, page_height, scale) + " c\n";
}

std::vector<std::uint8_t> display_lists_to_pdf(std::span<const PathDisplayList> lists,
                                               const PageExportOptions& options) {
    const double scale = options.points_per_staff_space;

    std::array<bool, 256> used{};
    for (const PathDisplayList& list : lists) {
        if (!list.primitives) {
            continue;
        }
        for (const PathPrimitive& primitive : *list.primitives) {
            if (primitive.colour.alpha != 255) {
                used[primitive.colour.alpha] = true;
            }
        }
    }
    std::vector<std::uint8_t> opacities;
    for (std::size_t a = 0; a < used.size(); ++a) {
        if (used[a]) {
            opacities.push_back(static_cast<std::uint8_t>(a));
        }
    }

    const std::size_t k = opacities.size();
    const std::size_t b = lists.size();
    const std::size_t first_state = kFixedObjects + 1;
    const std::size_t first_page = first_state + k;
    const std::size_t first_content = first_page + b;
    const std::size_t object_count = kFixedObjects + k + 2 * b;

    std::vector<std::string> bodies(object_count + 1);  // by object number; 0 unused
    bodies[kCatalog] = "<< /Type /Catalog /Pages 2 0 R >>";
    std::string kids;
    for (std::size_t i = 0; i < b; ++i) {
        if (i > 0) {
            kids += ' ';
        }
        kids += std::to_string(first_page + i) + " 0 R";
    }
    bodies[kPageTree] = "<< /Type /Pages /Count " + std::to_string(b) + " /Kids [" + kids + "] >>";
    const auto font_file = quova_assets::academico_otf();
    bodies[kFontFile] = stream_object("<< /Length " + std::to_string(font_file.size()) + " /Subtype /OpenType >>",
                                      std::span<const std::uint8_t>(font_file.data(), font_file.size()));
    bodies[kFontDescriptor] =
        "<< /Type /FontDescriptor /FontName /Academico /Flags 4 /FontBBox [0 -500 1000 1000] /ItalicAngle 0 "
        "/Ascent 750 /Descent -250 /CapHeight 700 /StemV 80 /FontFile3 3 0 R >>";
    bodies[kFont] =
        "<< /Type /Font /Subtype /Type1 /BaseFont /Academico /Encoding /WinAnsiEncoding /FontDescriptor 4 0 R >>";
    std::string states;
    for (std::size_t i = 0; i < k; ++i) {
        states += " /GS" + std::to_string(opacities[i]) + " " + std::to_string(first_state + i) + " 0 R";
        const std::string alpha = opacity(opacities[i]);
        std::string& body = bodies[first_state + i];
        body = "<< /Type /ExtGState /ca ";
        body += alpha;
        body += " /CA ";
        body += alpha;
        body += " >>";
    }
    bodies[kResources] = "<< /Font << /F1 5 0 R >> /ExtGState <<" + states + " >> >>";
    for (std::size_t i = 0; i < b; ++i) {
        const PathDisplayList& list = lists[i];
        const std::string content = page_content(list, scale);
        bodies[first_content + i] = stream_object(
            "<< /Length " + std::to_string(content.size()) + " >>",
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()));
        bodies[first_page + i] = "<< /Type /Page /Parent 2 0 R /Resources 6 0 R /MediaBox [0 0 " +
                                 number(list.view_box.width * scale) + " " + number(list.view_box.height * scale) +
                                 "] /Contents " + std::to_string(first_content + i) + " 0 R >>";
    }

    Bytes out;
    append(out, "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
    std::vector<std::size_t> offsets(object_count + 1, 0);
    for (std::size_t n = 1; n <= object_count; ++n) {
        offsets[n] = out.size();
        append(out, std::to_string(n) + " 0 obj\n");
        append(out, bodies[n]);
        append(out, "\nendobj\n");
    }
    const std::size_t xref = out.size();
    append(out, "xref\n0 " + std::to_string(object_count + 1) + "\n");
    append(out, "0000000000 65535 f \n");
    for (std::size_t n = 1; n <= object_count; ++n) {
        std::string offset = std::to_string(offsets[n]);
        append(out, std::string(10 - std::min<std::size_t>(10, offset.size()), '0') + offset + " 00000 n \n");
    }
    append(out, "trailer\n<< /Size " + std::to_string(object_count + 1) + " /Root 1 0 R >>\nstartxref\n" +
                    std::to_string(xref) + "\n%%EOF\n");
    return out;
}

}  // namespace stavel_paint::exports
