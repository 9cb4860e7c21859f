// The one XML reader of the program: a whole text becomes a read-only tree of elements, text, comments and
// processing instructions, with local names, attributes, parent and sibling links and the line and column where
// each node starts.
//
// The reader is built for text that comes from outside: a document type declaration is accepted but nothing
// external is ever loaded (no external DTD, no external entity), entity expansion is bounded, and neither building
// nor walking the tree recurses, so a document nested 100,000 levels deep costs heap, not stack.
#pragma once

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/text_decoding.h"

namespace base {

/// Where a node starts or an error was found: line and column from 1, the column counted in characters.
struct XmlPosition {
    std::uint32_t line = 1;
    std::uint32_t column = 1;

    friend bool operator==(const XmlPosition&, const XmlPosition&) = default;
};

enum class XmlErrorKind : std::uint8_t {
    Malformed,        // not well-formed XML (the message says what the parser found)
    ExternalEntity,   // a reference to an entity stored outside the document
    UndefinedEntity,  // a reference to an entity that is declared nowhere the reader may look
    ExpansionLimit,   // entity references expand to far more text than the document holds
    NodeLimit,        // more nodes than the caller allows
    TooLarge,         // more text than one tree can address (4 GiB)
};

/// Why a text is not a document: `display()` gives one line, "line 3, column 7: mismatched tag".
struct XmlError {
    XmlErrorKind kind = XmlErrorKind::Malformed;
    std::string message;
    XmlPosition position;

    [[nodiscard]] std::string display() const;
};

struct XmlParseOptions {
    /// The largest number of nodes (the document node, elements, texts, comments, processing instructions).
    std::uint32_t node_limit = 4'294'967'295U;
};

/// A document file's bytes as the UTF-8 text the reader takes (`decode_text`). A document that was UTF-16 has its
/// XML declaration name UTF-8 in place of the encoding it gave, so that the text says what it now is wherever it
/// is read or saved again.
[[nodiscard]] Result<std::string, TextDecodingError> decode_xml_text(std::string_view bytes);

enum class XmlNodeKind : std::uint8_t { Document, Element, Text, Comment, ProcessingInstruction };

/// The namespace of `xml:lang` and the other `xml:` attributes.
inline constexpr std::string_view xml_namespace = "http://www.w3.org/XML/1998/namespace";

class XmlDocument;

/// One attribute of an element. Namespace declarations (`xmlns`, `xmlns:p`) are not attributes.
struct XmlAttribute {
    std::string_view namespace_uri;  // empty for an attribute without a prefix
    std::string_view local_name;
    std::string_view value;  // entity and character references replaced, white space normalised as XML says
};

/// A handle to one node of a document; cheap to copy, valid while the document lives (and is not moved).
/// A default handle is no node: it converts to false and must not be asked anything else.
class XmlNode {
  public:
    class Iterator;
    class Range;

    XmlNode() = default;

    explicit operator bool() const { return document_ != nullptr; }
    friend bool operator==(const XmlNode&, const XmlNode&) = default;

    [[nodiscard]] XmlNodeKind kind() const;
    [[nodiscard]] bool is_element() const { return kind() == XmlNodeKind::Element; }
    [[nodiscard]] bool is_text() const { return kind() == XmlNodeKind::Text; }

    /// An element's local name (its prefix dropped); a processing instruction's target; empty otherwise.
    [[nodiscard]] std::string_view name() const;
    /// An element's namespace, empty when it has none.
    [[nodiscard]] std::string_view namespace_uri() const;
    /// The characters of a text, comment or processing-instruction node; empty for elements and the document.
    [[nodiscard]] std::string_view value() const;

    /// An element's text: the content of its first child when that child is a text node, entity references
    /// replaced. An empty element, or one whose first child is a comment or an element, has no text.
    /// A text node's text is its own content.
    [[nodiscard]] std::optional<std::string_view> text() const;

    /// The value of the attribute with this local name and no namespace (a prefixed attribute is not found
    /// by a bare name).
    [[nodiscard]] std::optional<std::string_view> attribute(std::string_view local_name) const;
    /// The value of the attribute with this namespace and local name, e.g. (`xml_namespace`, "lang").
    [[nodiscard]] std::optional<std::string_view> attribute(std::string_view namespace_uri,
                                                            std::string_view local_name) const;
    [[nodiscard]] std::vector<XmlAttribute> attributes() const;

    /// The first child element with this local name (the namespace is not compared); none when there is none.
    [[nodiscard]] XmlNode child(std::string_view local_name) const;

    [[nodiscard]] XmlNode parent() const;
    [[nodiscard]] XmlNode first_child() const;
    [[nodiscard]] XmlNode last_child() const;
    [[nodiscard]] XmlNode next_sibling() const;
    [[nodiscard]] XmlNode previous_sibling() const;
    [[nodiscard]] XmlNode next_element_sibling() const;

    /// All child nodes in document order.
    [[nodiscard]] Range children() const;
    /// The child elements in document order; with a name, only those with that local name. A name passed to a
    /// range must outlive the range.
    [[nodiscard]] Range elements() const;
    [[nodiscard]] Range elements(std::string_view local_name) const;
    /// The siblings after this node, in document order (elements only, or those with a local name).
    [[nodiscard]] Range following_elements() const;
    [[nodiscard]] Range following_elements(std::string_view local_name) const;
    /// Every node below this one in document order, this node excluded.
    [[nodiscard]] Range descendants() const;
    /// The elements below this one in document order with this local name, this node excluded.
    [[nodiscard]] Range descendant_elements(std::string_view local_name) const;

    /// Where the node starts in the text.
    [[nodiscard]] XmlPosition position() const;

  private:
    friend class XmlDocument;
    XmlNode(const XmlDocument* document, std::uint32_t index) : document_(document), index_(index) {}

    const XmlDocument* document_ = nullptr;
    std::uint32_t index_ = 0;
};

/// Walks nodes in one of a few fixed orders. Stepping never recurses: it follows the stored links.
class XmlNode::Iterator {
  public:
    using value_type = XmlNode;
    using difference_type = std::ptrdiff_t;
    using reference = XmlNode;
    using iterator_category = std::forward_iterator_tag;

    Iterator() = default;
    XmlNode operator*() const { return current_; }
    Iterator& operator++() {
        advance();
        return *this;
    }
    Iterator operator++(int) {
        Iterator before = *this;
        advance();
        return before;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.current_ == b.current_; }

  private:
    friend class XmlNode;
    enum class Walk : std::uint8_t { Siblings, Subtree };
    Iterator(XmlNode current, XmlNode subtree_root, Walk walk, bool elements_only,
             std::optional<std::string_view> name);
    void step();
    void advance();
    void skip_unwanted();

    XmlNode current_;
    XmlNode subtree_root_;
    Walk walk_ = Walk::Siblings;
    bool elements_only_ = false;
    bool match_name_ = false;
    std::string_view name_;
};

class XmlNode::Range {
  public:
    [[nodiscard]] Iterator begin() const { return begin_; }
    [[nodiscard]] Iterator end() const { return {}; }
    [[nodiscard]] bool empty() const { return begin_ == Iterator{}; }

  private:
    friend class XmlNode;
    explicit Range(Iterator begin) : begin_(begin) {}
    Iterator begin_;
};

/// A parsed document. Its nodes live in flat tables, so copying, moving and destroying never recurse.
class XmlDocument {
  public:
    /// Parses a whole text. The encoding comes from the XML declaration (UTF-8 when there is none); all names
    /// and values of the tree are UTF-8.
    [[nodiscard]] static Result<XmlDocument, XmlError> parse(std::string_view text,
                                                             const XmlParseOptions& options = {});

    /// The document node, parent of the root element and of comments and processing instructions around it.
    [[nodiscard]] XmlNode document_node() const { return {this, 0}; }
    /// The root element (the first element child of the document node).
    [[nodiscard]] XmlNode root() const;

  private:
    friend class XmlNode;
    friend class XmlTreeBuilder;

    static constexpr std::uint32_t no_node = 0xFFFF'FFFFU;

    struct Span {
        std::uint32_t offset = 0;
        std::uint32_t size = 0;
    };
    struct AttributeData {
        Span namespace_uri;
        Span local_name;
        Span value;
    };
    struct NodeData {
        XmlNodeKind kind = XmlNodeKind::Document;
        Span namespace_uri;
        Span name;
        Span value;
        std::uint32_t first_attribute = 0;
        std::uint32_t attribute_count = 0;
        std::uint32_t parent = no_node;
        std::uint32_t first_child = no_node;
        std::uint32_t last_child = no_node;
        std::uint32_t next_sibling = no_node;
        std::uint32_t previous_sibling = no_node;
        XmlPosition position;
    };

    [[nodiscard]] std::string_view string(Span span) const { return {strings_.data() + span.offset, span.size}; }
    [[nodiscard]] XmlNode node(std::uint32_t index) const {
        return index == no_node ? XmlNode{} : XmlNode{this, index};
    }

    std::string strings_;
    std::vector<NodeData> nodes_;
    std::vector<AttributeData> attributes_;
};

}  // namespace base
