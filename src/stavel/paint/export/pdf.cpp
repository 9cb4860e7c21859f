/*
 * Turns display lists into the bytes of a PDF document, written front to back through a sink.
 * `open` writes the page objects and shared resources, whose references name objects not yet
 * written, so the writer needs every view box and translucent alpha beforehand. After `open` come
 * the pages' content streams in page order, then `close`, which writes the offsets recorded as
 * each object began. Content text is made by a free function that touches no writer state; the
 * in-memory export at the end drives the whole sequence.
 */
#include "stavel/paint/export/pdf.h"

#include <array>
#include <optional>

#include "assets/academico_otf.h"
#include "base/invariant.h"
#include "base/overloaded.h"
#include "stavel/paint/export/svg.h"

namespace stavel_paint::exports {

using stavel_layout::shape::Point;

namespace {

// Objects 1 to 6 are fixed (the catalog, the page tree, the font file, its descriptor, the font and the resources
// every page shares); the graphics states, the pages and their contents follow.
constexpr std::size_t kFixedObjects = 6;
// A cross-reference entry gives its object's offset in ten digits.
constexpr std::size_t kOffsetDigits = 10;

// Appends a point turned into page points with y upwards, as "X Y".
void append_point(std::string& content, Point p, double page_height, double scale) {
    // Display list y runs down from the top edge and PDF y up from the bottom, so y is taken from
    // the page height before scaling. With height 100 and scale 4, (10, 20) becomes x 40, y 320.
    append_number(content, scale * p.x);
    content += ' ';
    append_number(content, scale * (page_height - p.y));
}

void append_point_line(std::string& content, Point p, double page_height, double scale, std::string_view op) {
    append_point(content, p, page_height, scale);
    content += ' ';
    content += op;
    content += '\n';
}

}  // namespace

void write_pdf_page_content(std::string& content, const PathDisplayList& list, double scale) {
    const double height = list.view_box.height;
    content.clear();
    // The text is cleared before this test, so a page without primitives gives an empty stream and
    // not the previous page's content.
    if (!list.primitives) {
        return;
    }
    for (const PathPrimitive& primitive : *list.primitives) {
        // q and Q enclose each primitive, so its opacity and colour end with it. An opaque one can
        // therefore rely on the initial opacity of 1 and select no state.
        content += "q\n";
        if (primitive.colour.alpha != PdfOpacities::opaque) {
            // The name must match an entry in the resources that `open` writes, so the writer must
            // have been given this alpha. Alpha 128 selects /GS128.
            content += "/GS";
            content += std::to_string(primitive.colour.alpha);
            content += " gs\n";
        }
        // Colour channels share the opacity format, since rg also takes values from 0 to 1: byte
        // 51 is written as 0.2.
        append_opacity(content, primitive.colour.red);
        content += ' ';
        append_opacity(content, primitive.colour.green);
        content += ' ';
        append_opacity(content, primitive.colour.blue);
        content += " rg\n";
        std::optional<Point> current;
        if (primitive.commands) {
            for (const PathCommand& command : *primitive.commands) {
                std::visit(base::overloaded{
                               [&](const MoveTo& c) {
                                   current = Point{c.x, c.y};
                                   append_point_line(content, *current, height, scale, "m");
                               },
                               [&](const LineTo& c) {
                                   current = Point{c.x, c.y};
                                   append_point_line(content, *current, height, scale, "l");
                               },
                               [&](const QuadTo& c) {
                                   // A quadratic is written as the cubic with the same curve; it needs a start.
                                   if (!current) {
                                       // The curve is dropped and `current` stays empty, so
                                       // further quadratics are dropped too until a move, line or
                                       // cubic sets a point.
                                       return;
                                   }
                                   const Point p0 = *current;
                                   const Point q{c.x1, c.y1};
                                   const Point p{c.x, c.y};
                                   // Each cubic control lies two thirds of the way from an end
                                   // point to the quadratic's control. From (0, 0) by (3, 3) to
                                   // (6, 0), the controls are (2, 2) and (4, 2).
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
        // f fills by the non-zero winding rule, as display lists require; f* would apply the
        // even-odd rule.
        content += "f\nQ\n";
    }
}

void run_jobs_in_order(std::size_t count, const std::function<void(std::size_t)>& job,
                       const std::function<void()>& alongside) {
    alongside();
    for (std::size_t i = 0; i < count; ++i) {
        job(i);
    }
}

void write_pdf_cubic(std::string& content, Point control1, Point control2, Point end, double page_height,
                     double scale) {
    append_point(content, control1, page_height, scale);
    content += ' ';
    append_point(content, control2, page_height, scale);
    content += ' ';
    append_point_line(content, end, page_height, scale, "c");
}

PdfWriter::PdfWriter(std::vector<ViewBox> pages, const PdfOpacities& opacities, double points_per_staff_space,
                     ByteSink sink)
    : pages_(std::move(pages)), scale_(points_per_staff_space), sink_(std::move(sink)) {
    // Walking by index lists each alpha once, in ascending order, and that order fixes the object
    // numbers of the graphics states.
    for (std::size_t alpha = 0; alpha < opacities.used.size(); ++alpha) {
        if (opacities.used[alpha]) {
            opacities_.push_back(static_cast<std::uint8_t>(alpha));
        }
    }
}

void PdfWriter::emit(std::string_view bytes) {
    // Once the sink has answered false the flag stays set, so the steps above can go on emitting
    // without a check of their own.
    if (stopped_) {
        return;
    }
    stopped_ = !sink_(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    written_ += bytes.size();
}

void PdfWriter::begin_object() {
    // The offset is taken before the object's first byte, where a cross-reference entry must
    // point. Pushing it first makes the vector's size the object's number, so numbers start at 1
    // and follow the order of emission.
    offsets_.push_back(written_);
    emit(std::to_string(offsets_.size()) + " 0 obj\n");
}

void PdfWriter::emit_object(std::string_view body) {
    begin_object();
    emit(body);
    emit("\nendobj\n");
}

void PdfWriter::emit_stream_object(std::string_view dictionary, std::string_view data) {
    begin_object();
    emit(dictionary);
    emit("\nstream\n");
    emit(data);
    // The line break before endstream is not part of the data: /Length, which the caller puts in
    // the dictionary, counts `data` alone.
    emit("\nendstream\nendobj\n");
}

bool PdfWriter::open() {
    // These numbers are predictions that the order of emission below must fulfil. With two
    // opacities and three pages, the states are 7 and 8, the pages 9 to 11 and the contents 12 to
    // 14.
    const std::size_t first_state = kFixedObjects + 1;
    const std::size_t first_page = first_state + opacities_.size();
    const std::size_t first_content = first_page + pages_.size();
    emit("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
    // The references spelled out below, such as 3 0 R for the font file, hold only while the six
    // fixed objects are emitted in this order.
    emit_object("<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (std::size_t i = 0; i < pages_.size(); ++i) {
        if (i > 0) {
            kids += ' ';
        }
        kids += std::to_string(first_page + i) + " 0 R";
    }
    emit_object("<< /Type /Pages /Count " + std::to_string(pages_.size()) + " /Kids [" + kids + "] >>");
    const auto font_file = quova_assets::academico_otf();
    emit_stream_object("<< /Length " + std::to_string(font_file.size()) + " /Subtype /OpenType >>",
                       std::string_view(reinterpret_cast<const char*>(font_file.data()), font_file.size()));
    emit_object(
        "<< /Type /FontDescriptor /FontName /Academico /Flags 4 /FontBBox [0 -500 1000 1000] /ItalicAngle 0 "
        "/Ascent 750 /Descent -250 /CapHeight 700 /StemV 80 /FontFile3 3 0 R >>");
    emit_object(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Academico /Encoding /WinAnsiEncoding /FontDescriptor 4 0 R >>");
    std::string states;
    for (std::size_t i = 0; i < opacities_.size(); ++i) {
        states += " /GS" + std::to_string(opacities_[i]) + " " + std::to_string(first_state + i) + " 0 R";
    }
    emit_object("<< /Font << /F1 5 0 R >> /ExtGState <<" + states + " >> >>");
    for (const std::uint8_t alpha : opacities_) {
        const std::string level = opacity(alpha);
        std::string state = "<< /Type /ExtGState /ca ";
        state += level;
        state += " /CA ";
        state += level;
        state += " >>";
        emit_object(state);
    }
    for (std::size_t i = 0; i < pages_.size(); ++i) {
        emit_object("<< /Type /Page /Parent 2 0 R /Resources 6 0 R /MediaBox [0 0 " + number(pages_[i].width * scale_) +
                    " " + number(pages_[i].height * scale_) + "] /Contents " + std::to_string(first_content + i) +
                    " 0 R >>");
    }
    return !stopped_;
}

bool PdfWriter::write_page(const PathDisplayList& list) {
    write_pdf_page_content(content_, list, scale_);
    return write_page_content(list.view_box, content_);
}

bool PdfWriter::write_page_content(const ViewBox& view_box, std::string_view content) {
    // Page objects already refer to their contents by number and carry the announced sizes, so
    // content out of order would appear on another page. The boxes are compared exactly, so pass
    // the announced value, not a recomputed one.
    base::invariant(next_page_ < pages_.size() && view_box == pages_[next_page_],
                    "a PDF page is written in order with the view box it was announced with");
    ++next_page_;
    emit_stream_object("<< /Length " + std::to_string(content.size()) + " >>", content);
    return !stopped_;
}

bool PdfWriter::close() {
    base::invariant(next_page_ == pages_.size(), "a PDF document is closed once all its pages are written");
    // Taken before the table is emitted, because startxref must give the offset where the table
    // begins.
    const std::size_t xref = written_;
    const std::size_t entries = offsets_.size() + 1;  // object 0 heads the free list
    std::string table = "xref\n0 " + std::to_string(entries) + "\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets_) {
        const std::string digits = std::to_string(offset);
        // Each entry must be exactly 20 bytes, line break included, so that readers can seek to it
        // by number; offset 15 is padded to 0000000015. The min keeps the unsigned subtraction
        // from wrapping on longer offsets.
        table += std::string(kOffsetDigits - std::min(kOffsetDigits, digits.size()), '0') + digits + " 00000 n \n";
    }
    table += "trailer\n<< /Size " + std::to_string(entries) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) +
             "\n%%EOF\n";
    emit(table);
    return !stopped_;
}

std::vector<std::uint8_t> display_lists_to_pdf(std::span<const PathDisplayList> lists,
                                               const PageExportOptions& options) {
    // The lists are walked once beforehand because `open` writes the graphics states and page
    // sizes ahead of any content.
    PdfOpacities opacities;
    std::vector<ViewBox> pages;
    for (const PathDisplayList& list : lists) {
        pages.push_back(list.view_box);
        if (list.primitives) {
            for (const PathPrimitive& primitive : *list.primitives) {
                opacities.add(primitive.colour);
            }
        }
    }
    std::vector<std::uint8_t> out;
    PdfWriter writer(std::move(pages), opacities, options.points_per_staff_space,
                     [&](std::span<const std::uint8_t> bytes) {
                         out.insert(out.end(), bytes.begin(), bytes.end());
                         return true;
                     });
    bool going = writer.open();
    for (const PathDisplayList& list : lists) {
        // The call stands left of `going` so that it is made for every list; skipping one would
        // leave `next_page_` short and fail the check in `close`.
        going = writer.write_page(list) && going;
    }
    going = writer.close() && going;
    base::invariant(going, "a PDF written to memory is never stopped");
    return out;
}

}  // namespace stavel_paint::exports
