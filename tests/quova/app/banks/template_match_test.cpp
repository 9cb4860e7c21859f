/*
 * Checks both directions between a live bank and a template. Capture turns a rack's members and
 * reserved channels into slots; in the other direction the template's plug-in is resolved among
 * the instruments, its slots are matched to the parts of a score, and the preview yields a change
 * set that the real planner must accept. Templates and parts count channels from 1 while the racks
 * store routes from 0, and the helpers below make that step.
 */
#include <gtest/gtest.h>

#include "quova/app/banks/template_capture.h"
#include "quova/app/banks/template_preview.h"
#include "quova/app/wiring/planner.h"

namespace {

using namespace quova_app_banks;
namespace racks = quova_app_racks;
namespace wiring = quova_app_wiring;
constexpr Lang kEn = Lang::English;
constexpr const char* kPath = "/plugins/Orchestra.vst3";
constexpr const char* kClass = "0123456789ABCDEF0123456789ABCDEF";

// Takes a channel counted from 1 and stores it from 0 in both routes: channel 3 becomes MIDI value
// 2 and bus 2. The channel must be at least 1, as 0 would wrap round to 255.
racks::RackMemberRoute member(std::size_t part, std::uint8_t channel, std::optional<std::string> label = {}) {
    racks::RackMemberRoute m;
    m.part_index = part;
    m.instrument_label = std::move(label);
    m.midi.value = racks::RackMidiRoute::Explicit{static_cast<std::uint8_t>(channel - 1)};
    m.output.value = racks::RackMemberOutput::Bus{static_cast<std::uint32_t>(channel - 1)};
    return m;
}

// The members are out of channel order, and parts 0 and 2 share channel 1. The unplaced Harp keeps
// stored channel 1, which is channel 2 as templates count it.
racks::InstrumentRack strings_bank() {
    racks::InstrumentRack rack;
    rack.id = 1;
    rack.path = kPath;
    rack.uid = racks::RackClassRef::explicit_text(kClass);
    rack.members = {member(1, 3, "Cellos"), member(0, 1), member(2, 1)};
    racks::UnplacedSlot gone;
    gone.voice_key = "Harp";
    gone.midi.value = racks::RackMidiRoute::Explicit{1};
    gone.output.value = racks::RackMemberOutput::Bus{1};
    rack.bank = racks::BankMeta{.number = 1, .unplaced = {gone}};
    return rack;
}

quova_app_catalog::InstrumentInfo orchestra_row(std::string uid = kClass, std::string path = kPath) {
    quova_app_catalog::InstrumentInfo row;
    row.uid = std::move(uid);
    row.name = "Orchestra";
    row.vendor = "Example";
    row.path = std::move(path);
    // Built from the row's own fields because the arguments have been moved from by now; this also
    // keeps row and component in agreement.
    row.component = std::make_shared<const quova_audio::instrument_component::InstrumentComponent>(
        quova_audio::instrument_component::Vst3Component{row.path, row.uid});
    return row;
}

TEST(TemplateCapture, SlotsComeFromMembersAndReservedChannels) {
    const std::vector<wiring::WiringPart> parts{
        {"Violin I", 1, "Violin"}, {"Cello", 3, "Violoncello"}, {"Viola", 2, {}}};
    const std::vector<racks::InstrumentRack> racks_list{strings_bank()};
    const wiring::WiringState state{parts, {}, racks_list, {}, false, 0, 0};
    racks::InstrumentRack bank = strings_bank();
    bank.state = racks::SharedPluginState(std::vector<std::uint8_t>(10));
    const auto captured = template_from_bank(kEn, state, {}, bank, "   ", true, false);
    ASSERT_TRUE(captured.has_value());
    const BankTemplate& t = captured->bank_template;
    ASSERT_EQ(t.slots.size(), 3u);  // the second member on channel 1 is left out
    EXPECT_EQ(t.slots[0].part_name, "Violin I");
    EXPECT_EQ(t.slots[1].part_name, "Harp");
    EXPECT_EQ(t.slots[1].instrument_name, std::nullopt);
    // The label stored on the member wins over the instrument name "Violoncello" of its part.
    EXPECT_EQ(t.slots[2].label, "Cellos");
    // A name of nothing but spaces falls back to the plug-in's name followed by "bank".
    EXPECT_EQ(t.name, "Orchestra bank");
    EXPECT_EQ(t.state_bytes, 10u);
    EXPECT_TRUE(valid_template_id(t.id));
    // An open editor matters only when the state is to be saved. The next line has the same last
    // argument but asks for no state, and the capture succeeds with 0 bytes.
    EXPECT_EQ(template_from_bank(kEn, state, {}, bank, "x", true, true).error().kind, TemplateError::Kind::EditorOpen);
    EXPECT_EQ(template_from_bank(kEn, state, {}, bank, "x", false, true)->bank_template.state_bytes, 0u);
}

TEST(TemplateCapture, ResolvingTheTemplatesPlugin) {
    BankTemplate t;
    t.plugin = {"Example", "Orchestra", kClass, "VST3", kPath};
    const quova_app_catalog::PluginPreferences preferences;
    // The same class id in lower case and at another path: a plug-in that was moved must still be
    // found, by its id and without regard to case.
    const std::vector<quova_app_catalog::InstrumentInfo> elsewhere{
        orchestra_row("0123456789abcdef0123456789abcdef", "/other/Orchestra.vst3")};
    const auto found = resolve_plugin(kEn, t, elsewhere, elsewhere, preferences);
    // Either answer shows that the plug-in was found, so the test holds whether or not it is
    // admitted as a bank host.
    if (const auto* plugin = std::get_if<wiring::NewBankPlugin>(&found)) {
        EXPECT_EQ(plugin->path, "/other/Orchestra.vst3");
    } else {
        // Not curated and not marked as a bank: found, but refused as a bank host.
        EXPECT_EQ(std::get<std::string>(found),
                  "Orchestra can no longer host a bank; mark it in Plug-in Manager › Treat as bank (advanced).");
    }
    // Missing from the first list but present in the second means installed and turned off, which
    // gets different advice from not installed.
    EXPECT_EQ(std::get<std::string>(resolve_plugin(kEn, t, {}, elsewhere, preferences)),
              "Orchestra is turned off in the Plug-in Manager; turn it on to use this template.");
    // Without a product name the message has to say "this plug-in".
    t.plugin.product.clear();
    EXPECT_EQ(std::get<std::string>(resolve_plugin(kEn, t, {}, {}, preferences)),
              "this plug-in is not installed or has not been scanned; install it or rescan in the Plug-in Manager.");
    // The format is refused although both lists hold a plug-in with the right class id.
    t.plugin.format = "AU";
    EXPECT_EQ(std::get<std::string>(resolve_plugin(kEn, t, elsewhere, elsewhere, preferences)),
              "Banks use the VST3 version of this plug-in");
}

TEST(TemplateMatching, NamesThenInstrumentsThenScoreChannels) {
    EXPECT_TRUE(same_name("Violín I", "violin   i"));
    // Two empty names must not be equal, or slots without a name would pair with parts without
    // one.
    EXPECT_FALSE(same_name("", ""));
    EXPECT_FALSE(same_name("Flûte", "Flute 2"));
    // This letter has no accent that Unicode can split off, so it stays as it is.
    EXPECT_EQ(fold_accent(U'ł'), U'ł');

    BankTemplate t;
    t.id = "tpl";
    t.plugin = {"", "Orchestra", kClass, "VST3", kPath};
    // One slot for each path: Oboe and Flute have part names, the third has an instrument name
    // alone, and the last has just a label and so can match nothing.
    t.slots = {{1, "Oboe", std::nullopt, std::nullopt, 0},
               {4, "Flute", std::nullopt, std::nullopt, 3},
               {6, "", "Clarinet", "Reed", std::nullopt},
               {9, "", std::nullopt, "Spare", std::nullopt}};
    const std::vector<wiring::WiringPart> parts{{"Flute", 1, {}},         {"flute", 4, {}}, {"OBOE", 2, {}},
                                                {"Cl. 1", 7, "clarinet"}, {"Horn", 5, {}},  {"Tuba", 16, {}}};
    racks::InstrumentRack tuba = racks::InstrumentRack::dedicated_compatibility(
        9, 5, racks::PartInstrument{"", "/plugins/Piano.vst3", {}, nullptr});
    racks::InstrumentRack bank;
    bank.id = 2;
    bank.path = kPath;
    // Part 4 is the Horn, which already sits in this bank and is therefore skipped with a reason.
    // Index 9 is beyond the six parts and must do no harm.
    bank.members = {member(4, 1), member(9, 2)};
    bank.bank = racks::BankMeta{.number = 1};
    const std::vector<racks::InstrumentRack> live{tuba, bank};
    const wiring::WiringState state{parts, {}, live, {}, false, 3, 4};
    const wiring::NewBankPlugin plugin{kPath, kClass, "Orchestra", racks::BankAdmission::Curated};
    const TemplatePreview p = preview(kEn, state, {}, plugin, t, std::nullopt);

    ASSERT_EQ(p.lines.size(), 3u);
    EXPECT_EQ(p.lines[0].part, 2u);  // Oboe by name
    EXPECT_EQ(p.lines[1].part, 1u);  // of the two flutes, the one on channel 4
    EXPECT_EQ(p.lines[2].part, 3u);
    EXPECT_EQ(p.lines[2].matched_by, MatchBasis::Instrument);
    // This slot has no part name, so it is reported by its label.
    EXPECT_EQ(p.unmatched_slots, (std::vector<std::pair<std::uint8_t, std::string>>{{9, "Spare"}}));
    EXPECT_EQ(p.unmatched_parts, (std::vector<std::string>{"Flute", "Tuba"}));
    ASSERT_EQ(p.skipped_parts.size(), 1u);
    EXPECT_EQ(p.skipped_parts[0].second, "Remove Horn from Bank 1 first");
    EXPECT_EQ(p.bank_label, "Bank 2");
    EXPECT_FALSE(p.blocked);

    // The first two arguments repeat the last two numbers of the state above; the 3 comes back as
    // the wiring revision of the change.
    const auto change = p.change_set_at(3, 4, std::nullopt);
    ASSERT_TRUE(change.has_value());
    EXPECT_EQ(change->wiring_revision, 3u);
    // The change carries the bank into this score: the planner builds it with the matched parts.
    const auto planned = wiring::plan(kEn, state, {}, change->ops.front());
    ASSERT_TRUE(planned.has_value()) << planned.error().message_in(kEn);
    // The parts follow the order of the slots, channels 1, 4 and 6, not their order in the score.
    EXPECT_EQ(planned->part_names, (std::vector<std::string>{"OBOE", "flute", "Cl. 1"}));
    // The template was given no name here, and the draft carries its id.
    EXPECT_EQ(planned->apply.draft.bank->template_name, "tpl");

    // A string in place of a plug-in is the reason it could not be resolved. It becomes the
    // preview's block, and a blocked preview yields no change set.
    const TemplatePreview none = preview(kEn, state, {}, std::string("missing"), t, std::vector<std::size_t>{5});
    EXPECT_EQ(none.blocked, "missing");
    EXPECT_FALSE(none.change_set_at(3, 4, std::nullopt));
}

}  // namespace
