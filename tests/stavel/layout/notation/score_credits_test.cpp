// Credits above the first system of a layout whose pages do not draw them: which credits show, where each kind
// stands, and header texts placed once.
#include <gtest/gtest.h>

#include "marks_fixture.h"
#include "stavel/layout/notation/score_credits.h"

namespace stavel_layout::notation {
namespace {

using stavel_model::identity::ComponentKind;
using stavel_model::identity::SourceId;

// Builds a two-measure score, one whole note to a measure, and reads it as MusicXML. The work
// title goes in before the credits, and both before the part list, because the format fixes that
// order. Both arguments are raw XML, and either may be empty.
stavel_model::score::Score credited(std::string_view credits, std::string_view work_title) {
    const std::string xml = std::string("<?xml version=\"1.0\"?><score-partwise version=\"4.0\">") +
                            std::string(work_title) + std::string(credits) +
                            "<part-list><score-part id=\"P1\"><part-name>A</part-name></score-part></part-list>"
                            "<part id=\"P1\"><measure number=\"1\"><attributes><divisions>4</divisions></attributes>"
                            "<note><pitch><step>C</step><octave>5</octave></pitch><duration>16</duration>"
                            "<type>whole</type></note></measure><measure number=\"2\"><note><pitch><step>C</step>"
                            "<octave>5</octave></pitch><duration>16</duration><type>whole</type></note></measure>"
                            "</part></score-partwise>";
    // A failed parse is recorded here and an empty score returned, so the caller goes on without
    // dereferencing a missing result.
    auto parsed = stavel_musicxml::parse_str(xml);
    EXPECT_TRUE(parsed.has_value());
    return parsed ? std::move(parsed->score) : stavel_model::score::Score{};
}

// The types are whole elements put in as they are, so a credit may carry none, one or several; the
// words are not escaped and must hold no markup characters.
std::string credit(std::string_view types, std::string_view words, std::string_view page = "1") {
    return "<credit page=\"" + std::string(page) + "\">" + std::string(types) + "<credit-words>" + std::string(words) +
           "</credit-words></credit>";
}

// Null when nothing was placed under the key, which is how the tests ask whether a credit was left
// out. An object's id serves as its index into the builder's objects.
const scene::PlacedObject* find(const testing::SceneFixture& f, SourceId key) {
    const auto id = f.builder.object_id(scene::ObjectKey::source(key));
    return id ? &f.builder.objects()[*id] : nullptr;
}

// The credit number counts all credits of the score, while the ordinal passes over a header: with
// a header as credit 0, the title is credit 1 with ordinal 0 and the composer credit 2 with
// ordinal 1.
SourceId credit_key(std::uint32_t credit, std::uint64_t word, std::uint64_t ordinal) {
    return {0, 0, credit, word, ComponentKind::Credit, ordinal};
}

TEST(ScoreCredits, CreditsOfTheFirstPageStandByTheirKind) {
    // The list gives each measure its system: both stand in system 0 here.
    auto f = testing::layout(
        credited(credit("<credit-type>Header</credit-type><credit-type>title</credit-type>", "Running head") +
                     credit("<credit-type>title</credit-type>", "Sonata") +
                     credit("<credit-type>composer</credit-type>", "Someone") + credit("", "First note") +
                     credit("", "Second note") + credit("<credit-type>title</credit-type>", "Later", "2"),
                 "<work><work-title>Sonata</work-title></work>"),
        {0, 0});
    add_score_credit_scene(f.builder, f.score, f.measures, testing::leland());
    EXPECT_FALSE(find(f, credit_key(0, 0, 0)));  // a header, whatever else it says
    const auto* title = find(f, credit_key(1, 0, 0));
    const auto* composer = find(f, credit_key(2, 0, 1));
    const auto* first = find(f, credit_key(3, 0, 2));
    const auto* second = find(f, credit_key(4, 0, 3));
    ASSERT_TRUE(title && composer && first && second);
    EXPECT_FALSE(find(f, credit_key(5, 0, 4)));  // another page's
    const shape::Bounds t = title->shapes.shape.bounds();
    EXPECT_NEAR((t.min_x + t.max_x) / 2.0, 20.0, 1e-6);  // the two measures' system spans 0 to 40
    // The composer ends at the system's right edge.
    EXPECT_NEAR(composer->shapes.shape.bounds().max_x, 40.0, 1e-6);
    // Credits without a type start at the left edge; the wider tolerance leaves room for ink that
    // does not begin exactly there.
    EXPECT_NEAR(first->shapes.shape.bounds().min_x, 0.0, 0.5);
    EXPECT_LT(t.max_y, 0.0);
    // With y growing downwards, the later credit without a type stands above the earlier one, here
    // by more than 1.9 spaces.
    EXPECT_GT(first->attachments->front().point.y - second->attachments->front().point.y, 1.9);
    // The work title is the title credit's text: it is not placed a second time.
    EXPECT_FALSE(find(f, {0, 0, 0xFFFF'FFFFu, 0, ComponentKind::Credit, 0}));
}

TEST(ScoreCredits, AHeaderTitleWithoutCreditIsCentred) {
    // The second measure goes to another system, so the centre must come from the first system's
    // width of 20 alone, not from the whole layout's 40.
    auto f = testing::layout(credited("", "<work><work-title>Etude</work-title></work>"), {0, 1});
    add_score_credit_scene(f.builder, f.score, f.measures, testing::leland());
    const auto* title = find(f, {0, 0, 0xFFFF'FFFFu, 0, ComponentKind::Credit, 0});
    ASSERT_TRUE(title);
    const shape::Bounds t = title->shapes.shape.bounds();
    EXPECT_NEAR((t.min_x + t.max_x) / 2.0, 10.0, 1e-6);  // the first system holds one measure
}

}  // namespace
}  // namespace stavel_layout::notation
