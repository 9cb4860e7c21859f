// The streaming emitter every part of the MusicXML writer prints through: one element per line, two spaces of
// indentation a level, escaped text, and no tree in between.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace orvik_core::musicxml {

/// One attribute: its name is written as it stands, its value escaped.
struct XmlAttribute {
    std::string_view name;
    std::string_view value;
};

using XmlAttributes = std::initializer_list<XmlAttribute>;

/// Appends `text` to `out` with the five XML entities replaced. Characters that XML 1.0 cannot carry at all (the
/// control characters other than tab, line feed and carriage return, U+FFFE and U+FFFF) are dropped, and bytes
/// that are not UTF-8 become U+FFFD, so that any text gives a well-formed document.
void append_escaped_xml(std::string& out, std::string_view text);

/// The escaped form of `text`, as `append_escaped_xml` writes it.
[[nodiscard]] std::string escape_xml(std::string_view text);

class XmlWriter {
  public:
    /// `<name attributes>` on a line of its own; what follows is nested one level deeper.
    void start(std::string_view name, XmlAttributes attributes = {});
    /// `</name>` one level shallower (never above the top level).
    void end(std::string_view name);
    /// `<name attributes/>`.
    void empty(std::string_view name, XmlAttributes attributes = {});
    /// `<name attributes>text</name>` on one line; an empty text still gives both tags.
    void text_element(std::string_view name, std::string_view text, XmlAttributes attributes = {});
    /// Raw text at the current position, for the declaration only.
    void raw(std::string_view text) { text_ += text; }

    void reserve(std::size_t bytes) { text_.reserve(bytes); }
    [[nodiscard]] std::size_t depth() const { return depth_; }
    [[nodiscard]] std::string take() { return std::move(text_); }

  private:
    void indent();
    void write_attributes(XmlAttributes attributes);

    std::string text_;
    std::size_t depth_ = 0;
};

}  // namespace orvik_core::musicxml
