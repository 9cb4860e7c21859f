/*
 * Tests the instrument menu at two levels. The model tests pass a catalogue list, search text,
 * current instrument and preferred format to a function and inspect the sections and rows it
 * returns, without drawing. The widget tests draw the menu in a harness and follow clicks, stored
 * search text, width and scrolling. Entries are joined into one row by product, with the remaining
 * formats or bundles offered as versions of that row.
 */
#include "quova/app/views/instrument_menu/instrument_menu.h"

#include <gtest/gtest.h>

#include "base/text_case.h"
#include "gui/harness.h"
#include "gui/panel.h"
#include "gui/scroll_area.h"
#include "gui/widgets.h"
#include "quova/app/catalog/plugin_catalog.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/palettes.h"

namespace quova_app_views_instrument_menu {
namespace {

namespace catalog = quova_app_catalog;
namespace ic = quova_audio::instrument_component;
namespace i18n = quova_app_support::i18n;
using catalog::InstrumentInfo;
using catalog::PreferredInstrumentFormat;
using Category = catalog::instrument_category::InstrumentCategory;

// The default uid is the same for all entries, so a test that needs two distinct classes has to
// pass its own.
InstrumentInfo vst3(std::string name, std::string vendor, std::string path, std::string category = "Instrument",
                    std::string uid = "0123456789ABCDEF0123456789ABCDEF") {
    InstrumentInfo info;
    info.name = std::move(name);
    info.vendor = std::move(vendor);
    info.path = std::move(path);
    info.category = std::move(category);
    info.uid = std::move(uid);
    // Built last and from the fields of info, because the parameters have been moved from by now.
    info.component = std::make_shared<const ic::InstrumentComponent>(ic::Vst3Component{info.path, info.uid});
    return info;
}

// Leaves the path empty, as an Audio Unit is found through the system's registry and not by file.
InstrumentInfo audio_unit(std::string name, std::string vendor) {
    InstrumentInfo info;
    info.name = std::move(name);
    info.vendor = std::move(vendor);
    info.component = std::make_shared<const ic::InstrumentComponent>(
        ic::AudioUnitV2Component{{0x61756d75, 1, 2}, info.vendor + ": " + info.name, 1, std::nullopt});
    // The uid is derived from the component, so the component must be set first.
    info.uid = info.component->identity_key();
    return info;
}

// Stands for a part that has no instrument, so no row is ticked on its account.
const std::optional<quova_app_racks::PartInstrument> kNothing;

TEST(InstrumentMenu, ProductInTwoFormatsShowsThePreferredOneAndOffersTheOther) {
    const std::vector<InstrumentInfo> list{vst3("Tape Organ", "Acme", "/v/Tape Organ.vst3"),
                                           audio_unit("Tape Organ", "Acme")};
    // Runs the same list under both preferences. With AudioUnitV2 preferred the row is tagged AUv2
    // and offers VST3 as its one other version; with Vst3 preferred the two change places.
    for (auto [preferred, tag, other] : {std::tuple{PreferredInstrumentFormat::AudioUnitV2, "AUv2", "Use VST3 version"},
                                         std::tuple{PreferredInstrumentFormat::Vst3, "VST3", "Use AUv2 version"}}) {
        const auto model = instrument_menu_model(list, "", kNothing, preferred);
        ASSERT_EQ(model.sections.size(), 1u);
        ASSERT_EQ(model.sections[0].rows.size(), 1u);
        const auto& row = model.sections[0].rows[0];
        EXPECT_EQ(row.format_tag, tag);
        EXPECT_EQ(row.vendor_suffix, " · Acme");
        ASSERT_EQ(row.versions.size(), 1u);
        EXPECT_EQ(row.versions[0].label, other);
        EXPECT_TRUE(model.versions);
    }
    // An Audio Unit's hover text names where it comes from.
    const auto au = instrument_menu_model(list, "", kNothing, PreferredInstrumentFormat::AudioUnitV2);
    EXPECT_TRUE(au.sections[0].rows[0].hover.starts_with("Audio Unit registry"));
}

TEST(InstrumentMenu, TwoBundlesOfOneFormatAreToldApartByPathAndClass) {
    const std::vector<InstrumentInfo> list{
        vst3("Tape Organ", "Acme", "/a/Tape Organ.vst3"),
        vst3("Tape Organ", "Acme", "/b/Tape Organ.vst3", "Instrument", "FEDCBA9876543210FEDCBA9876543210")};
    // Neither bundle is in the preferred format, so the row still has to settle on one: the first,
    // under /a. The other's label adds path and uid, since "VST3" alone wouldn't tell them apart.
    const auto model = instrument_menu_model(list, "", kNothing, PreferredInstrumentFormat::AudioUnitV2);
    const auto& row = model.sections.at(0).rows.at(0);
    EXPECT_EQ(row.member->path, "/a/Tape Organ.vst3");
    ASSERT_EQ(row.versions.size(), 1u);
    EXPECT_EQ(row.versions[0].label, "Use VST3 version · /b/Tape Organ.vst3 · FEDCBA9876543210FEDCBA9876543210");
}

TEST(InstrumentMenu, SearchAlsoFindsProductsByTheirCategoryInEitherLanguage) {
    const std::vector<InstrumentInfo> list{vst3("Grand One", "Acme", "/v/G.vst3", "Instrument|Piano"),
                                           vst3("Piano Pad", "Acme", "/v/P.vst3", "Instrument|Synth"),
                                           vst3("Bass Pulse", "Acme", "/v/B.vst3", "Instrument|Synth")};
    // Matching ignores case and looks at name and category: "Grand One" is found by its category
    // Piano, "Piano Pad" by its name, and "Bass Pulse" by neither. Sections without a match are
    // left out.
    const auto model = instrument_menu_model(list, "PIANO", kNothing, PreferredInstrumentFormat::Vst3);
    ASSERT_EQ(model.sections.size(), 2u);
    EXPECT_EQ(model.sections[0].category, Category::Piano);
    EXPECT_EQ(model.sections[0].rows.at(0).name, "Grand One");
    EXPECT_EQ(model.sections[1].rows.at(0).name, "Piano Pad");
    EXPECT_EQ(model.sections[1].rows.size(), 1u);

    // The active language is global, so it goes back to English right after the call and before
    // any check; otherwise a failure or a later test would meet Spanish labels.
    i18n::set_active(i18n::Lang::Spanish);
    const std::string translated = base::to_lowercase(i18n::tr("Synth"));
    const auto spanish = instrument_menu_model(list, translated, kNothing, PreferredInstrumentFormat::Vst3);
    i18n::set_active(i18n::Lang::English);
    // If the translation equals the English word, the search would prove nothing about a second
    // language.
    if (translated != "synth") {
        std::size_t rows = 0;
        for (const auto& section : spanish.sections)
            rows += section.rows.size();
        // The two Synth entries, Piano Pad and Bass Pulse, counted over all sections because only
        // the total matters here.
        EXPECT_EQ(rows, 2u);
    }
}

TEST(InstrumentMenu, RowIsTickedForAnyVersionThePartPlays) {
    const std::vector<InstrumentInfo> list{vst3("Tape Organ", "Acme", "/v/Tape Organ.vst3"),
                                           audio_unit("Tape Organ", "Acme")};
    // The part plays the Audio Unit while the row shows the VST3. Both the row and its other
    // version must be ticked, or the user couldn't see which product is in use.
    const std::optional current = catalog::assignment_for(list[1]);
    const auto model = instrument_menu_model(list, "", current, PreferredInstrumentFormat::Vst3);
    const auto& row = model.sections.at(0).rows.at(0);
    EXPECT_EQ(row.format_tag, "VST3");
    EXPECT_TRUE(row.ticked);
    EXPECT_TRUE(row.versions.at(0).ticked);
}

TEST(InstrumentMenu, PartInstrumentsWithoutComponentsCompareByPathAndClass) {
    // With null components the comparison falls back to path and uid. The doubled and trailing
    // slashes are evened out, so "/v//x.vst3/" equals "/v/x.vst3", while one changed letter in the
    // uid is enough to differ.
    quova_app_racks::PartInstrument a{"ABC", "/v//x.vst3/", {}, nullptr};
    quova_app_racks::PartInstrument b{"ABC", "/v/x.vst3", {}, nullptr};
    EXPECT_TRUE(same_part_instrument(a, b));
    b.uid = "ABD";
    EXPECT_FALSE(same_part_instrument(a, b));
}

// Draws one menu per frame from its members, so a test can change the list, the current instrument
// or even the id between runs. The body captures this, so the object must not move.
struct Menu {
    gui::Harness h{quova_app_support::theme::font_definitions(), {800, 700}};
    std::vector<InstrumentInfo> instruments;
    std::optional<quova_app_racks::PartInstrument> current;
    std::optional<quova_app_racks::PartInstrument> picked;
    gui::Id id = gui::Id::of("lane_picker");
    Menu() {
        h.set_body([this](gui::Context& ctx) {
            gui::CentralPanel().show(ctx, [&](gui::Ui& ui) {
                // A result comes only in the frame of the pick, so it is kept; later frames
                // without one leave it standing.
                if (auto result = instrument_menu(ui, {id, instruments, current, PreferredInstrumentFormat::Vst3, 340}))
                    picked = result;
            });
        });
    }
};

TEST(InstrumentMenu, PickingReturnsTheChoiceUnlessThePartPlaysItAlready) {
    Menu m;
    m.instruments = {vst3("Grand One", "Acme", "/v/G.vst3", "Instrument|Piano"),
                     vst3("Bass Pulse", "Acme", "/v/B.vst3", "Instrument|Synth")};
    // The part already plays Grand One, so clicking that row must return nothing and picked stays
    // empty until the other row is clicked.
    m.current = catalog::assignment_for(m.instruments[0]);
    m.h.run();
    EXPECT_TRUE(m.h.find("Piano").has_value());
    ASSERT_TRUE(m.h.click("Grand One · Acme"));
    EXPECT_FALSE(m.picked);
    ASSERT_TRUE(m.h.click("Bass Pulse · Acme"));
    ASSERT_TRUE(m.picked);
    EXPECT_EQ(m.picked->path, "/v/B.vst3");
}

TEST(InstrumentMenu, SearchTextStaysWithItsMenuAndAnEmptyResultSaysSo) {
    Menu m;
    m.instruments = {vst3("Grand One", "Acme", "/v/G.vst3", "Instrument|Piano")};
    m.h.run();
    // Puts the search text where the menu keeps it, under a key derived from the menu's id, which
    // saves clicking and typing.
    m.h.ctx().data().insert_temp(m.id.with(std::string_view("search_text")), std::string("zzz"));
    m.h.run();
    EXPECT_TRUE(m.h.find("No matching instruments. Try another search or rescan.").has_value());
    // Another id has its own, still empty, search, so the row returns. Going back to the first id
    // must find "zzz" again.
    m.id = gui::Id::of("other_picker");
    m.h.run();
    EXPECT_TRUE(m.h.find("Grand One · Acme").has_value());
    m.id = gui::Id::of("lane_picker");
    m.h.run();
    EXPECT_FALSE(m.h.find("Grand One · Acme").has_value());
}

TEST(InstrumentMenu, ALongNameGivesWayToTheRowsWithinTheMenuWidth) {
    Menu m;
    m.instruments = {vst3("Concert Grand Piano Deluxe Edition", "Keyboard Instruments Company Limited", "/v/G.vst3",
                          "Instrument|Piano")};
    m.h.run();
    const auto row = m.h.find("Concert Grand Piano Deluxe Edition · Keyboard Instruments Company Limited");
    // The search field begins at the menu's left edge, which gives the origin for measuring the
    // width of 340.
    const auto search = m.h.find("Search instruments…");
    ASSERT_TRUE(row && search);
    // The row, with its format key at its right end, ends where the 340-wide menu does.
    EXPECT_LE(row->rect.max.x, search->rect.min.x + 340 + 1);
    EXPECT_TRUE(row->visible);
}

TEST(InstrumentMenu, TypingASearchScrollsTheMenuAroundItToTheResults) {
    gui::Harness h{quova_app_support::theme::font_definitions(), {800, 700}};
    std::vector<InstrumentInfo> instruments;
    // Each uid is 31 fixed characters and one digit, so the six have the usual length of 32 and
    // remain distinct.
    for (int i = 0; i < 6; ++i)
        instruments.push_back(vst3("Grand " + std::to_string(i), "Acme", "/v/G" + std::to_string(i) + ".vst3",
                                   "Instrument|Piano", "0123456789ABCDEF0123456789ABCDE" + std::to_string(i)));
    instruments.push_back(vst3("Bass Pulse", "Acme", "/v/B.vst3", "Instrument|Synth"));
    const gui::Id id = gui::Id::of("lane_picker");
    // A menu of 240 points whose other rows leave the search field at its bottom edge and its results below.
    h.set_body([&](gui::Context& ctx) {
        gui::CentralPanel().show(ctx, [&](gui::Ui& ui) {
            gui::ScrollArea::vertical().max_height(240).show(ui, [&](gui::Ui& menu) {
                for (int row = 0; row < 11; ++row)
                    menu.label("Row " + std::to_string(row));
                (void)instrument_rows(menu, {id, instruments, kNothing, PreferredInstrumentFormat::Vst3, 340});
            });
        });
    });
    h.run();
    const auto field = h.find("Search instruments…");
    const float menu_top = h.find("Row 0")->rect.top();
    // Makes sure of the starting position: the field is in view and the row sought lies outside
    // it. If either failed, the final check could pass without any scrolling.
    ASSERT_TRUE(field && field->rect.bottom() < menu_top + 240);
    ASSERT_FALSE(h.find("Bass Pulse · Acme")->visible);
    // The field needs the keyboard focus before text can be typed into it.
    h.click_at(field->rect.center());
    h.run();
    // Leaves one row, Bass Pulse, which must now lie above the menu's lower edge without the user
    // scrolling.
    h.type_text("Bass");
    h.run();
    const auto found = h.find("Bass Pulse · Acme");
    ASSERT_TRUE(found);
    EXPECT_LE(found->rect.bottom(), menu_top + 240) << "the result lies in the menu's view";
    EXPECT_FALSE(h.find("Grand 0 · Acme"));
}

}  // namespace
}  // namespace quova_app_views_instrument_menu
