// Attributes elements: which staves their events land on, and how refused values leave the rest of the record.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "reader_test_support.h"

namespace stavel_musicxml {
namespace {

using stavel_model::ratio::Ratio;
using namespace stavel_musicxml::testing;
namespace music = stavel_model::music;
namespace style = stavel_model::music::measure_style;
namespace score = stavel_model::score;

/// The events of one measure of the first part that hold a Payload, with their staves.
template <class Payload>
std::vector<std::pair<Payload, std::uint8_t>> events_of(const ParsedScore& parsed, std::size_t measure) {
    // The at calls throw when the part or measure was not read, which fails the test instead of
    // reading past the end.
    std::vector<std::pair<Payload, std::uint8_t>> found;
    for (const score::Event& event : parsed.score.parts.at(0).measures.at(measure).events) {
        // The pointer is null for an event of another kind, which is passed over. The order of the
        // events found stays that of the measure.
        if (const auto* payload = std::get_if<Payload>(&event.kind)) {
            found.emplace_back(*payload, event.staff);
        }
    }
    return found;
}

// Repeated staves are kept and nothing is sorted, so comparing the result checks the order of the
// events as well.
std::vector<std::uint8_t> staves_of(const auto& events) {
    std::vector<std::uint8_t> staves;
    for (const auto& [payload, staff] : events) {
        staves.push_back(staff);
    }
    return staves;
}

std::vector<std::pair<std::string, std::string>> located_skips(const ParsedScore& parsed) {
    // Only notes of the skipped kind are collected, each with its location, so a message reported
    // at the wrong element fails too.
    std::vector<std::pair<std::string, std::string>> skips;
    for (const auto& note : notes_of<error::Skipped>(parsed)) {
        skips.emplace_back(note.location, note.message);
    }
    return skips;
}

TEST(Attributes, UnnumberedElementsApplyToEveryStaffKnownSoFar) {
    // Leaves out the staves element, so this key is read before the part has a known staff count.
    const std::string late_staves = "<attributes><divisions>1</divisions><key><fifths>1</fifths></key></attributes>";
    auto parsed = read(one_part({
        late_staves + quarter(),
        "<attributes><staves>2</staves><key><fifths>2</fifths></key><key number=\"2\"><fifths>3</fifths></key>"
        "<measure-style><multiple-rest>4</multiple-rest><slash type=\"start\"/></measure-style></attributes>" +
            quarter(),
        "<attributes><staves>3</staves><time><beats>3</beats><beat-type>4</beat-type></time></attributes>" + quarter(),
    }));
    // Before the staff count is known a key reaches staff 1 only.
    EXPECT_EQ(staves_of(events_of<music::KeySignature>(parsed, 0)), (std::vector<std::uint8_t>{1}));
    // The unnumbered key becomes one event on staff 1 and one on staff 2. The key numbered 2 then
    // adds its own on staff 2 alone, after the general one, so staff 2 has two keys and their
    // order matters.
    auto keys = events_of<music::KeySignature>(parsed, 1);
    EXPECT_EQ(staves_of(keys), (std::vector<std::uint8_t>{1, 2, 2}));
    EXPECT_EQ(std::get<music::TraditionalKey>(keys[2].first.kind).fifths, 3);
    // Each child of a measure style is appended for every staff before the next child is read.
    auto styles = events_of<music::MeasureStyle>(parsed, 1);
    ASSERT_EQ(styles.size(), 4U);
    EXPECT_EQ(staves_of(styles), (std::vector<std::uint8_t>{1, 2, 1, 2}));
    // Index 1 is the copy for staff 2, which must carry the same count as the one for staff 1.
    EXPECT_EQ(std::get<style::MultipleRest>(styles[1].first).count, 4U);
    EXPECT_TRUE(std::holds_alternative<style::Slash>(styles[2].first));
    // The first readable staves element fixes the count; a later one changes nothing.
    EXPECT_EQ(staves_of(events_of<music::TimeSignature>(parsed, 2)), (std::vector<std::uint8_t>{1, 2}));
    // The 3 given in the third measure is ignored, so the time signature there reached two staves.
    EXPECT_EQ(parsed.score.parts[0].staves, 2);
}

TEST(Attributes, KeyAndTimeValues) {
    auto parsed = read(one_part({
        "<attributes><divisions>1</divisions><key><fifths>200</fifths></key><key number=\"1\"><fifths>-200</fifths>"
        "</key><key><fifths>x</fifths></key><key><key-step>c</key-step><key-alter>1</key-alter>"
        "<key-step>F</key-step><key-alter>-0.5</key-alter><key-accidental>bogus</key-accidental></key>"
        "<time><beats>3 + 2</beats><beat-type>8</beat-type></time><time><beats>3+0</beats><beat-type>4</beat-type>"
        "</time><time symbol=\"common\"/></attributes>" +
            quarter(),
    }));
    auto keys = events_of<music::KeySignature>(parsed, 0);
    // Four keys are read and three remain: the one with fifths x is dropped whole, while the last
    // keeps the part of it that can be read.
    ASSERT_EQ(keys.size(), 3U);
    // Fifths are held to the range of a signed byte, so 200 becomes 127 and -200 becomes -128,
    // without a skipped note for either.
    EXPECT_EQ(std::get<music::TraditionalKey>(keys[0].first.kind).fifths, 127);
    EXPECT_EQ(std::get<music::TraditionalKey>(keys[1].first.kind).fifths, -128);
    const auto& explicit_key = std::get<music::NonTraditionalKey>(keys[2].first.kind);
    // The lower-case step c is refused together with its alteration. F remains with -0.5 read as
    // the exact fraction -1/2, and the unknown accidental is dropped without taking the alteration
    // along.
    ASSERT_EQ(explicit_key.alterations.size(), 1U);
    EXPECT_EQ(explicit_key.alterations[0].step, music::Step::F);
    EXPECT_EQ(explicit_key.alterations[0].alter, Ratio(-1, 2));
    EXPECT_FALSE(explicit_key.alterations[0].accidental);

    auto times = events_of<music::TimeSignature>(parsed, 0);
    // The time of 3+0 is missing: a zero among the beats refuses its component, and a time left
    // without components is refused as a whole.
    ASSERT_EQ(times.size(), 2U);
    const auto& mixed = std::get<music::MeasuredTime>(times[0].first.form);
    EXPECT_EQ(mixed.components, (std::vector<music::TimeSignatureComponent>{{{3, 2}, 8}}));
    // The last time has only a symbol. Common time stands for 4/4, so the measure ratio is 1 even
    // though no beats were written.
    EXPECT_EQ(times[1].first.measure_ratio(), Ratio(1, 1));
    EXPECT_EQ(std::get<music::MeasuredTime>(times[1].first.form).symbol, music::TimeSymbol::Common);

    const std::string key = "part P1 measure 1 attributes key";
    const std::string time = "part P1 measure 1 attributes time";
    // A refused piece is reported at the key or time it belongs to, but the refusal of the whole
    // time is reported one level up, at the attributes. The clamped fifths do not appear.
    EXPECT_EQ(located_skips(parsed), (std::vector<std::pair<std::string, std::string>>{
                                         {key, "key"},
                                         {key, "nontraditional key alteration"},
                                         {key, "key-accidental"},
                                         {time, "time component"},
                                         {"part P1 measure 1 attributes", "time"},
                                     }));
}

TEST(Attributes, StaffDetailsRefuseEachBadValueAlone) {
    auto parsed = read(one_part({
        "<attributes><divisions>1</divisions><staff-details number=\"2\" show-frets=\"dots\" print-object=\"no\">"
        "<staff-type>ghost</staff-type><staff-lines>0</staff-lines><capo>0</capo><staff-size>-3</staff-size>"
        "<staff-tuning line=\"1\"><tuning-step>E</tuning-step><tuning-octave>2</tuning-octave></staff-tuning>"
        "<staff-tuning line=\"2\"><tuning-step>a</tuning-step><tuning-octave>2</tuning-octave></staff-tuning>"
        "<staff-tuning line=\"0\"><tuning-step>D</tuning-step><tuning-octave>3</tuning-octave></staff-tuning>"
        "</staff-details><staff-details number=\"x\"><staff-lines>5</staff-lines><staff-size>75.5</staff-size>"
        "</staff-details></attributes>" +
            quarter(),
    }));
    auto details = events_of<music::StaffDetails>(parsed, 0);
    ASSERT_EQ(details.size(), 2U);
    const music::StaffDetails& first = details[0].first;
    // The details land on staff 2 as numbered, although no staves element has been read.
    EXPECT_EQ(details[0].second, 2);
    EXPECT_FALSE(first.staff_type);
    EXPECT_FALSE(first.staff_lines);
    // Zero is a valid capo but not a valid number of staff lines, so the same digit is kept here
    // and refused there.
    EXPECT_EQ(first.capo, std::uint8_t{0});
    EXPECT_FALSE(first.staff_size);
    EXPECT_FALSE(first.show_frets);
    EXPECT_EQ(first.print_object, false);
    EXPECT_EQ(first.staff_tunings, (std::vector<music::StaffTuning>{{1, music::Step::E, Ratio{}, 2}}));
    // An unreadable number puts the details on staff 1.
    EXPECT_EQ(details[1].second, 1);
    EXPECT_EQ(details[1].first.staff_lines, std::uint8_t{5});
    // 75.5 is kept as the exact fraction 151/2.
    EXPECT_EQ(details[1].first.staff_size, Ratio(151, 2));

    const std::string at = "part P1 measure 1 attributes staff-details";
    // The notes do not follow the text: show-frets, an attribute of the opening tag, comes after
    // the child values, and both refused tunings come last. The unreadable number of the second
    // element leaves no note.
    EXPECT_EQ(located_skips(parsed), (std::vector<std::pair<std::string, std::string>>{
                                         {at, "staff-type \"ghost\""},
                                         {at, "staff-lines \"0\""},
                                         {at, "staff-size \"-3\""},
                                         {at, "show-frets \"dots\""},
                                         {at, "staff-tuning"},
                                         {at, "staff-tuning"},
                                     }));
}

TEST(Attributes, MeasureStylePhasesAndCounts) {
    auto parsed = read(one_part({
        "<attributes><divisions>1</divisions><measure-style number=\"1\"><multiple-rest>0</multiple-rest>"
        "<measure-repeat type=\"stop\" slashes=\"0\"></measure-repeat>"
        "<beat-repeat type=\"continue\" slashes=\"3\" use-dots=\"yes\"><slash-type>eighth</slash-type><slash-dot/>"
        "<slash-dot/></beat-repeat><slash use-stems=\"yes\"/><stripes/></measure-style></attributes>" +
            quarter(),
    }));
    auto styles = events_of<music::MeasureStyle>(parsed, 0);
    // A multiple rest without a usable count makes neither an event nor a note.
    ASSERT_EQ(styles.size(), 3U);
    const auto& repeat = std::get<style::MeasureRepeat>(styles[0].first);
    EXPECT_EQ(repeat.phase, music::MeasureStylePhase::Stop);
    // Slashes of 0 are raised to 1 and the missing measure count reads as 1, again without a note.
    EXPECT_EQ(repeat.slashes, 1);
    EXPECT_EQ(repeat.measures, 1U);
    // The type continue is reported as skipped, yet the repeat itself is kept with the phase Stop.
    // Its two slash-dot elements are counted as 2.
    EXPECT_EQ(std::get<style::BeatRepeat>(styles[1].first),
              (style::BeatRepeat{music::MeasureStylePhase::Stop, 3, music::NoteBase::Eighth, 2, true}));
    // A missing type reads as Start and leaves no note, unlike the unknown type above.
    EXPECT_EQ(std::get<style::Slash>(styles[2].first),
              (style::Slash{music::MeasureStylePhase::Start, std::nullopt, 0, true, false}));

    const std::string at = "part P1 measure 1 measure-style";
    EXPECT_EQ(located_skips(parsed), (std::vector<std::pair<std::string, std::string>>{
                                         {at, "beat-repeat type \"continue\""},
                                         {at, "stripes"},
                                     }));
}

TEST(Attributes, FirstAcceptedPartSymbolWins) {
    auto parsed = read(one_part({
        "<attributes><divisions>1</divisions><staves>2</staves><part-symbol>Brace</part-symbol>"
        "<part-symbol>bracket</part-symbol><part-symbol>line</part-symbol></attributes>" +
            quarter(),
    }));
    // Values are matched with their case, so Brace is refused and reported, and bracket becomes
    // the first accepted symbol. The later line is ignored without a note, which is why the list
    // below has one entry.
    EXPECT_EQ(parsed.score.parts[0].part_symbol, music::PartSymbol::Bracket);
    EXPECT_EQ(located_skips(parsed), (std::vector<std::pair<std::string, std::string>>{
                                         {"part P1 measure 1 attributes", "part-symbol \"Brace\""},
                                     }));
}

}  // namespace
}  // namespace stavel_musicxml
