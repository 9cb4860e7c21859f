/*
 * Tests the rows for racks, tracks and effects on their way between JSON text and the program's
 * own types. Decoding turns text into rows and refuses a malformed structure, while some optional
 * fields are simply dropped. Conversion then turns rows into racks, banks and presets and bounds
 * what they hold, and a separate validation asks whether a rack could be reopened. Builders supply
 * a valid text or row, and each case spoils it in one respect, so the expected message shows which
 * rule fired. State sizes add up in a total that the caller carries from rack to rack.
 */
#include <gtest/gtest.h>

#include "quova/app/session_file/effect_rows.h"
#include "quova/app/session_file/rack_conversion.h"
#include "quova/app/session_file/rack_validation.h"
#include "quova/app/session_file/track_rows.h"

namespace {

using namespace quova_app_session_file;

// 32 upper-case hex digits. Case matters: the lower-case form is refused as a component selector
// in the reopen cases below.
constexpr const char* kClass = "0123456789ABCDEF0123456789ABCDEF";

// The arguments are raw JSON, pasted in unescaped. Text in extra follows the returns array
// directly and so must begin with its own comma. The state "QUJD" decodes to three bytes.
std::string rack_text(const std::string& extra, const std::string& members = "[]", const std::string& returns = "[]") {
    return R"({"id":1,"uid":"","path":"/p.vst3","state_b64":"QUJD","members":)" + members + R"(,"returns":)" + returns +
           extra + "}";
}

// The comma goes before each element but the first, so the result is valid JSON for any count, and
// a count of 0 gives "[]".
std::string repeated(const std::string& element, int count) {
    std::string text = "[";
    for (int i = 0; i < count; ++i) {
        text += (i > 0 ? "," : "") + element;
    }
    return text + "]";
}

TEST(RackRows, WriterLeavesOutWhatARackDoesNotHave) {
    // A rack without a freeze or preset still writes both keys as null, whereas a missing bank
    // leaves its key out altogether.
    InstrumentRackRow row;
    row.id = 1;
    EXPECT_EQ(write_rack_rows({row}),
              R"([{"id":1,"uid":"","path":"","state_b64":"","members":[],"returns":[],"freeze":null,"preset":null}])");
    BankMetaRow bank;
    bank.number = 2;
    bank.admission = "curated";
    row.bank = bank;
    // Inside the bank, only the two fields that were set appear; the unset name, output mode,
    // unplaced list and strip are omitted.
    EXPECT_TRUE(
        write_rack_rows({row}).ends_with(R"("freeze":null,"preset":null,"bank":{"number":2,"admission":"curated"}}])"));
    EXPECT_EQ(write_rack_rows({}), "[]");
}

TEST(RackRows, ReaderRefusesMalformedRowsAndDropsLenientFields) {
    struct Case {
        std::string text;
        // A piece of the message, searched for anywhere in the error detail.
        const char* refusal;  // null: accepted
    };
    // The channel comes before the kind here on purpose: the reader must find the tag wherever it
    // stands in the object.
    const std::string member = R"({"part_index":0,"event_bus":0,"midi":{"channel":3,"kind":"explicit"},)"
                               R"("output":{"kind":"all_buses_downmix"}})";
    // The second case mixes a preset, a bank and an identity of the wrong shape with an unknown
    // key, and is still accepted. Faults in the members, the returns or the state refuse the whole
    // text. A route may also be an array, where the tag comes first and its one field second:
    // ["explicit"] has no field after the tag and ["explicit",3,4] has two, so the messages count
    // 0 and 2.
    const Case cases[] = {
        {"[" + rack_text("") + "]", nullptr},
        {"[" + rack_text(R"(,"freeze":null,"preset":5,"bank":"x","identity":{"a":1},"later":{"x":[]})") + "]", nullptr},
        {"[" + rack_text("", "[" + member + "]") + "]", nullptr},
        {"{}", "a bounded array of instrument racks"},
        {"[" + rack_text("") + "] x", "at line 1 column"},
        {"[" +
             rack_text("", R"([{"part_index":0,"event_bus":0,"midi":{"kind":"explicit"},"output":)"
                           R"({"kind":"bus","output_bus":1}}])") +
             "]",
         "missing field `channel`"},
        {"[" +
             rack_text("", R"([{"part_index":0,"event_bus":0,"midi":{"kind":"explicit","channel":300},)"
                           R"("output":{"kind":"bus","output_bus":1}}])") +
             "]",
         "invalid value"},
        {"[" +
             rack_text("", R"([{"part_index":0,"event_bus":0,"midi":{"kind":"preserve_source_channel"},)"
                           R"("output":{"kind":"Bus","output_bus":1}}])") +
             "]",
         "unknown variant `Bus`"},
        // A variant's body after its tag holds exactly its one field.
        {"[" +
             rack_text("", R"([{"part_index":0,"event_bus":0,"midi":["explicit"],"output":)"
                           R"({"kind":"all_buses_downmix"}}])") +
             "]",
         "invalid length 0, expected struct variant RackMidiRouteRow::Explicit with 1 element at"},
        {"[" +
             rack_text("", R"([{"part_index":0,"event_bus":0,"midi":["explicit",3,4],"output":)"
                           R"({"kind":"all_buses_downmix"}}])") +
             "]",
         "invalid length 2, expected 1 element in sequence at"},
        {"[" + rack_text("", "[]", R"([{"id":1,"output_bus":0,"label":"R","pan":0}])") + "]", "missing field `gain`"},
        {"[" + rack_text("", repeated(member, 4097)) + "]", "instrument rack members count exceeds the session limit"},
        {"[" + rack_text(R"(,"identity":{)") + "]", "at line"},
        {R"([{"id":1,"uid":"","path":"","state_b64":"QUJ","members":[],"returns":[]}])",
         "session file is damaged: plug-in state base64 length is not a multiple of four"},
    };
    for (const Case& c : cases) {
        auto rows = decode_instrument_racks(c.text);
        if (c.refusal == nullptr) {
            // The streamed text is evaluated only when the assertion fails, so error() is not
            // called on a good result.
            ASSERT_TRUE(rows.has_value()) << c.text.substr(0, 200) << ": " << rows.error().message();
            // Holds for the plain cases and for the one with unusable fields alike: what could not
            // be read is left empty, not half filled.
            EXPECT_FALSE(rows->front().preset.has_value());
            EXPECT_FALSE(rows->front().bank.has_value());
            EXPECT_FALSE(rows->front().identity.has_value());
        } else {
            ASSERT_FALSE(rows.has_value()) << c.text.substr(0, 200);
            // Whatever the cause, the detail starts by naming the row that was being read.
            EXPECT_TRUE(rows.error().detail.starts_with("bad instrument_racks state: ")) << rows.error().detail;
            EXPECT_NE(rows.error().detail.find(c.refusal), std::string::npos) << rows.error().detail;
        }
    }
    // Confirms that the accepted member really carries its channel, since the loop above only
    // checks that the text was taken.
    auto channel = decode_instrument_racks("[" + rack_text("", "[" + member + "]") + "]");
    EXPECT_EQ(std::get<MidiExplicit>(channel->front().members[0].midi).channel, 3);
}

TEST(RackRows, SessionWideTotalsAreEnforcedWhileReading) {
    const std::string member = R"({"part_index":0,"event_bus":0,"midi":{"kind":"preserve_source_channel"},)"
                               R"("output":{"kind":"all_buses_downmix"}})";
    // Each rack has 3000 members, within the limit for one rack, but two racks make 6000 and break
    // the limit for the session. The message says "member count", where the limit for one rack
    // says "members count".
    std::string big = rack_text("", repeated(member, 3000));
    auto refused = decode_instrument_racks("[" + big + "," + big + "]");
    EXPECT_NE(refused.error().detail.find("instrument rack member count exceeds the session limit"), std::string::npos);
    // 4097 racks are one too many; 4096 are still read in full.
    auto many = decode_instrument_racks(repeated(rack_text(""), 4097));
    EXPECT_NE(many.error().detail.find("instrument rack count exceeds the session limit"), std::string::npos);
    EXPECT_EQ(decode_instrument_racks(repeated(rack_text(""), 4096))->size(), 4096u);
}

// A rack that passes validation because its parts agree. The member on part 4 has a MIDI signature
// for part 4 and an output to part 4, the return with ID 2 has an output to return 2, and the
// manifest repeats the rack's uid and path. When changing one side here, change the other, or the
// cases below will fail for the wrong reason.
InstrumentRackRow valid_frozen_rack() {
    InstrumentRackRow row;
    row.id = 3;
    row.uid = kClass;
    row.path = "/p.vst3";
    // Channel 15 is the highest accepted value, as channels count from 0; a case below shows that
    // 16 is refused.
    row.members = {RackMemberRow{std::nullopt, 4, std::nullopt, 0, MidiExplicit{15}, OutputBus{0}}};
    row.returns = {RackReturnRow{2, 1, "Room"}};
    RackFreezeManifestRow m;
    m.set_key = m.lifecycle_generation = m.source_hash = m.state_hash = m.route_hash = m.block_frames = 1;
    m.sample_rate = 48000;
    m.channels = 2;
    m.plugin_uid = row.uid;
    m.plugin_path = row.path;
    m.member_midi_signatures = {{4, 99}};
    // Member outputs come first and return outputs after them. The order is part of what
    // validation compares.
    m.outputs = {{FreezeToPart{4}, 1.0f, 5}, {FreezeToReturn{2}, 2.0f, 6}};
    row.freeze = m;
    return row;
}

TEST(RackRows, ReopenValidationRefusesWhatAReopenWouldRefuse) {
    struct Case {
        const char* message;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*spoil)(InstrumentRackRow&);
    };
    // Cases with a null message must pass, among them the untouched rack, which proves that the
    // builder itself is valid. Without it, a refusal below could come from the starting row.
    const Case cases[] = {
        {nullptr, [](InstrumentRackRow&) {}},
        {"instrument rack ID is zero",
         [](InstrumentRackRow& r) {
             // The return ID is zeroed as well, which shows that the rack ID is checked first,
             // since its message is the one expected.
             r.id = 0;
             r.returns[0].id = 0;
         }},
        {"instrument rack member cannot be reopened",
         [](InstrumentRackRow& r) { r.members[0].midi = MidiExplicit{16}; }},
        {"instrument rack member cannot be reopened", [](InstrumentRackRow& r) { r.members[0].part_index = 4096; }},
        {"instrument rack return ID is zero", [](InstrumentRackRow& r) { r.returns[0].id = 0; }},
        {"exact VST3 selector does not match its compatibility fields",
         [](InstrumentRackRow& r) {
             // The path and class text agree with the row, so only the lower-case digits are at
             // fault. The freeze is removed because its manifest still names the old uid and could
             // cause a refusal of its own.
             r.component = InstrumentComponentRow{Vst3ComponentRow{r.path, "0123456789abcdef0123456789abcdef"}};
             r.uid = "0123456789abcdef0123456789abcdef";
             r.freeze.reset();
         }},
        {"an instrument rack selected a non-instrument AUv2 component",
         [](InstrumentRackRow& r) {
             r.component = InstrumentComponentRow{AudioUnitV2ComponentRow{1635083896, 1, 2, "Fx", 1, {}}};
         }},
        {"rack freeze manifest has invalid identity or output geometry",
         [](InstrumentRackRow& r) { r.freeze->format_version = 3; }},
        {"rack freeze plug-in identity does not match its rack",
         [](InstrumentRackRow& r) { r.freeze->plugin_path = "/q"; }},
        {"rack freeze member MIDI manifest does not match its rack",
         [](InstrumentRackRow& r) { r.freeze->member_midi_signatures[0].part_index = 5; }},
        {"rack freeze output manifest is incomplete", [](InstrumentRackRow& r) { r.freeze->outputs.pop_back(); }},
        {"rack freeze output peak scale is invalid",
         [](InstrumentRackRow& r) { r.freeze->outputs[1].peak_scale = 0.5f; }},
        {"rack freeze output order does not match its rack routes",
         [](InstrumentRackRow& r) { std::swap(r.freeze->outputs[0], r.freeze->outputs[1]); }},
        {nullptr,
         [](InstrumentRackRow& r) {
             // With the shared_main output mode the member has no output of its own in the
             // manifest, so only the output to return 2 may remain. The same manifest without this
             // bank would count as incomplete.
             r.bank = BankMetaRow{1, {}, {}, "curated", "shared_main", {}, {}};
             r.freeze->outputs.erase(r.freeze->outputs.begin());
         }},
        {"instrument rack state exceeds the per-instrument limit of 64 MiB",
         [](InstrumentRackRow& r) { r.state_b64 = std::string(89'478'488, 'A'); }},
    };
    for (const Case& c : cases) {
        // Built anew for each case, so that one spoiled field does not carry over to the next.
        InstrumentRackRow row = valid_frozen_rack();
        c.spoil(row);
        auto total = validate_rack_rows_for_reopen({row});
        if (c.message == nullptr) {
            EXPECT_TRUE(total.has_value()) << total.error().message();
        } else {
            ASSERT_FALSE(total.has_value()) << c.message;
            EXPECT_EQ(total.error(), damaged(c.message));
        }
    }
    InstrumentRackRow exact = valid_frozen_rack();
    exact.state_b64 = std::string(89'478'484, 'A') + "AAA=";  // 64 MiB + 2 bytes decoded
    EXPECT_FALSE(validate_rack_rows_for_reopen({exact}).has_value());
    // The 22,369,621 full groups give 67,108,863 bytes, and the one-byte tail brings the sum to
    // 67,108,864.
    exact.state_b64 = std::string(89'478'484, 'A') + "AA==";  // exactly 64 MiB decoded
    auto total = validate_rack_rows_for_reopen({exact});
    ASSERT_TRUE(total.has_value()) << total.error().message();
    // On success the result is the decoded size of the states, not the length of their base64
    // text.
    EXPECT_EQ(*total, 67'108'864u);
}

TEST(BankRows, AnUnreadableBankLeavesTheRackWithoutBankData) {
    struct Case {
        const char* bank;
        bool kept;
    };
    // A bank may be an array read by position, where missing trailing fields take defaults: [3] is
    // enough, [] lacks the number, and an eighth element is one more than the row has. 3.0 is not
    // an integer, and a null list or an incomplete unplaced slot loses the bank. A strip that
    // cannot be read does not. Of two "number" keys the later one counts.
    const Case cases[] = {
        {R"({"number":3})", true},
        {R"([3])", true},
        {R"([])", false},
        {R"({})", false},
        {R"([1,null,null,"","",[],null,8])", false},
        {R"("x")", false},
        {R"(true)", false},
        {R"({"number":3.0})", false},
        {R"({"number":3,"unplaced":null})", false},
        {R"({"number":3,"unplaced":[{"voice_key":"a","midi":{"kind":"preserve_source_channel"},)"
         R"("output":{"kind":"all_buses_downmix"}}]})",
         false},
        {R"({"number":3,"dormant_shared_strip":{"gain":"loud","pan":0}})", true},
        {R"({"number":"x","number":3})", true},
    };
    for (const Case& c : cases) {
        auto rows = decode_instrument_racks("[" + rack_text(std::string(R"(,"bank":)") + c.bank) + "]");
        // The rack itself must be read in each case; a bad bank costs the bank and nothing else.
        ASSERT_TRUE(rows.has_value()) << c.bank << ": " << rows.error().message();
        EXPECT_EQ(rows->front().bank.has_value(), c.kept) << c.bank;
    }
    auto rows = decode_instrument_racks("[" + rack_text(R"(,"bank":{"number":3})") + "]");
    // A bank that names neither admission nor output mode falls back to Grandfathered and PerPart.
    auto bank = bank_meta_from_row(*rows->front().bank);
    ASSERT_TRUE(bank.has_value());
    EXPECT_EQ(bank->admission, quova_app_racks::BankAdmission::Grandfathered);
    EXPECT_EQ(bank->output_mode, quova_app_racks::BankOutputMode::PerPart);
}

TEST(RackConversion, ReadingBoundsWhatAFileHolds) {
    // Each field tests one bound: a blank name becomes no name, the capitalised words are not
    // recognised and give the default modes, and a strip gain of 2.0 is too high to keep.
    BankMetaRow bank{7, "   ", std::nullopt, "Curated", "Shared_Main", {}, SharedStripRow{"S", 2.0f, 0.0f}};
    for (int i = 0; i < 70; ++i) {
        bank.unplaced.push_back(
            UnplacedSlotRow{"v" + std::to_string(i), std::nullopt, 0, MidiExplicit{1}, OutputBus{1}});
    }
    // This slot and the next are put in front of the good ones, one with channel 16 and one with a
    // 513-byte voice key. Both must be dropped before the cap is applied: 72 slots come in, 70 are
    // usable and 64 are kept, starting at "v0". If the cap came first, only 62 would be left.
    bank.unplaced.insert(bank.unplaced.begin(),
                         UnplacedSlotRow{"bad", std::nullopt, 0, MidiExplicit{16}, OutputBus{0}});
    bank.unplaced.insert(bank.unplaced.begin(),
                         UnplacedSlotRow{std::string(513, 'k'), std::nullopt, 0, MidiExplicit{0}, OutputBus{0}});
    auto meta = bank_meta_from_row(bank);
    ASSERT_TRUE(meta.has_value());
    EXPECT_FALSE(meta->name.has_value());
    EXPECT_EQ(meta->admission, quova_app_racks::BankAdmission::Grandfathered);
    EXPECT_EQ(meta->output_mode, quova_app_racks::BankOutputMode::PerPart);
    ASSERT_EQ(meta->unplaced.size(), 64u);
    EXPECT_EQ(meta->unplaced.front().voice_key, "v0");
    EXPECT_FALSE(meta->dormant_shared_strip.has_value());
    // This gain is still accepted while 2.0 was not, so the strip now survives.
    bank.dormant_shared_strip->gain = 1.9952623f;
    // The tab is removed and the leading space stays. That leaves 209 characters, which are cut to
    // 160.
    bank.name = std::string(" Str\tings ") + std::string(200, 'x');
    meta = bank_meta_from_row(bank);
    EXPECT_TRUE(meta->dormant_shared_strip.has_value());
    EXPECT_EQ(meta->name->size(), 160u);
    EXPECT_TRUE(meta->name->starts_with(" Strings "));
    // A row left at its defaults gives no bank at all.
    EXPECT_FALSE(bank_meta_from_row(BankMetaRow{}).has_value());

    InstrumentRackRow row;
    row.id = 2;
    // A uid that is no class text does not refuse the rack; it only leaves the component null.
    // Likewise the voice key of 513 bytes is dropped while its member stays.
    row.uid = "not a class";
    row.members = {RackMemberRow{std::nullopt, 0, std::string(513, 'k'), 0, MidiExplicit{15}, OutputBus{0}}};
    // Owned by the caller and passed to each conversion in turn, so that the state sizes of
    // several racks are summed.
    std::uint64_t aggregate = 0;
    auto rack = rack_from_row(row, aggregate);
    ASSERT_TRUE(rack.has_value());
    EXPECT_EQ(rack->component, nullptr);
    EXPECT_FALSE(rack->members[0].voice_key.has_value());
    row.members[0].midi = MidiExplicit{16};
    // For a member a bad channel is an error, unlike for an unplaced slot, which is silently
    // dropped.
    EXPECT_EQ(rack_from_row(row, aggregate).error(), damaged("instrument rack MIDI channel 16 is out of range"));
}

TEST(RackConversion, ARackSurvivesItsRow) {
    // Values differ from one another where possible, such as send bus 3 and gain 0.5, so that two
    // swapped fields would show up in the comparison.
    quova_app_racks::InstrumentRack rack;
    rack.id = 5;
    rack.path = "/p/Strings.vst3";
    rack.uid = quova_app_racks::RackClassRef::explicit_text(kClass);
    rack.component = std::make_shared<const quova_app_racks::InstrumentComponent>(
        quova_app_racks::InstrumentComponent::vst3(rack.path, *kavlo::id::ClassId::from_str(kClass)));
    rack.state = quova_app_racks::SharedPluginState({9, 8, 7, 6});
    rack.members.push_back(quova_app_racks::RackMemberRoute{"Violins",
                                                            1,
                                                            "1 2",
                                                            0,
                                                            {quova_app_racks::RackMidiRoute::Explicit{4}},
                                                            {quova_app_racks::RackMemberOutput::Bus{2}}});
    rack.returns.push_back(quova_app_racks::RackReturnRoute{1, 3, "Hall", 0.5f, 0.25f, false, true});
    rack.bank = quova_app_racks::BankMeta{
        .number = 4, .name = "Strings", .admission = quova_app_racks::BankAdmission::Override};
    InstrumentRackRow row = rack_row(rack, std::nullopt, std::nullopt);
    // Goes through real JSON text, so writer and reader are checked against each other as well as
    // the two conversions.
    auto read = decode_instrument_racks(write_rack_rows({row}));
    ASSERT_TRUE(read.has_value()) << read.error().message();
    std::uint64_t aggregate = 0;
    auto back = rack_from_row(read->front(), aggregate);
    ASSERT_TRUE(back.has_value()) << back.error().message();
    EXPECT_EQ(*back, rack);
    // The four state bytes were added to a total that began at 0.
    EXPECT_EQ(aggregate, 4u);

    quova_app_presets::RackPreset preset{
        "Warm", {"01 - Pads"}, quova_app_presets::AudioUnitFactoryPreset{-1}, kClass, 3};
    EXPECT_EQ(preset_from_row(preset_row(preset)), preset);
    // A preset whose name is only blanks is treated as no preset.
    EXPECT_FALSE(preset_from_row(RackPresetRow{"  ", {}, PresetFileSourceRow{}, "", 0}).has_value());
}

TEST(TrackRows, ReadLenientlyWithinAStrictArray) {
    // White space after the array is fine; other text is not.
    EXPECT_TRUE(decode_tracks("[] \n", 4096)->empty());
    EXPECT_NE(decode_tracks("[] x", 4096).error().detail.find("bad tracks state: "), std::string::npos);
    EXPECT_NE(decode_tracks("{}", 4096).error().detail.find("a bounded array of session tracks"), std::string::npos);
    // A bare 5 is accepted as a track, as shown below, so only the count can refuse this array.
    EXPECT_NE(decode_tracks(repeated("5", 4097), 4096).error().detail.find("track count exceeds the session limit"),
              std::string::npos);
    // Elements are forgiving: a number or an empty object gives defaults, and a gain written as
    // text is ignored. Percentages of 250 and -3 both become 100, so an out-of-range value is
    // replaced by the default and not clamped to the nearer end. The sample rate 4294967297 is
    // 2^32 + 1 and keeps its low 32 bits, which are 1.
    auto rows = decode_tracks(R"([5,{"gain":"0.5"},{"instrument":{}},{"freeze":{"swing_percent":250,)"
                              R"("expression_percent":-3,"sample_rate":4294967297}}])",
                              4096);
    ASSERT_TRUE(rows.has_value());
    EXPECT_EQ((*rows)[0], TrackRow{});
    EXPECT_EQ((*rows)[1].gain, 1.0f);
    EXPECT_EQ((*rows)[2].instrument, PartInstrumentRow{});
    EXPECT_EQ((*rows)[3].freeze->swing_percent, 100);
    EXPECT_EQ((*rows)[3].freeze->expression_percent, 100);
    EXPECT_EQ((*rows)[3].freeze->sample_rate, 1u);

    // Neither 0.8f nor a third has an exact short decimal, so the text must hold enough digits to
    // give back the same float.
    TrackRow odd{0.8f, -1.0f / 3.0f, true, false, PartInstrumentRow{"u", "p", "QUJD"}, std::nullopt};
    auto text = serialize_tracks({odd}, true);
    EXPECT_NE(text->find("0.800000011920929"), std::string::npos);
    EXPECT_EQ(decode_tracks(*text, 4096)->front(), odd);
    // With false as second argument the instrument is left out of the text, so it reads back as
    // absent.
    EXPECT_EQ(decode_tracks(*serialize_tracks({odd}, false), 4096)->front().instrument, std::nullopt);
}

TEST(EffectRows, ChainsAndIdsAreHeldToTheSessionLimits) {
    namespace fx = quova_audio::fx;
    fx::EffectGraphConfig empty;
    empty.parts.resize(3);
    auto nothing = fx_session::encode(empty);
    // Two layers: the outer result says that encoding worked, the inner one is empty because a
    // graph without slots needs no text.
    ASSERT_TRUE(nothing.has_value());
    EXPECT_FALSE(nothing->has_value());

    // The % marks where slot_with puts the ID; it must be the first one in the text.
    const std::string slot = R"({"id":%,"component":{"format":"vst3","path":"/g.vst3","class_id":")" +
                             std::string(kClass) + R"("},"name":"G","version":"","state_b64":"","bypass":false})";
    auto slot_with = [&](int id) {
        std::string s = slot;
        s.replace(s.find('%'), 1, std::to_string(id));
        return s;
    };
    std::string eight;
    // The nine slots have different IDs, so the length of the chain is the only thing that can be
    // refused.
    for (int i = 1; i <= 9; ++i) {
        eight += (i > 1 ? "," : "") + slot_with(i);
    }
    auto nine = fx_session::decode(R"({"parts":[[],[],[)" + eight + R"(]],"master":[]})");
    EXPECT_NE(nine.error().detail.find("effect slots count exceeds the session limit"), std::string::npos);
    // IDs must be unique over the whole graph: ID 1 in a part and again in the master chain is a
    // duplicate.
    EXPECT_EQ(fx_session::decode(R"({"parts":[[)" + slot_with(1) + R"(]],"master":[)" + slot_with(1) + "]}").error(),
              damaged("effect slots have invalid, duplicate or excessive IDs"));

    fx::EffectGraphConfig graph;
    graph.parts = {
        {},
        {fx::EffectSlot{
            4, quova_audio::instrument_component::Vst3Component{"/g.vst3", kClass}, "Gain", "1", {1, 2}, true}}};
    auto text = fx_session::encode(graph);
    ASSERT_TRUE(text.has_value() && text->has_value());
    // The empty first part is written as [], which keeps the slot on the second part; dropping it
    // would move the effect to another part.
    EXPECT_TRUE((*text)->starts_with(R"({"parts":[[],[{"id":4,)"));
    EXPECT_EQ(fx_session::decode(**text), graph);
    // The graph holds two state bytes. Added to limit - 2 they reach the limit exactly, which is
    // allowed; added to limit - 1 they pass it by one.
    EXPECT_TRUE(fx_session::validate_aggregate(graph, kMaxAllPluginStateBytes - 2).has_value());
    EXPECT_EQ(fx_session::validate_aggregate(graph, kMaxAllPluginStateBytes - 1).error(),
              damaged("plug-in states exceed the aggregate session limit"));
}

}  // namespace
