/*
 * Builds indented XML text in one growing string. `start` and `end` move the depth that sets the
 * indentation, two spaces a level, and callers must pair them, since names are not checked.
 * Attribute values and element text pass through `append_escaped_xml`; element and attribute names
 * are copied unchanged.
 */
#include "orvik/musicxml/write/xml_writer.h"

#include "base/utf8.h"

namespace orvik_core::musicxml {

namespace {

/// XML 1.0 characters: tab, line feed, carriage return, U+0020 to U+D7FF, U+E000 to U+FFFD and the planes above.
constexpr bool allowed_in_xml(char32_t c) {
    if (c < 0x20) {
        return c == 0x09 || c == 0x0A || c == 0x0D;
    }
    return c != 0xFFFE && c != 0xFFFF;
}

// An empty result means the character needs no escape; the run scan in `append_escaped_xml` relies
// on that.
std::string_view entity(char c) {
    switch (c) {
        case '&':
            return "&amp;";
        case '<':
            return "&lt;";
        case '>':
            return "&gt;";
        case '"':
            return "&quot;";
        case '\'':
            return "&apos;";
        default:
            return {};
    }
}

}  // namespace

void append_escaped_xml(std::string& out, std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        // Most text is plain printable ASCII: copy such a run at once.
        std::size_t run = at;
        while (run < text.size()) {
            const auto byte = static_cast<unsigned char>(text[run]);
            if (byte < 0x20 || byte >= 0x80 || !entity(text[run]).empty()) {
                break;
            }
            ++run;
        }
        out.append(text.substr(at, run - at));
        at = run;
        // The run may have reached the end, where there is no byte left to read.
        if (at == text.size()) {
            break;
        }
        const auto byte = static_cast<unsigned char>(text[at]);
        // A printable ASCII byte ends a run only when it has an entity, so the append here is
        // never empty.
        if (byte >= 0x20 && byte < 0x80) {
            out += entity(text[at]);
            ++at;
            continue;
        }
        const base::Utf8Step step = base::decode_utf8(text, at);
        // Malformed bytes become the replacement character, while a well-formed character that XML
        // forbids, such as U+0001, is dropped.
        if (!step.valid) {
            base::append_utf8(out, base::replacement_character);
        } else if (allowed_in_xml(step.code_point)) {
            out.append(text.substr(at, step.length));
        }
        at += step.length;
    }
}

std::string escape_xml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_escaped_xml(out, text);
    return out;
}

void XmlWriter::indent() {
    text_.append(depth_ * 2, ' ');
}

void XmlWriter::write_attributes(XmlAttributes attributes) {
    for (const XmlAttribute& attribute : attributes) {
        text_ += ' ';
        text_ += attribute.name;
        text_ += "=\"";
        append_escaped_xml(text_, attribute.value);
        text_ += '"';
    }
}

void XmlWriter::start(std::string_view name, XmlAttributes attributes) {
    indent();
    text_ += '<';
    text_ += name;
    write_attributes(attributes);
    text_ += ">\n";
    ++depth_;
}

void XmlWriter::end(std::string_view name) {
    // An unmatched `end` leaves the depth at zero. Lowering it before indenting lines the closing
    // tag up with its opening tag.
    if (depth_ > 0) {
        --depth_;
    }
    indent();
    text_ += "</";
    text_ += name;
    text_ += ">\n";
}

void XmlWriter::empty(std::string_view name, XmlAttributes attributes) {
    indent();
    text_ += '<';
    text_ += name;
    write_attributes(attributes);
    text_ += "/>\n";
}

// Text and tags share one line, because added line breaks or indentation would become part of the
// content.
void XmlWriter::text_element(std::string_view name, std::string_view text, XmlAttributes attributes) {
    indent();
    text_ += '<';
    text_ += name;
    write_attributes(attributes);
    text_ += '>';
    append_escaped_xml(text_, text);
    text_ += "</";
    text_ += name;
    text_ += ">\n";
}

}  // namespace orvik_core::musicxml
