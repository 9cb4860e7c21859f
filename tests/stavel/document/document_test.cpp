/*
 * Checks the identities that tie a document to what is made from it: the revision of its text, the
 * canonical byte stream that is hashed, and the identity of a layout. Expected digests come from
 * bytes assembled by hand, so a changed tag, width or order in the stream shows up as a mismatch.
 * The layout tests then alter one input at a time and require a new identity. Finally a real
 * layout must carry both identities and answer highlight questions only for its own revision.
 */
#include "stavel/document/document.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "base/sha2.h"
#include "stavel/document/canonical_fingerprint.h"
#include "stavel/document/temporal_source_index.h"
#include "stavel/paint/painter.h"

namespace stavel_document {
namespace {

using stavel_layout::style::CourtesyAccidentals;
using stavel_layout::style::LayoutStyle;
using stavel_model::score::Score;

/// The bytes a canonical stream should hold, written out by hand.
struct Stream {
    std::vector<std::uint8_t> bytes;

    Stream& raw(std::string_view text) {
        bytes.insert(bytes.end(), text.begin(), text.end());
        return *this;
    }
    Stream& byte(std::uint8_t b) {
        bytes.push_back(b);
        return *this;
    }
    // Writes the low size bytes of value, lowest first, whatever the host's byte order: 0x0102 in
    // two bytes gives 02 01.
    Stream& le(std::uint64_t value, int size) {
        for (int i = 0; i < size; ++i) {
            bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
        return *this;
    }
    // The length in front keeps neighbouring texts apart: "ab" then "c" cannot give the same bytes
    // as "a" then "bc".
    Stream& text(std::string_view value) { return byte(0x02).le(value.size(), 8).raw(value); }
    // Every stream opens with this prefix, so equal contents under another domain or version hash
    // differently.
    Stream& start(std::string_view domain, std::uint32_t version) {
        return raw("stavel/canonical-fingerprint").byte(0).text(domain).byte(0x07).le(version, 4);
    }
    [[nodiscard]] base::Sha256Digest digest() const { return base::sha256(bytes); }
};

// Both arguments are pasted in as markup without escaping, so they must already be well-formed
// elements.
std::string musicxml(std::string_view measures, std::string_view abbreviation = "") {
    return std::string(
               "<?xml version=\"1.0\"?><score-partwise version=\"4.0\"><part-list><score-part id=\"P1\">"
               "<part-name>Flute</part-name>") +
           std::string(abbreviation) + "</score-part></part-list><part id=\"P1\">" + std::string(measures) +
           "</part></score-partwise>";
}

const std::string kTwoMeasures = musicxml(
    "<measure number=\"1\"><attributes><divisions>1</divisions></attributes><note><pitch><step>C</step>"
    "<octave>5</octave></pitch><duration>4</duration><type>whole</type></note></measure><measure number=\"2\">"
    "<note><pitch><step>D</step><octave>5</octave></pitch><duration>4</duration><type>whole</type></note></measure>");

Document parsed(std::string_view text) {
    auto document = Document::parse_str(text);
    EXPECT_TRUE(document.has_value());
    return std::move(*document);
}

// The painter is made once, on first use, and stays alive until the program ends, so the returned
// reference remains valid across tests.
const stavel_paint::font::FontContext& font() {
    static const stavel_paint::Painter painter = *stavel_paint::Painter::create();
    return painter.font();
}

TEST(ScoreRevision, IsTheCanonicalDigestOfTheTextsBytes) {
    // Lengths around the digest's and the stream's block sizes, so every padding case and the direct path for
    // long texts are met.
    for (const std::size_t length : {0, 1, 5, 6, 7, 55, 56, 63, 64, 200, 255, 256, 257, 1000}) {
        const std::string text(length, 'x');
        Stream expected;
        // The text goes in as counted raw bytes under tag 0x01, not as a text item under 0x02.
        // What precedes it is 100 bytes long, so even the empty text is hashed over more than one
        // 64-byte block.
        expected.start("stavel/score-revision", 1).text("root-musicxml-utf8").byte(0x01).le(length, 8).raw(text);
        EXPECT_EQ(score_revision(text).bytes, expected.digest()) << length;
    }
    const Document a = parsed(kTwoMeasures);
    EXPECT_EQ(a.revision(), parsed(kTwoMeasures).revision());
    EXPECT_EQ(a.revision(), score_revision(kTwoMeasures));
    // The revision follows the bytes, not the music: a trailing newline or another line ending
    // makes a new one.
    EXPECT_NE(a.revision(), parsed(kTwoMeasures + "\n").revision());
    EXPECT_NE(score_revision("a\nb"), score_revision("a\r\nb"));
}

TEST(ScoreRevision, ATextTheReaderRejectsGivesItsError) {
    // The root element is never closed, so reading fails before there is a document.
    const auto document = Document::parse_str("<score-partwise>");
    ASSERT_FALSE(document);
    EXPECT_FALSE(document.error().message().empty());
}

TEST(Document, PerformancesAreCompiledForTheDocumentsRevision) {
    const Document document = parsed(kTwoMeasures);
    const auto plan = document.compile_performance({});
    ASSERT_TRUE(plan) << plan.error().message();
    EXPECT_EQ(plan->revision, document.revision());
}

TEST(CanonicalFingerprint, ItemsCarryTheirTagsAndReducedRatios) {
    // The expected stream below repeats these calls in the same order. An optional item writes its
    // own tag and a 0 or 1, and when present is followed by the complete item with its own tag, as
    // in 0x03, 1, then the text "ab".
    CanonicalFingerprint f("d", 3);
    f.optional_text(std::nullopt);
    f.optional_text(std::string("ab"));
    f.boolean(true);
    f.u8(7);
    f.u16(0x0102);
    f.u64(9);
    f.sequence(2);
    f.f64(-0.0);
    f.optional_f64(std::nullopt);
    f.optional_f64(1.5);
    // Ratios are stored in lowest terms with the sign on the numerator: 3/6 becomes 1 and 2, and
    // -3/6 becomes -1 and 2, the -1 written as eight 0xFF bytes.
    f.ratio(3, 6);
    f.ratio(-3, 6);
    f.ratio(0, 1);
    f.font_context({1, 2, 3, 4});
    Stream s;
    s.start("d", 3).byte(0x03).byte(0).byte(0x03).byte(1).text("ab").byte(0x04).byte(1).byte(0x05).byte(7);
    s.byte(0x06).le(0x0102, 2).byte(0x08).le(9, 8).byte(0x09).le(2, 8);
    // Doubles go in by their bits, so negative zero keeps its sign bit and differs from plain
    // zero.
    s.byte(0x0a).le(0x8000'0000'0000'0000ULL, 8).byte(0x0b).byte(0).byte(0x0b).byte(1).byte(0x0a);
    std::uint64_t one_and_a_half = 0;
    const double value = 1.5;
    // Copies the bit pattern; a cast would convert 1.5 to the integer 1.
    std::memcpy(&one_and_a_half, &value, 8);
    s.le(one_and_a_half, 8);
    s.byte(0x0c).le(1, 8).le(2, 8).byte(0x0c).le(static_cast<std::uint64_t>(-1), 8).le(2, 8);
    s.byte(0x0c).le(0, 8).le(1, 8).byte(0x0d).le(1, 8).le(2, 8).le(3, 8).le(4, 8);
    EXPECT_EQ(f.finish(), s.digest());
}

TEST(TemporalSourceIndex, WritesPartsMeasuresAndEventPlaces) {
    const Document document = parsed(kTwoMeasures);
    CanonicalFingerprint f("t", 1);
    encode_temporal_source_index(f, document.score()->parts);
    Stream s;
    // One part, then its id, its name and an absent abbreviation. Each count comes before its
    // items, which lets parts, measures and events nest without closing marks.
    s.start("t", 1).text("temporal-source-index").byte(0x09).le(1, 8).text("P1").text("Flute").byte(0x03).byte(0);
    s.byte(0x05).byte(1).byte(0x09).le(2, 8);
    for (const char* number : {"1", "2"}) {
        const auto& measure = document.score()->parts[0].measures[number[0] == '1' ? 0 : 1];
        s.text(number).byte(0x04).byte(0).byte(0x04).byte(0).byte(0x04).byte(0).byte(0x09).le(measure.events.size(), 8);
        // Offsets, staves and voices are taken from the parsed score, so this pins how they are
        // encoded and leaves it to the reader which values they have.
        for (const auto& event : measure.events) {
            s.byte(0x0c).le(static_cast<std::uint64_t>(event.offset.num), 8).le(event.offset.den, 8);
            s.byte(0x05).byte(event.staff).byte(0x05).byte(event.voice);
        }
    }
    EXPECT_EQ(f.finish(), s.digest());

    // No parts still leave the label and a count of 0 in the stream.
    CanonicalFingerprint empty("t", 1);
    encode_temporal_source_index(empty, {});
    EXPECT_EQ(empty.finish(), Stream().start("t", 1).text("temporal-source-index").byte(0x09).le(0, 8).digest());
}

TEST(LayoutArtifactIdentity, FollowsTheScoreAsReadNotOnlyTheText) {
    const Document document = parsed(kTwoMeasures);
    const Score& score = *document.score();
    // The revision passed in stays the same for all the edits, so any difference below has to come
    // from the score itself or from the font context.
    const auto base = layout_artifact_identity(document.revision(), score, {}, {});
    EXPECT_EQ(base, layout_artifact_identity(document.revision(), score, {}, {}));
    const std::vector<std::function<void(Score&)>> edits{
        [](Score& s) { s.parts[0].measures[1].events[0].staff = 2; },
        [](Score& s) { s.parts[0].measures[1].events[0].voice = 2; },
        [](Score& s) { s.parts[0].measures[0].implicit = true; },
        [](Score& s) { s.parts[0].measures[0].new_system = true; },
        [](Score& s) { s.parts[0].measures[0].new_page = true; },
        [](Score& s) { s.parts[0].abbreviation = "Fl."; },
        [](Score& s) { s.parts[0].measures[1].events[0].offset = stavel_model::ratio::Ratio(1, 4); },
        [](Score& s) { s.parts[0].measures[1].events.push_back(s.parts[0].measures[1].events[0]); },
    };
    for (std::size_t i = 0; i < edits.size(); ++i) {
        // Each edit starts from a fresh copy, so one that failed to count could not hide behind an
        // earlier one.
        Score edited = score;
        edits[i](edited);
        EXPECT_TRUE(layout_artifact_identity(document.revision(), edited, {}, {}) != base) << i;
    }
    EXPECT_NE(layout_artifact_identity(document.revision(), score, {}, {1, 0, 0, 0}), base);
}

TEST(LayoutArtifactIdentity, EveryStyleValueAndOptionCounts) {
    const Document document = parsed(kTwoMeasures);
    const auto identity = [&](const LayoutStyle& style) {
        return layout_artifact_identity(document.revision(), *document.score(), style, {});
    };
    const auto base = identity({});
    // Every edit must move its field away from the default, or it would repeat the base identity.
    // The nextafter steps change a double by the least possible amount, which shows that values
    // enter without rounding.
    const std::vector<std::function<void(LayoutStyle&)>> edits{
        [](LayoutStyle& s) { s.accidental_notehead = std::nextafter(s.accidental_notehead, 1.0); },
        [](LayoutStyle& s) { s.solver_limits.slur_trials += 1; },
        [](LayoutStyle& s) { s.system_printable_width = s.system_width; },
        [](LayoutStyle& s) { s.avoid_single_measure_last_system = false; },
        [](LayoutStyle& s) { s.minimum_vertical_clearance = std::nextafter(s.minimum_vertical_clearance, 2.0); },
        [](LayoutStyle& s) { s.default_bpm = std::nextafter(s.default_bpm, 0.0); },
        [](LayoutStyle& s) { s.courtesy_accidentals = CourtesyAccidentals::AfterBarline; },
        [](LayoutStyle& s) { s.courtesy_accidentals = CourtesyAccidentals::AfterKeyChange; },
        [](LayoutStyle& s) { s.lyrics_auto_melisma = true; },
        [](LayoutStyle& s) { s.staff_size = std::nan(""); },
        [](LayoutStyle& s) { s.continuous_part_names = true; },
        [](LayoutStyle& s) { s.notehead_notehead = s.segment_padding; },
        [](LayoutStyle& s) { s.ledger_ledger = s.segment_padding; },
        [](LayoutStyle& s) { s.flag_notehead = s.segment_padding; },
        [](LayoutStyle& s) { s.profile.part = 0; },
        [](LayoutStyle& s) { s.profile.system_mode = stavel_layout::style::SystemMode::paged(); },
    };
    // Each identity is compared with all earlier ones, not just the base, so two edits may not
    // collide either: the three that copy segment_padding into different fields must give three
    // identities.
    std::vector<LayoutArtifactId> seen{base};
    for (std::size_t i = 0; i < edits.size(); ++i) {
        LayoutStyle style;
        edits[i](style);
        const auto changed = identity(style);
        EXPECT_EQ(std::ranges::count(seen, changed), 0) << i;
        seen.push_back(changed);
    }
    // Values the engine keeps to itself stay out.
    LayoutStyle own;
    own.word_clearance = 9.0;
    EXPECT_EQ(identity(own), base);

    // The two zeros compare equal as doubles, so only encoding by bits separates them.
    LayoutStyle zero;
    zero.staff_size = 0.0;
    LayoutStyle negative_zero;
    negative_zero.staff_size = -0.0;
    EXPECT_NE(identity(zero), identity(negative_zero));

    using stavel_layout::spacing::MeasureWidthOverride;
    // The same two overrides in the other order make another identity; the list is not sorted
    // first.
    LayoutStyle forward;
    forward.horizontal.overrides =
        std::make_shared<const std::vector<MeasureWidthOverride>>(std::vector<MeasureWidthOverride>{{0, 20}, {1, 30}});
    LayoutStyle backward;
    backward.horizontal.overrides =
        std::make_shared<const std::vector<MeasureWidthOverride>>(std::vector<MeasureWidthOverride>{{1, 30}, {0, 20}});
    EXPECT_NE(identity(forward), identity(backward));
}

TEST(DocumentLayout, CarriesTheRevisionAndAnswersHighlightsOnlyForIt) {
    const Document document = parsed(kTwoMeasures);
    auto laid = document.layout({}, font());
    ASSERT_TRUE(laid) << laid.error().message();
    EXPECT_EQ(laid->score_revision, document.revision());
    EXPECT_EQ(laid->artifact_id,
              layout_artifact_identity(document.revision(), *document.score(), {}, font().context_id()));
    EXPECT_EQ(laid->layout.font_context, font().context_id());

    // The first measure's note, wherever the reader put it among the measure's events.
    bool answered = false;
    // Every event index of the measure is tried, because the test does not assume which one is the
    // note. Asking about an event without a notehead still succeeds and merely yields nothing, so
    // one answer in the whole loop is enough.
    const auto events = static_cast<std::uint32_t>(document.score()->parts[0].measures[0].events.size());
    for (std::uint32_t event = 0; event < events; ++event) {
        const stavel_model::identity::SourceId note{0, 0, event, 0, stavel_model::identity::ComponentKind::Notehead, 0};
        auto own = laid->highlight_geometry(document.revision(), note, false);
        ASSERT_TRUE(own);
        answered = answered || own->next().has_value();
        // The extra space leaves the music alone but changes the revision, and that is enough to
        // be refused.
        EXPECT_FALSE(laid->highlight_geometry(parsed(kTwoMeasures + " ").revision(), note, false));
    }
    EXPECT_TRUE(answered);

    // The score has one part, so part 5 cannot be laid out. The default layout afterwards shows
    // that the failure leaves the document usable.
    LayoutStyle missing_part;
    missing_part.profile.part = 5;
    EXPECT_FALSE(document.layout(missing_part, font()));
    EXPECT_TRUE(document.layout({}, font()));
}

}  // namespace
}  // namespace stavel_document
