/*
 * Writes a display list as SVG text, one path element per primitive in painting order. The number
 * and opacity helpers at the top are also what the PDF export formats its values with, so a change
 * to them alters both formats. The rest builds one string from front to back: root element, paths,
 * closing tag.
 */
#include "stavel/paint/export/svg.h"

#include <array>
#include <charconv>

#include "base/number_text.h"
#include "base/overloaded.h"

namespace stavel_paint::exports {

std::string number(double value) {
    return base::float_text(value);
}

std::string opacity(std::uint8_t alpha) {
    std::string text;
    append_opacity(text, alpha);
    return text;
}

void append_number(std::string& out, double value) {
    base::append_float_text(out, value);
}

void append_opacity(std::string& out, std::uint8_t alpha) {
    if (alpha == 0) {
        out += '0';
        return;
    }
    // Not printf: the text must not follow the locale's decimal separator.
    std::array<char, 32> buffer{};
    // The value is at most 1, so six decimals take eight characters and always fit the buffer.
    // Neighbouring bytes differ by about 0.0039, so each keeps a distinct text.
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), static_cast<double>(alpha) / 255.0,
                                       std::chars_format::fixed, 6);
    std::string_view text(buffer.data(), written.ptr);
    // Trimming stops at the decimal point, so the digit before it survives: 51 goes from 0.200000
    // to 0.2, and 255 from 1.000000 through "1." to 1.
    while (!text.empty() && text.back() == '0') {
        text.remove_suffix(1);
    }
    if (!text.empty() && text.back() == '.') {
        text.remove_suffix(1);
    }
    out += text;
}

namespace {

void append_hex(std::string& out, std::uint8_t byte) {
    constexpr std::string_view kDigits = "0123456789abcdef";
    // The high half comes first and both digits are always written, so 5 gives 05 and the three
    // channels make the six digits a fill colour needs.
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
}

void append_commands(std::string& out, const std::vector<PathCommand>& commands) {
    bool first = true;
    // Puts one space before every command but the first, so the path data neither starts nor ends
    // with a space.
    auto separate = [&] {
        if (!first) {
            out += ' ';
        }
        first = false;
    };
    auto xy = [&](double x, double y) {
        append_number(out, x);
        out += ' ';
        append_number(out, y);
    };
    for (const PathCommand& command : commands) {
        separate();
        std::visit(base::overloaded{
                       [&](const MoveTo& c) {
                           out += 'M';
                           xy(c.x, c.y);
                       },
                       [&](const LineTo& c) {
                           out += 'L';
                           xy(c.x, c.y);
                       },
                       [&](const QuadTo& c) {
                           out += 'Q';
                           xy(c.x1, c.y1);
                           out += ' ';
                           xy(c.x, c.y);
                       },
                       [&](const CubicTo& c) {
                           out += 'C';
                           xy(c.x1, c.y1);
                           out += ' ';
                           xy(c.x2, c.y2);
                           out += ' ';
                           xy(c.x, c.y);
                       },
                       [&](const Close&) { out += 'Z'; },
                   },
                   command);
    }
}

}  // namespace

std::string display_list_to_svg(const PathDisplayList& list, const PageExportOptions& options) {
    const ViewBox& box = list.view_box;
    const double s = options.points_per_staff_space;
    std::string out;
    if (options.xml_declaration) {
        out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    }
    // The scale goes into the width and height alone, while the view box and path coordinates stay
    // in staff spaces. A box of 200 by 100 at 4 points per space is shown 800pt by 400pt.
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(box.width * s) + "pt\" height=\"" +
           number(box.height * s) + "pt\" viewBox=\"" + number(box.x) + " " + number(box.y) + " " + number(box.width) +
           " " + number(box.height) + "\">\n";
    if (list.primitives) {
        for (const PathPrimitive& primitive : *list.primitives) {
            out += "  <path d=\"";
            // A primitive without commands still gets its element, with empty path data, which
            // draws nothing.
            if (primitive.commands) {
                append_commands(out, *primitive.commands);
            }
            // No fill-rule is written because SVG's default, nonzero, is the rule display lists
            // use. Opacity is a separate attribute, left out at 255 since it defaults to 1.
            out += "\" fill=\"#";
            append_hex(out, primitive.colour.red);
            append_hex(out, primitive.colour.green);
            append_hex(out, primitive.colour.blue);
            out += '"';
            if (primitive.colour.alpha != 255) {
                out += " fill-opacity=\"" + opacity(primitive.colour.alpha) + "\"";
            }
            out += "/>\n";
        }
    }
    out += "</svg>\n";
    return out;
}

}  // namespace stavel_paint::exports
