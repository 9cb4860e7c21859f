/*
 * Pins the rules that carry a chat message towards a wiring proposal: whether it asks for wiring
 * at all, how the tool's JSON arguments are parsed or refused, how a part is found from a query,
 * how the request is quoted, and when a stamp over the part rows stops being equal. The tests
 * build their own values and share no state, so they can run in any order. Refusals are compared
 * with their full English text, so rewording a message in the code means changing it here too.
 */
#include "quova/app/assistant/wiring_proposal.h"

#include <gtest/gtest.h>

namespace quova_app_assistant {
namespace {

using quova_app_racks_part_map::PartRow;

// A literal that doesn't parse fails the test but doesn't stop it, so an empty value is returned
// instead of dereferencing an absent result.
base::JsonValue args(std::string_view json) {
    auto parsed = base::parse_json(json);
    EXPECT_TRUE(parsed.has_value()) << json;
    return parsed ? std::move(*parsed) : base::JsonValue();
}

// Fills in the name and leaves the other fields at their defaults, so the gate's answers here can
// rest on names alone.
std::vector<quova_app_catalog::InstrumentInfo> instruments(std::initializer_list<const char*> names) {
    std::vector<quova_app_catalog::InstrumentInfo> out;
    for (const char* name : names) {
        out.emplace_back();
        out.back().name = name;
    }
    return out;
}

TEST(WiringGate, OpensOnlyForWordsAboutWiringOrAnInstalledInstrumentsName) {
    const auto installed = instruments({"Pianoteq 8", "EQ"});
    const struct {
        const char* message;
        bool asks;
    } cases[] = {
        {"Put the flute in bank 2", true},
        {"move the viola to ch 4", true},
        {"Pon la flauta en el canal 3", true},
        {"Rewire the strings, please", true},
        {"Send the horn to output 3", true},
        {"make the flute louder", false},
        {"which chord is this?", false},  // "ch" only as a whole word
        {"play it on pianoteq", true},    // the instrument's naming word
        {"use PIANOTEQ8 for the left hand", true},
        {"add an eq", false},  // names of three letters or fewer never count
    };
    for (const auto& c : cases)
        EXPECT_EQ(asks_for_wiring(c.message, installed), c.asks) << c.message;
}

// A channel that is present is judged before the action's own needs: remove_from_bank fails on
// channel 0 although it parses without one. In the last row a null channel counts as absent, and
// the unusable bank "x" passes because that action doesn't read it.
TEST(WiringArguments, ChannelIsCheckedFirstThenEachActionsOwnArgument) {
    constexpr const char* kChannels = "MIDI channels are 1–16.";
    const struct {
        const char* json;
        const char* error;  // none: parsed
    } cases[] = {
        {R"({"action":"remove_from_bank","channel":0})", kChannels},
        {R"({"action":"assign_bank","bank":2,"channel":17})", kChannels},
        {R"({"action":"set_channel","channel":"4"})", kChannels},
        {R"({"action":"set_channel","channel":4.5})", kChannels},
        {R"({"action":"assign_bank","bank":0})", "assign_bank needs `bank`: a bank number from the part map"},
        {R"({"action":"assign_bank","bank":65536})", "assign_bank needs `bank`: a bank number from the part map"},
        {R"({"action":"set_channel"})", "set_channel needs `channel` (1-16)"},
        {R"({"action":"new_bank","product":"   "})",
         "new_bank needs `product`: a bank-capable plug-in (e.g. \"Kontakt 7\")"},
        {R"({"action":"louder"})", "`action` must be assign_bank, set_channel, remove_from_bank or new_bank"},
        {R"({"action":" remove_from_bank ","bank":"x","channel":null})", nullptr},
    };
    for (const auto& c : cases) {
        const auto parsed = ProposedAction::from_args(args(c.json));
        // A null error marks a row that must parse. The ASSERT keeps error() from being called on
        // a success.
        if (c.error) {
            ASSERT_FALSE(parsed) << c.json;
            EXPECT_EQ(parsed.error().message_in(Lang::English), c.error) << c.json;
        } else {
            EXPECT_TRUE(parsed) << c.json;
        }
    }
    const auto bank = ProposedAction::from_args(args(R"({"action":"new_bank","product":" Kontakt 7 ","channel":3})"));
    ASSERT_TRUE(bank);
    // Comparing the whole kind shows both that the spaces around the product are trimmed and that
    // the channel is kept.
    EXPECT_EQ(bank->kind, (ProposedAction{proposed::NewBank{"Kontakt 7", 3}}).kind);
    EXPECT_EQ(bank->text(), "new_bank");
}

TEST(WiringParts, AreFoundByVoiceKeyThenAWordOfItThenTheirName) {
    const PartCandidate parts[] = {{"Fl", "Flute"}, {"RH LH", "Piano"}, {"Vla", "Viola"}};
    // No key equals "LH", but it is one of the two words in "RH LH", so the piano at index 1 is
    // found.
    EXPECT_EQ(find_part(parts, part_query("V:LH")), 1U);
    EXPECT_EQ(find_part(parts, part_query("  V: Vla ")), 2U);
    EXPECT_EQ(find_part(parts, part_query("flute")), 0U);
    EXPECT_EQ(find_part(parts, part_query("RH")), 1U);
    // Nothing is left after the prefix, and an empty query must match no part rather than the
    // first.
    EXPECT_EQ(find_part(parts, part_query("V:")), std::nullopt);
    EXPECT_EQ(find_part(parts, part_query("Oboe")), std::nullopt);

    EXPECT_FALSE(part_argument(args(R"({"part":"  "})")));
    // Click has no voice key, so it is left out of the parts listed in the message below.
    const std::vector<PartRow> rows{{"Flute", "Fl", 1, {}, false}, {"Click", std::nullopt, {}, {}, false}};
    EXPECT_EQ(unknown_part("V:Ob", rows).message_in(Lang::English), "No part matches \"V:Ob\". Parts: V:Fl \"Flute\"");
}

TEST(WiringRequests, AreQuotedOnOneLineOfAtMost140Characters) {
    EXPECT_EQ(quote_request("  put the\nflute   in\tbank 2 "), "put the flute in bank 2");
    // Of 200 characters 139 are kept, and the ellipsis makes 140. The limit counts characters, as
    // the ellipsis alone takes three bytes in UTF-8.
    const std::string quoted = quote_request(std::string(200, 'a'));
    const std::string kept(139, 'a');
    EXPECT_TRUE(quoted.starts_with(kept));
    EXPECT_EQ(quoted.substr(kept.size()), "…");
    EXPECT_EQ(quote_request(std::string(140, 'b')), std::string(140, 'b'));
}

TEST(WiringStamps, ChangeWithTheRevisionAndWithAPartsKeyOrChannel) {
    std::vector<PartRow> rows{{"Flute", "Fl", 1, {}, false}, {"Oboe", "Ob", std::nullopt, {}, false}};
    const auto stamp = WiringStamp::of(4, rows);
    EXPECT_EQ(WiringStamp::of(4, rows), stamp);
    EXPECT_NE(WiringStamp::of(5, rows), stamp);
    rows[1].score_channel = 2;
    EXPECT_NE(WiringStamp::of(4, rows), stamp);
    // Each change is undone before the next, so every comparison with the first stamp tests one
    // difference.
    rows[1].score_channel.reset();
    rows[0].voice_key = "Fl2";
    EXPECT_NE(WiringStamp::of(4, rows), stamp);
    rows[0].voice_key = "Fl";
    rows[0].name = "Piccolo";  // a name alone is no wiring change
    EXPECT_EQ(WiringStamp::of(4, rows), stamp);
}

TEST(WiringTool, OffersItsArgumentsWithPartAndActionRequired) {
    const auto def = wiring_tool_def();
    EXPECT_EQ(def.name, "propose_wiring");
    const auto* required = def.parameters.member("required");
    ASSERT_NE(required, nullptr);
    ASSERT_NE(required->if_array(), nullptr);
    EXPECT_EQ(required->if_array()->size(), 2U);
    const auto* properties = def.parameters.member("properties");
    ASSERT_NE(properties, nullptr);
    for (const char* key : {"part", "action", "bank", "channel", "product"})
        EXPECT_NE(properties->member(key), nullptr) << key;
}

}  // namespace
}  // namespace quova_app_assistant
