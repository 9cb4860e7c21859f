#include "base/xml.h"

// Debian builds expat with DTD support; the declarations of its entity-expansion limits need to know.
#ifndef XML_DTD
#define XML_DTD 1
#endif
#include <expat.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace base {

namespace {

// Expat hands names over as "namespace-uri SEPARATOR local-name". A line feed cannot occur in a name, and expat
// refuses a namespace URI that contains the separator, so the last separator splits the two unambiguously.
constexpr char namespace_separator = '\n';

// Entity references may expand the document to this many times its own size once the expansion passes the
// threshold below; a few nested entities that blow up into gigabytes are refused long before memory runs out.
constexpr float expansion_factor_limit = 100.0F;
constexpr unsigned long long expansion_threshold_bytes = 8ULL * 1024 * 1024;

// Expat takes lengths as int; longer texts are fed in chunks.
constexpr std::size_t feed_chunk_bytes = std::size_t{16} * 1024 * 1024;

// Indented documents hold a node (an element, or the white space between two) for every 9 to 16 bytes of text, so
// the node table is given room at this rate before the parse rather than copied as it grows; room a text does not
// fill is never touched.
constexpr std::size_t text_bytes_per_node = 8;

}  // namespace

class XmlTreeBuilder {
  public:
    XmlTreeBuilder(XmlDocument& document, const XmlParseOptions& options) : document_(document), options_(options) {}

    Result<void, XmlError> run(std::string_view text);

  private:
    using Span = XmlDocument::Span;
    using NodeData = XmlDocument::NodeData;

    static void on_start_element(void* self, const XML_Char* name, const XML_Char** attributes);
    static void on_end_element(void* self, const XML_Char* name);
    static void on_characters(void* self, const XML_Char* text, int length);
    static void on_comment(void* self, const XML_Char* text);
    static void on_processing_instruction(void* self, const XML_Char* target, const XML_Char* data);
    static void on_skipped_entity(void* self, const XML_Char* name, int is_parameter_entity);
    static int on_external_entity(XML_Parser parser, const XML_Char* context, const XML_Char* base,
                                  const XML_Char* system_id, const XML_Char* public_id);
    static void on_entity_declaration(void* self, const XML_Char* name, int is_parameter_entity, const XML_Char* value,
                                      int value_length, const XML_Char* base, const XML_Char* system_id,
                                      const XML_Char* public_id, const XML_Char* notation);
    [[nodiscard]] std::string referenced_entity(std::string_view context) const;

    void start_element(const char* name, const char** attributes);
    void end_element();
    void characters(std::string_view text);
    void comment(std::string_view text);
    void processing_instruction(std::string_view target, std::string_view data);

    void flush_text();
    std::uint32_t add_node(XmlNodeKind kind, XmlPosition position);
    Span store(std::string_view text);
    Span store_name(std::string_view text);
    void split_name(std::string_view qualified, Span& namespace_uri, Span& local_name);
    XmlPosition current_position() const;
    void stop(XmlErrorKind kind, std::string message);
    XmlError error_from_expat() const;

    XmlDocument& document_;
    const XmlParseOptions& options_;
    XML_Parser parser_ = nullptr;
    std::vector<std::uint32_t> open_elements_;
    // The run of text not yet a node: its chunks are stored as they come, one after the other, since nothing else
    // is stored before the markup that ends the run makes the node.
    Span pending_text_;
    XmlPosition pending_text_position_;
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };
    std::unordered_map<std::string, Span, NameHash, std::equal_to<>> names_;
    std::optional<XmlError> own_error_;
    // The general entities declared as stored outside the document, so that a refused reference names its own.
    std::vector<std::string> external_entities_;
};

Result<void, XmlError> XmlTreeBuilder::run(std::string_view text) {
    struct ParserOwner {
        XML_Parser parser;
        ~ParserOwner() { XML_ParserFree(parser); }
    };
    ParserOwner owner{XML_ParserCreateNS(nullptr, namespace_separator)};
    parser_ = owner.parser;
    if (parser_ == nullptr) {
        throw std::bad_alloc();
    }
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &on_start_element, &on_end_element);
    XML_SetCharacterDataHandler(parser_, &on_characters);
    XML_SetCommentHandler(parser_, &on_comment);
    XML_SetProcessingInstructionHandler(parser_, &on_processing_instruction);
    XML_SetSkippedEntityHandler(parser_, &on_skipped_entity);
    XML_SetExternalEntityRefHandler(parser_, &on_external_entity);
    XML_SetExternalEntityRefHandlerArg(parser_, this);
    XML_SetEntityDeclHandler(parser_, &on_entity_declaration);
    XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser_, expansion_factor_limit);
    XML_SetBillionLaughsAttackProtectionActivationThreshold(parser_, expansion_threshold_bytes);

    // The texts, names and values stored never hold more than the document's text but for entity expansions.
    document_.strings_.reserve(text.size());
    document_.nodes_.reserve(std::min<std::size_t>(options_.node_limit, text.size() / text_bytes_per_node + 1));
    add_node(XmlNodeKind::Document, XmlPosition{});
    open_elements_.push_back(0);

    std::size_t at = 0;
    do {
        std::size_t chunk = std::min(feed_chunk_bytes, text.size() - at);
        bool last = at + chunk == text.size();
        if (XML_Parse(parser_, text.data() + at, static_cast<int>(chunk), last ? 1 : 0) != XML_STATUS_OK) {
            return fail(own_error_ ? *own_error_ : error_from_expat());
        }
        at += chunk;
    } while (at < text.size());
    return {};
}

void XmlTreeBuilder::on_start_element(void* self, const XML_Char* name, const XML_Char** attributes) {
    static_cast<XmlTreeBuilder*>(self)->start_element(name, attributes);
}

void XmlTreeBuilder::on_end_element(void* self, const XML_Char* /*name*/) {
    static_cast<XmlTreeBuilder*>(self)->end_element();
}

void XmlTreeBuilder::on_characters(void* self, const XML_Char* text, int length) {
    static_cast<XmlTreeBuilder*>(self)->characters(std::string_view(text, static_cast<std::size_t>(length)));
}

void XmlTreeBuilder::on_comment(void* self, const XML_Char* text) {
    static_cast<XmlTreeBuilder*>(self)->comment(text);
}

void XmlTreeBuilder::on_processing_instruction(void* self, const XML_Char* target, const XML_Char* data) {
    static_cast<XmlTreeBuilder*>(self)->processing_instruction(target, data);
}

// Expat skips a reference to an entity it has not seen declared when the document has a DTD it did not read.
// The text the entity stands for would silently vanish, so such a document is refused. A parameter entity in
// the DTD that is never read changes nothing in the tree and is passed over.
void XmlTreeBuilder::on_skipped_entity(void* self, const XML_Char* name, int is_parameter_entity) {
    if (is_parameter_entity == 0) {
        static_cast<XmlTreeBuilder*>(self)->stop(XmlErrorKind::UndefinedEntity,
                                                 std::string("undefined entity \"") + name + "\"");
    }
}

// Expat passes the handler argument set with XML_SetExternalEntityRefHandlerArg (the builder) where the
// declaration names the parser.
int XmlTreeBuilder::on_external_entity(XML_Parser handler_argument, const XML_Char* context, const XML_Char* /*base*/,
                                       const XML_Char* /*system_id*/, const XML_Char* /*public_id*/) {
    auto* self = reinterpret_cast<XmlTreeBuilder*>(handler_argument);
    const std::string name = self->referenced_entity(context != nullptr ? context : "");
    self->own_error_ = XmlError{XmlErrorKind::ExternalEntity, "external entity \"" + name + "\" is not loaded",
                                self->current_position()};
    return XML_STATUS_ERROR;
}

void XmlTreeBuilder::on_entity_declaration(void* self, const XML_Char* name, int is_parameter_entity,
                                           const XML_Char* /*value*/, int /*value_length*/, const XML_Char* /*base*/,
                                           const XML_Char* system_id, const XML_Char* /*public_id*/,
                                           const XML_Char* /*notation*/) {
    if (is_parameter_entity == 0 && system_id != nullptr) {
        static_cast<XmlTreeBuilder*>(self)->external_entities_.emplace_back(name);
    }
}

// Expat's context for an external reference lists the namespace bindings in force ("prefix=uri") and the names of
// the entities being expanded, separated by form feeds; the referenced entity is the open one declared external.
std::string XmlTreeBuilder::referenced_entity(std::string_view context) const {
    std::string_view found;
    while (!context.empty()) {
        const std::size_t end = std::min(context.find('\f'), context.size());
        const std::string_view item = context.substr(0, end);
        context.remove_prefix(std::min(end + 1, context.size()));
        if (item.empty() || item.find('=') != std::string_view::npos) {
            continue;
        }
        found = item;
        if (std::ranges::find(external_entities_, item) != external_entities_.end()) {
            break;
        }
    }
    return std::string(found);
}

void XmlTreeBuilder::start_element(const char* name, const char** attributes) {
    flush_text();
    if (own_error_) {
        return;
    }
    std::uint32_t index = add_node(XmlNodeKind::Element, current_position());
    if (own_error_) {
        return;
    }
    Span namespace_uri;
    Span local_name;
    split_name(name, namespace_uri, local_name);
    std::uint32_t first_attribute = static_cast<std::uint32_t>(document_.attributes_.size());
    for (const char** attribute = attributes; *attribute != nullptr; attribute += 2) {
        XmlDocument::AttributeData data;
        split_name(attribute[0], data.namespace_uri, data.local_name);
        data.value = store(attribute[1]);
        document_.attributes_.push_back(data);
    }
    NodeData& node = document_.nodes_[index];
    node.namespace_uri = namespace_uri;
    node.name = local_name;
    node.first_attribute = first_attribute;
    node.attribute_count = static_cast<std::uint32_t>(document_.attributes_.size()) - first_attribute;
    open_elements_.push_back(index);
}

void XmlTreeBuilder::end_element() {
    flush_text();
    open_elements_.pop_back();
}

void XmlTreeBuilder::characters(std::string_view text) {
    if (own_error_) {
        return;
    }
    if (pending_text_.size == 0) {
        pending_text_position_ = current_position();
        pending_text_ = store(text);
        return;
    }
    pending_text_.size += store(text).size;
}

void XmlTreeBuilder::comment(std::string_view text) {
    flush_text();
    std::uint32_t index = add_node(XmlNodeKind::Comment, current_position());
    if (!own_error_) {
        document_.nodes_[index].value = store(text);
    }
}

void XmlTreeBuilder::processing_instruction(std::string_view target, std::string_view data) {
    flush_text();
    std::uint32_t index = add_node(XmlNodeKind::ProcessingInstruction, current_position());
    if (!own_error_) {
        document_.nodes_[index].name = store_name(target);
        document_.nodes_[index].value = store(data);
    }
}

// Expat delivers one run of text in many chunks (at line ends, entity references, CDATA edges and buffer
// boundaries); the chunks become one text node when markup ends the run.
void XmlTreeBuilder::flush_text() {
    if (pending_text_.size == 0 || own_error_) {
        return;
    }
    std::uint32_t index = add_node(XmlNodeKind::Text, pending_text_position_);
    if (!own_error_) {
        document_.nodes_[index].value = pending_text_;
    }
    pending_text_ = {};
}

std::uint32_t XmlTreeBuilder::add_node(XmlNodeKind kind, XmlPosition position) {
    auto& nodes = document_.nodes_;
    if (nodes.size() >= options_.node_limit || nodes.size() >= XmlDocument::no_node) {
        stop(XmlErrorKind::NodeLimit, "the document has more than " + std::to_string(options_.node_limit) + " nodes");
        return 0;
    }
    auto index = static_cast<std::uint32_t>(nodes.size());
    NodeData node;
    node.kind = kind;
    node.position = position;
    if (!open_elements_.empty()) {
        std::uint32_t parent = open_elements_.back();
        node.parent = parent;
        node.previous_sibling = nodes[parent].last_child;
        if (nodes[parent].last_child != XmlDocument::no_node) {
            nodes[nodes[parent].last_child].next_sibling = index;
        } else {
            nodes[parent].first_child = index;
        }
        nodes[parent].last_child = index;
    }
    nodes.push_back(node);
    return index;
}

XmlDocument::Span XmlTreeBuilder::store(std::string_view text) {
    auto& strings = document_.strings_;
    if (text.size() > std::numeric_limits<std::uint32_t>::max() - strings.size()) {
        stop(XmlErrorKind::TooLarge, "the document holds more than 4 GiB of text");
        return {};
    }
    Span span{static_cast<std::uint32_t>(strings.size()), static_cast<std::uint32_t>(text.size())};
    strings.append(text);
    return span;
}

// Names repeat throughout a document, so each distinct one is stored once.
XmlDocument::Span XmlTreeBuilder::store_name(std::string_view text) {
    auto found = names_.find(text);
    if (found != names_.end()) {
        return found->second;
    }
    Span span = store(text);
    names_.emplace(std::string(text), span);
    return span;
}

void XmlTreeBuilder::split_name(std::string_view qualified, Span& namespace_uri, Span& local_name) {
    std::size_t separator = qualified.rfind(namespace_separator);
    if (separator == std::string_view::npos) {
        namespace_uri = {};
        local_name = store_name(qualified);
        return;
    }
    namespace_uri = store_name(qualified.substr(0, separator));
    local_name = store_name(qualified.substr(separator + 1));
}

XmlPosition XmlTreeBuilder::current_position() const {
    auto line = XML_GetCurrentLineNumber(parser_);
    auto column = XML_GetCurrentColumnNumber(parser_);
    constexpr auto most = std::numeric_limits<std::uint32_t>::max();
    return {static_cast<std::uint32_t>(std::min<XML_Size>(line, most)),
            static_cast<std::uint32_t>(std::min<XML_Size>(column, most - 1) + 1)};
}

void XmlTreeBuilder::stop(XmlErrorKind kind, std::string message) {
    if (own_error_) {
        return;
    }
    own_error_ = XmlError{kind, std::move(message), current_position()};
    XML_StopParser(parser_, XML_FALSE);
}

XmlError XmlTreeBuilder::error_from_expat() const {
    XML_Error code = XML_GetErrorCode(parser_);
    if (code == XML_ERROR_AMPLIFICATION_LIMIT_BREACH) {
        return {XmlErrorKind::ExpansionLimit, "entity references expand to too much text", current_position()};
    }
    const XML_LChar* text = XML_ErrorString(code);
    return {XmlErrorKind::Malformed, text != nullptr ? text : "not well-formed", current_position()};
}

std::string XmlError::display() const {
    return "line " + std::to_string(position.line) + ", column " + std::to_string(position.column) + ": " + message;
}

namespace {

constexpr bool is_xml_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The value of the declaration's `encoding` pseudo-attribute, as offsets into the text; none without one.
std::optional<std::pair<std::size_t, std::size_t>> declared_encoding(std::string_view text) {
    constexpr std::string_view utf8_mark = "\xEF\xBB\xBF";
    const std::size_t start = text.starts_with(utf8_mark) ? utf8_mark.size() : 0;
    constexpr std::string_view opening = "<?xml";
    if (text.substr(start, opening.size()) != opening || start + opening.size() >= text.size() ||
        !is_xml_space(text[start + opening.size()])) {
        return std::nullopt;
    }
    const std::size_t end = text.find("?>", start);
    const std::string_view declaration = text.substr(0, end);
    std::size_t at = declaration.find("encoding", start);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    at += std::string_view("encoding").size();
    auto skip_space = [&] {
        while (at < declaration.size() && is_xml_space(declaration[at])) {
            ++at;
        }
    };
    skip_space();
    if (at >= declaration.size() || declaration[at] != '=') {
        return std::nullopt;
    }
    ++at;
    skip_space();
    if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\'')) {
        return std::nullopt;
    }
    const std::size_t value = at + 1;
    const std::size_t close = declaration.find(declaration[at], value);
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    return std::pair{value, close};
}

}  // namespace

Result<std::string, TextDecodingError> decode_xml_text(std::string_view bytes) {
    DecodedText decoded = TRY(decode_text(bytes));
    if (decoded.encoding != TextEncoding::Utf8) {
        if (const auto value = declared_encoding(decoded.text)) {
            decoded.text.replace(value->first, value->second - value->first, "UTF-8");
        }
    }
    return std::move(decoded.text);
}

Result<XmlDocument, XmlError> XmlDocument::parse(std::string_view text, const XmlParseOptions& options) {
    XmlDocument document;
    XmlTreeBuilder builder(document, options);
    TRY(builder.run(text));
    return document;
}

XmlNode XmlDocument::root() const {
    for (XmlNode node : document_node().children()) {
        if (node.is_element()) {
            return node;
        }
    }
    return {};
}

// ---- nodes ----

XmlNodeKind XmlNode::kind() const {
    return document_->nodes_[index_].kind;
}

std::string_view XmlNode::name() const {
    return document_->string(document_->nodes_[index_].name);
}

std::string_view XmlNode::namespace_uri() const {
    return document_->string(document_->nodes_[index_].namespace_uri);
}

std::string_view XmlNode::value() const {
    return document_->string(document_->nodes_[index_].value);
}

std::optional<std::string_view> XmlNode::text() const {
    const auto& node = document_->nodes_[index_];
    if (node.kind == XmlNodeKind::Text) {
        return document_->string(node.value);
    }
    if (node.kind != XmlNodeKind::Element || node.first_child == XmlDocument::no_node) {
        return std::nullopt;
    }
    const auto& first = document_->nodes_[node.first_child];
    if (first.kind != XmlNodeKind::Text) {
        return std::nullopt;
    }
    return document_->string(first.value);
}

std::optional<std::string_view> XmlNode::attribute(std::string_view local_name) const {
    return attribute(std::string_view{}, local_name);
}

std::optional<std::string_view> XmlNode::attribute(std::string_view namespace_uri, std::string_view local_name) const {
    const auto& node = document_->nodes_[index_];
    for (std::uint32_t i = 0; i < node.attribute_count; ++i) {
        const auto& attribute = document_->attributes_[node.first_attribute + i];
        if (document_->string(attribute.local_name) == local_name &&
            document_->string(attribute.namespace_uri) == namespace_uri) {
            return document_->string(attribute.value);
        }
    }
    return std::nullopt;
}

std::vector<XmlAttribute> XmlNode::attributes() const {
    const auto& node = document_->nodes_[index_];
    std::vector<XmlAttribute> result;
    result.reserve(node.attribute_count);
    for (std::uint32_t i = 0; i < node.attribute_count; ++i) {
        const auto& attribute = document_->attributes_[node.first_attribute + i];
        result.push_back({document_->string(attribute.namespace_uri), document_->string(attribute.local_name),
                          document_->string(attribute.value)});
    }
    return result;
}

XmlNode XmlNode::child(std::string_view local_name) const {
    for (XmlNode node : elements(local_name)) {
        return node;
    }
    return {};
}

XmlNode XmlNode::parent() const {
    return document_->node(document_->nodes_[index_].parent);
}

XmlNode XmlNode::first_child() const {
    return document_->node(document_->nodes_[index_].first_child);
}

XmlNode XmlNode::last_child() const {
    return document_->node(document_->nodes_[index_].last_child);
}

XmlNode XmlNode::next_sibling() const {
    return document_->node(document_->nodes_[index_].next_sibling);
}

XmlNode XmlNode::previous_sibling() const {
    return document_->node(document_->nodes_[index_].previous_sibling);
}

XmlNode XmlNode::next_element_sibling() const {
    for (XmlNode node : following_elements()) {
        return node;
    }
    return {};
}

XmlNode::Range XmlNode::children() const {
    return Range(Iterator(first_child(), {}, Iterator::Walk::Siblings, false, std::nullopt));
}

XmlNode::Range XmlNode::elements() const {
    return Range(Iterator(first_child(), {}, Iterator::Walk::Siblings, true, std::nullopt));
}

XmlNode::Range XmlNode::elements(std::string_view local_name) const {
    return Range(Iterator(first_child(), {}, Iterator::Walk::Siblings, true, local_name));
}

XmlNode::Range XmlNode::following_elements() const {
    return Range(Iterator(next_sibling(), {}, Iterator::Walk::Siblings, true, std::nullopt));
}

XmlNode::Range XmlNode::following_elements(std::string_view local_name) const {
    return Range(Iterator(next_sibling(), {}, Iterator::Walk::Siblings, true, local_name));
}

XmlNode::Range XmlNode::descendants() const {
    return Range(Iterator(first_child(), *this, Iterator::Walk::Subtree, false, std::nullopt));
}

XmlNode::Range XmlNode::descendant_elements(std::string_view local_name) const {
    return Range(Iterator(first_child(), *this, Iterator::Walk::Subtree, true, local_name));
}

XmlPosition XmlNode::position() const {
    return document_->nodes_[index_].position;
}

// ---- walking ----

XmlNode::Iterator::Iterator(XmlNode current, XmlNode subtree_root, Walk walk, bool elements_only,
                            std::optional<std::string_view> name)
    : current_(current),
      subtree_root_(subtree_root),
      walk_(walk),
      elements_only_(elements_only),
      match_name_(name.has_value()),
      name_(name.value_or(std::string_view{})) {
    skip_unwanted();
}

// One step in the walk's order. A subtree is walked in pre-order: down when possible, else to the next sibling
// of the nearest ancestor that has one, never above the subtree's root.
void XmlNode::Iterator::step() {
    const XmlDocument& document = *current_.document_;
    const XmlDocument::NodeData* node = &document.nodes_[current_.index_];
    if (walk_ == Walk::Siblings) {
        current_ = document.node(node->next_sibling);
        return;
    }
    if (node->first_child != XmlDocument::no_node) {
        current_ = document.node(node->first_child);
        return;
    }
    std::uint32_t at = current_.index_;
    current_ = {};
    while (at != XmlDocument::no_node && !(subtree_root_ && at == subtree_root_.index_)) {
        node = &document.nodes_[at];
        if (node->next_sibling != XmlDocument::no_node) {
            current_ = document.node(node->next_sibling);
            return;
        }
        at = node->parent;
    }
}

// Reads the node table in place: a walk passes over every child of every element a reader looks into, and a walk
// along siblings, the one readers take for an element's children, stays in this one loop.
void XmlNode::Iterator::skip_unwanted() {
    while (current_) {
        const XmlDocument& document = *current_.document_;
        const XmlDocument::NodeData& node = document.nodes_[current_.index_];
        if ((!elements_only_ || node.kind == XmlNodeKind::Element) &&
            (!match_name_ || document.string(node.name) == name_)) {
            return;
        }
        if (walk_ == Walk::Siblings) {
            current_ = document.node(node.next_sibling);
        } else {
            step();
        }
    }
}

void XmlNode::Iterator::advance() {
    step();
    skip_unwanted();
}

}  // namespace base
