/*
 * Feeds short XML texts to XmlDocument::parse and checks the resulting tree or the reported error.
 * Well-formed texts pass through parsed(), which unwraps the result, and names() flattens node
 * ranges into lists that can be compared. Texts that must fail go to parse directly, so that error
 * kind, position and message can be inspected. The last test runs the parser over score files on
 * disk and is skipped where none are found.
 */
#include "base/xml.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using base::XmlDocument;
using base::XmlErrorKind;
using base::XmlNode;

XmlDocument parsed(std::string_view text) {
    auto document = XmlDocument::parse(text);
    // EXPECT is used because ASSERT returns without a value and so cannot stand in a function that
    // returns a document.
    EXPECT_TRUE(document.has_value()) << (document ? "" : document.error().display());
    return std::move(document).value();
}

// Text nodes become "#text" and other non-elements "#other", so one comparison covers the number,
// order and kind of the nodes.
std::vector<std::string> names(XmlNode::Range range) {
    std::vector<std::string> result;
    for (XmlNode node : range) {
        result.emplace_back(node.is_element() ? node.name() : node.is_text() ? "#text" : "#other");
    }
    return result;
}

TEST(Xml, TreeKeepsDocumentOrderLinksAndLocalNames) {
    auto document = parsed(
        "<?xml version=\"1.0\"?>\n"
        "<score-partwise xmlns:x=\"urn:x\"><part id=\"P1\"><!-- c --><x:measure number=\"1\"/>"
        "<measure number=\"2\">text</measure></part></score-partwise>");
    XmlNode root = document.root();
    EXPECT_EQ(root.name(), "score-partwise");
    EXPECT_EQ(root.parent(), document.document_node());
    XmlNode part = root.child("part");
    EXPECT_EQ(part.attribute("id"), "P1");
    // The prefixed x:measure is listed as plain "measure", because name() leaves the prefix out;
    // namespace_uri() still tells the two apart.
    EXPECT_EQ(names(part.children()), (std::vector<std::string>{"#other", "measure", "measure"}));
    EXPECT_EQ(names(part.elements("measure")), (std::vector<std::string>{"measure", "measure"}));

    XmlNode first = part.child("measure");
    EXPECT_EQ(first.namespace_uri(), "urn:x");
    EXPECT_EQ(first.attribute("number"), "1");
    XmlNode second = first.next_element_sibling();
    EXPECT_EQ(second.attribute("number"), "2");
    EXPECT_EQ(second.previous_sibling(), first);
    EXPECT_EQ(second.text(), "text");
    EXPECT_FALSE(second.next_sibling());
    EXPECT_EQ(part.first_child().kind(), base::XmlNodeKind::Comment);
    EXPECT_EQ(part.first_child().value(), " c ");
    EXPECT_EQ(part.last_child(), second);
    EXPECT_EQ(names(part.first_child().following_elements()), (std::vector<std::string>{"measure", "measure"}));
}

TEST(Xml, TextIsTheFirstChildOnlyWhenThatIsText) {
    auto document = parsed(
        "<r><a>  spaced  </a><b><!-- c -->after</b><c/><d><e/>tail</d><f>one &amp; &#x263A; <![CDATA[<raw>]]></f>"
        "<g>first<!-- c -->second</g></r>");
    XmlNode root = document.root();
    EXPECT_EQ(root.child("a").text(), "  spaced  ");
    // The comment is the first child here, so the later "after" does not count as the element's
    // text.
    EXPECT_EQ(root.child("b").text(), std::nullopt);
    EXPECT_EQ(root.child("c").text(), std::nullopt);
    EXPECT_EQ(root.child("d").text(), std::nullopt);
    // Plain characters, both references and the CDATA section have to end up in one text node,
    // since text() looks no further than the first child.
    EXPECT_EQ(root.child("f").text(), "one & \u263A <raw>");
    EXPECT_EQ(root.child("g").text(), "first");
}

TEST(Xml, AttributesByLocalNameAndByNamespace) {
    auto document = parsed(
        "<r xmlns:xlink=\"http://www.w3.org/1999/xlink\"><t xml:lang=\"de\" lang=\"plain\" xlink:href=\"u\" "
        "v=\"a&lt;b&#9;c\"/></r>");
    XmlNode t = document.root().child("t");
    // A lookup without a namespace must pass over xml:lang, although it stands first, and find the
    // unprefixed attribute.
    EXPECT_EQ(t.attribute("lang"), "plain");
    EXPECT_EQ(t.attribute(base::xml_namespace, "lang"), "de");
    EXPECT_EQ(t.attribute("href"), std::nullopt);
    EXPECT_EQ(t.attribute("http://www.w3.org/1999/xlink", "href"), "u");
    // The tab is written as a character reference because XML turns a literal tab in an attribute
    // value into a space.
    EXPECT_EQ(t.attribute("v"), "a<b\tc");
    // Four, because the xmlns:xlink declaration is not listed as an attribute.
    EXPECT_EQ(t.attributes().size(), 4U);
}

TEST(Xml, DescendantsWalkTheSubtreeInDocumentOrder) {
    auto document = parsed("<r><a><b/><c><b/></c></a><b/><d/></r>");
    XmlNode a = document.root().child("a");
    EXPECT_EQ(names(a.descendants()), (std::vector<std::string>{"b", "c", "b"}));
    int count = 0;
    for (XmlNode b : document.root().descendant_elements("b")) {
        EXPECT_EQ(b.name(), "b");
        ++count;
    }
    EXPECT_EQ(count, 3);
    EXPECT_TRUE(document.root().child("d").descendants().empty());
}

TEST(Xml, PositionsAreLinesAndColumnsFromOne) {
    auto document = parsed("<r>\n  <a/>\n  <\xC3\xA9l>x</\xC3\xA9l></r>");
    XmlNode a = document.root().child("a");
    EXPECT_EQ(a.position(), (base::XmlPosition{2, 3}));
    XmlNode accented = a.next_element_sibling();
    EXPECT_EQ(accented.name(), "\xC3\xA9l");
    // Columns count characters, not bytes: after two spaces, "<", é, "l" and ">" fill columns 3 to
    // 6, so x is at 7. Counting é as two bytes would give 8.
    EXPECT_EQ(accented.first_child().position(), (base::XmlPosition{3, 7}));
}

TEST(Xml, DoctypeWithExternalSubsetIsAcceptedAndNotLoaded) {
    auto document = parsed(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
        "<!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 4.0 Partwise//EN\" "
        "\"http://www.musicxml.org/dtds/partwise.dtd\">\n"
        "<score-partwise version=\"4.0\"><part-list/></score-partwise>");
    EXPECT_EQ(document.root().name(), "score-partwise");
}

TEST(Xml, InternalEntitiesAreReplaced) {
    auto document = parsed("<!DOCTYPE r [<!ENTITY who \"world\">]><r a=\"&who;\">hello &who;</r>");
    EXPECT_EQ(document.root().text(), "hello world");
    EXPECT_EQ(document.root().attribute("a"), "world");
}

TEST(Xml, LatinOneDeclarationIsDecodedToUtf8) {
    auto document = parsed("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>Fl\xFBte</r>");
    EXPECT_EQ(document.root().text(), "Fl\xC3\xBBte");
}

struct HostileCase {
    const char* name;
    std::string text;
    XmlErrorKind kind;
};

// Entity l0 holds 3 characters and each later one refers ten times to the one before, so l9 stands
// for 10^9 copies, or 3 billion characters, from a text of under a kilobyte.
std::string billion_laughs() {
    std::string text = "<!DOCTYPE r [<!ENTITY l0 \"lol\">";
    for (int i = 1; i <= 9; ++i) {
        text += "<!ENTITY l" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j) {
            text += "&l" + std::to_string(i - 1) + ";";
        }
        text += "\">";
    }
    return text + "]><r>&l9;</r>";
}

// Reaches 100,000 x 10,000 = 10^9 characters without any nesting, so a limit on entity depth alone
// would not stop it.
std::string quadratic_blowup() {
    std::string text = "<!DOCTYPE r [<!ENTITY big \"" + std::string(100'000, 'x') + "\">]><r>";
    for (int i = 0; i < 10'000; ++i) {
        text += "&big;";
    }
    return text + "</r>";
}

TEST(Xml, HostileAndBrokenTextsAreRefusedWithAPosition) {
    // The two &nbsp; cases differ on purpose. With an external DTD that was not read, the entity
    // may be declared there, so the error is UndefinedEntity; without a DTD the reference breaks
    // the XML rules and is Malformed.
    const std::vector<HostileCase> cases = {
        {"empty", "", XmlErrorKind::Malformed},
        {"two roots", "<a/><b/>", XmlErrorKind::Malformed},
        {"truncated", "<r><a>text</a", XmlErrorKind::Malformed},
        {"mismatched", "<r><a></b></r>", XmlErrorKind::Malformed},
        {"garbled bytes", "<r>\xFF\xFE\x01</r>", XmlErrorKind::Malformed},
        {"unbound prefix", "<p:r/>", XmlErrorKind::Malformed},
        {"billion laughs", billion_laughs(), XmlErrorKind::ExpansionLimit},
        {"quadratic blowup", quadratic_blowup(), XmlErrorKind::ExpansionLimit},
        {"external entity", "<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><r>&x;</r>",
         XmlErrorKind::ExternalEntity},
        {"external entity over http",
         "<!DOCTYPE r [<!ENTITY x PUBLIC \"-//x//y\" \"http://127.0.0.1:9/x.xml\">]><r>&x;</r>",
         XmlErrorKind::ExternalEntity},
        {"entity from an unread DTD", "<!DOCTYPE r SYSTEM \"r.dtd\"><r>&nbsp;</r>", XmlErrorKind::UndefinedEntity},
        {"undeclared entity", "<r>&nbsp;</r>", XmlErrorKind::Malformed},
        {"recursive entity", "<!DOCTYPE r [<!ENTITY a \"&b;\"><!ENTITY b \"&a;\">]><r>&a;</r>",
         XmlErrorKind::Malformed},
    };
    for (const auto& c : cases) {
        auto document = XmlDocument::parse(c.text);
        ASSERT_FALSE(document.has_value()) << c.name;
        EXPECT_EQ(document.error().kind, c.kind) << c.name << ": " << document.error().display();
        std::string display = document.error().display();
        EXPECT_EQ(display.find('\n'), std::string::npos) << c.name;
        EXPECT_EQ(display.rfind("line ", 0), 0U) << c.name << ": " << display;
    }
}

TEST(Xml, RefusedExternalEntityIsNamedAsDeclared) {
    // Inside a document with namespace bindings, and referenced through an internal entity.
    const std::string declarations =
        "<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\"><!ENTITY inner \"a&x;b\">]>";
    // In the second body the content refers to inner, yet the message must name x, the entity that
    // is external.
    for (const std::string body : {"<r xmlns=\"urn:q\" xmlns:p=\"urn:p\">&x;</r>", "<r>&inner;</r>"}) {
        auto document = XmlDocument::parse(declarations + body);
        ASSERT_FALSE(document.has_value()) << body;
        EXPECT_EQ(document.error().kind, XmlErrorKind::ExternalEntity) << body;
        EXPECT_EQ(document.error().message, "external entity \"x\" is not loaded") << body;
    }
}

TEST(Xml, ErrorNamesLineAndColumn) {
    auto document = XmlDocument::parse("<r>\n  <a>\n</r>");
    ASSERT_FALSE(document.has_value());
    EXPECT_EQ(document.error().position.line, 3U);
    EXPECT_EQ(document.error().display(), "line 3, column 3: mismatched tag");
}

TEST(Xml, HundredThousandLevelsDeepCostNoStack) {
    // Parsing, walking, moving or destroying the tree with one call per level would risk running
    // out of stack at this depth.
    constexpr int depth = 100'000;
    std::string text;
    for (int i = 0; i < depth; ++i) {
        text += "<d>";
    }
    text += "leaf";
    for (int i = 0; i < depth; ++i) {
        text += "</d>";
    }
    auto document = parsed(text);
    int levels = 0;
    XmlNode deepest;
    for (XmlNode node : document.root().descendants()) {
        if (node.is_element()) {
            ++levels;
            deepest = node;
        }
    }
    // The root is not among its own descendants, hence one fewer than the depth.
    EXPECT_EQ(levels, depth - 1);
    EXPECT_EQ(deepest.text(), "leaf");
    XmlDocument moved = std::move(document);
    EXPECT_EQ(moved.root().name(), "d");
}

TEST(Xml, NodeLimitIsHonoured) {
    auto document = XmlDocument::parse("<r><a/><b/><c/></r>", {.node_limit = 3});
    ASSERT_FALSE(document.has_value());
    EXPECT_EQ(document.error().kind, XmlErrorKind::NodeLimit);
    // Room for the four elements and the document node.
    EXPECT_TRUE(XmlDocument::parse("<r><a/><b/><c/></r>", {.node_limit = 5}).has_value());
}

// Returns the first candidate that has a "scores" folder, with QUOVA_CORPUS tried before the two
// places relative to the source tree. A configured folder without "scores" is passed over
// silently. An empty path means that none was found, and callers must test for it.
std::filesystem::path corpus_folder() {
    std::vector<std::filesystem::path> candidates;
    if (const char* configured = std::getenv("QUOVA_CORPUS")) {
        candidates.emplace_back(configured);
    }
    candidates.push_back(std::filesystem::path(QUOVA_SOURCE_DIR) / "../shared/corpus");
    candidates.push_back(std::filesystem::path(QUOVA_SOURCE_DIR) / "../../shared/corpus");
    for (const auto& candidate : candidates) {
        if (std::filesystem::is_directory(candidate / "scores")) {
            return candidate;
        }
    }
    return {};
}

TEST(Xml, EveryCorpusScoreParses) {
    std::filesystem::path corpus = corpus_folder();
    if (corpus.empty()) {
        GTEST_SKIP() << "no corpus beside the source tree";
    }
    int parsed_files = 0;
    for (const char* folder : {"scores", "musicxml-suite"}) {
        for (const auto& entry : std::filesystem::directory_iterator(corpus / folder)) {
            if (entry.path().extension() != ".musicxml") {
                continue;
            }
            // Binary mode hands the parser the file's bytes unchanged, whatever encoding or line
            // ends they use.
            std::ifstream file(entry.path(), std::ios::binary);
            std::stringstream bytes;
            bytes << file.rdbuf();
            auto document = XmlDocument::parse(bytes.str());
            ASSERT_TRUE(document.has_value()) << entry.path() << ": " << document.error().display();
            EXPECT_TRUE(document->root().name().starts_with("score-")) << entry.path();
            ++parsed_files;
        }
    }
    // Keeps the test from passing when the folders hold no .musicxml file.
    EXPECT_GT(parsed_files, 0);
}

}  // namespace
