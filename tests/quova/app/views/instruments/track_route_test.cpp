/*
 * Checks how a part's sound and wiring become the captions, colours and flags of a track.
 * `track_route` takes the part together with the bank summaries and yields two ladders of ever
 * shorter captions, a detail text and the marks for faults. The tests vary one side at a time: the
 * kind of sound, the wired channel, the matching bank summary or the issues on the part.
 * `RouteMetrics::measure` then turns the captions into widths, here with simple made-up measures.
 */
#include "quova/app/views/instruments/track_route.h"

#include <gtest/gtest.h>

namespace quova_app_views_instruments::track_sound_identity {
namespace {

namespace part_map = quova_app_racks_part_map;
constexpr auto kEn = Lang::English;

// Keeps only the captions, in ladder order, for comparing a whole ladder at once.
std::vector<std::string> chip_texts(const TrackRoute& route) {
    std::vector<std::string> out;
    for (const auto& step : route.chip_steps)
        out.push_back(step.text);
    return out;
}

// The channel is the number shown to the user, counted from 1: passing 5 gives "Ch 5". The fixed
// output "Out 3" lets a test see whether the detail names it or replaces it.
part_map::PartRoute bank_part(std::uint16_t number, std::optional<std::string> name, std::uint8_t channel) {
    part_map::PartRoute part;
    part.name = "Violin";
    part.sound = part_map::sound::Bank{number, std::move(name), "Kontakt"};
    part.wired_channel = channel;
    part.output = "Out 3";
    return part;
}

TEST(TrackRoute, GeneralMidiWithoutChannelOrProgramFallsBackToDefault) {
    part_map::PartRoute part;
    // A program name of nothing but spaces counts as missing, so the caption says "Default" and is
    // not left blank.
    part.score_program = "   ";
    const auto route = track_route(kEn, part, {});
    EXPECT_EQ(chip_texts(route), (std::vector<std::string>{"GM · Default", "GM"}));
    EXPECT_EQ(route.channel_label, "Ch –");
    EXPECT_EQ(route.channel_steps, (std::vector<std::string>{"GM · Ch –", "Ch –"}));
    EXPECT_EQ(route.detail, "General MIDI · Default · Channel assigned when the score compiles");
    EXPECT_FALSE(route.bank_colour);
    EXPECT_FALSE(route.bank_number);
}

TEST(TrackRoute, DedicatedPluginNamesItsScoreChannelOnlyWhenWired) {
    part_map::PartRoute part;
    part.sound = part_map::sound::Dedicated{"Surge", "VST3"};
    auto route = track_route(kEn, part, {});
    EXPECT_EQ(route.detail, "Surge · VST3 · Channel assigned when the score compiles");
    ASSERT_EQ(route.chip_steps.size(), 2u);
    // The flag beside the text is part of what is compared: it is set on the step that names the
    // plug-in and not on the bare format.
    EXPECT_EQ(route.chip_steps[0], (LadderStep{"VST3 · Surge", true}));
    EXPECT_EQ(route.chip_steps[1], (LadderStep{"VST3", false}));
    // The sound stays the same, so the added channel alone changes the end of the detail and
    // leaves a single channel step.
    part.wired_channel = 4;
    route = track_route(kEn, part, {});
    EXPECT_EQ(route.detail, "Surge · VST3 · MIDI channel 4 (score channel)");
    EXPECT_EQ(route.channel_steps, (std::vector<std::string>{"Ch 4"}));
}

TEST(TrackRoute, SharedRackWithoutBankDataUsesRackSteps) {
    // Number 0 with no name stands for a rack without bank data. The captions then say "Shared
    // rack", yet the route still has a bank number, 0, and a colour.
    part_map::PartRoute part = bank_part(0, std::nullopt, 2);
    const auto route = track_route(kEn, part, {});
    EXPECT_EQ(chip_texts(route), (std::vector<std::string>{"Shared rack · Kontakt", "Shared rack", "Rack"}));
    EXPECT_EQ(route.channel_steps, (std::vector<std::string>{"Rack · Ch 2", "Ch 2"}));
    EXPECT_EQ(route.bank_number, 0);
    EXPECT_EQ(route.bank_colour, 0xFFE14Du);
}

TEST(TrackRoute, NamedSharedOutputBankWrapsEveryStep) {
    part_map::BankSummary summary;
    summary.number = 3;
    summary.shared_output = true;
    summary.admission = "curated";
    const std::vector<part_map::BankSummary> banks{summary};
    // Ladders run from the fullest caption to the shortest. The chip loses the plug-in, then the
    // name, then the word "Bank", but keeps "shared" to the end; the channel ladder drops "shared"
    // first and the bank next.
    const auto route = track_route(kEn, bank_part(3, "Strings", 5), banks);
    EXPECT_EQ(chip_texts(route),
              (std::vector<std::string>{"Strings (Bank 3) · Kontakt · shared", "Strings (Bank 3) · shared",
                                        "Bank 3 · shared", "B3 · shared"}));
    EXPECT_EQ(route.channel_steps, (std::vector<std::string>{"B3 · Ch 5 · shared", "B3 · Ch 5", "Ch 5"}));
    // The shared output takes the place of "Output Out 3", although the part still has that output
    // set.
    EXPECT_EQ(route.detail, "Strings (Bank 3) · Kontakt · MIDI channel 5 · Shared main output");
    EXPECT_FALSE(route.advanced);
}

TEST(TrackRoute, ParkedSummariesNeitherShareNorMarkAdvanced) {
    part_map::BankSummary parked;
    parked.number = 2;
    // The summary's number matches the part's bank and its other fields ask for both marks. Only
    // `parked` keeps them from showing.
    parked.parked = true;
    parked.shared_output = true;
    parked.admission = "override";
    const std::vector<part_map::BankSummary> banks{parked};
    const auto route = track_route(kEn, bank_part(2, std::nullopt, 1), banks);
    EXPECT_EQ(route.detail, "Bank 2 · Kontakt · MIDI channel 1 · Output Out 3");
    EXPECT_FALSE(route.advanced);
    EXPECT_EQ(chip_texts(route), (std::vector<std::string>{"Bank 2 · Kontakt", "Bank 2", "B2"}));
}

TEST(TrackRoute, IssuesAddTheirLinesAndAClashHidesTheFaultLine) {
    part_map::BankSummary summary;
    summary.number = 9;
    summary.admission = "override";
    const std::vector<part_map::BankSummary> banks{summary};
    auto part = bank_part(9, std::nullopt, 1);
    // All three kinds of issue at once. The fault still sets `validation_failed`, but the detail
    // gives only the clash as the reason for silence, so the user does not read two explanations
    // for one quiet bank.
    part.issues = {part_map::issue::Mismatch{1, 1}, part_map::issue::Faulted{}, part_map::issue::Clash{"Viola"}};
    const auto route = track_route(kEn, part, banks);
    EXPECT_TRUE(route.channel_clash);
    EXPECT_TRUE(route.validation_failed);
    EXPECT_TRUE(route.advanced);
    EXPECT_EQ(route.score_channel_badge, "1");
    EXPECT_EQ(route.bank_colour, 0xFFE14Du);  // bank 9 shares bank 1's colour
    EXPECT_EQ(route.detail,
              "Bank 9 · Kontakt · MIDI channel 1 · Output Out 3\n"
              "Score channel 1 → wired to Bank 9 Ch 1\n"
              "Ch 1 is also used by Viola in Bank 9 — this bank is not playing.\n"
              "Advanced bank — this plug-in is not on Quova's curated bank list.");

    // With the clash gone, the fault gets its own line.
    part.issues = {part_map::issue::Faulted{}};
    EXPECT_NE(track_route(kEn, part, banks).detail.find("This bank failed validation and is not playing"),
              std::string::npos);
    // On a part outside banks a fault marks nothing.
    part_map::PartRoute general;
    general.issues = {part_map::issue::Faulted{}};
    EXPECT_FALSE(track_route(kEn, general, {}).validation_failed);
}

TEST(TrackRoute, MetricsKeepAOneDigitBadgeAsWideAsTwoDigits) {
    part_map::PartRoute part = bank_part(1, std::nullopt, 2);
    part.issues = {part_map::issue::Mismatch{1, 2}};
    const auto route = track_route(kEn, part, {});
    // Widths are byte counts times a fixed factor, so the expected numbers can be worked out by
    // hand without loading a font.
    const MeasureText at10 = [](std::string_view t) { return float(t.size()) * 10; };
    const MeasureText at9 = [](std::string_view t) { return float(t.size()) * 9; };
    const auto m = RouteMetrics::measure(route, at10, at9);
    // The badge "1" alone would measure 10 and 9. It is given the room of two digits, 20 and 18,
    // so its width does not change between channels such as 9 and 10.
    EXPECT_EQ(m.badge_width, 20);
    EXPECT_EQ(m.badge_width_small, 18);
    EXPECT_EQ(m.chip_widths.size(), route.chip_steps.size());
    // Channel steps are measured with the second, smaller measure.
    EXPECT_EQ(m.channel_widths.front(), float(route.channel_steps.front().size()) * 9);
    // Without a badge the width is 0; the two-digit minimum applies only when there is one to
    // show.
    EXPECT_EQ(RouteMetrics::measure(track_route(kEn, {}, {}), at10, at9).badge_width, 0);
}

}  // namespace
}  // namespace quova_app_views_instruments::track_sound_identity
