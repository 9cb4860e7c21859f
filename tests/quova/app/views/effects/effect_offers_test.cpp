/*
 * Checks how catalogued effect plug-ins are offered to the user: whether one may be added and for
 * what reason, what slot an insertion produces, and how failures, versions and categories are
 * worded or grouped. Two builders make VST3 and Audio Unit entries, which the tests then vary. In
 * the listing tests a catalogue first passes the preference filter, and the result is searched,
 * grouped and counted. Entries of one builder share a uid, so it has to be overwritten before
 * filtering wherever products must differ.
 */
#include "quova/app/views/effects/effect_offers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace quova_app_views_effects {
namespace {

namespace component = quova_audio::instrument_component;

// The component is built from the path and uid given here, so overwriting `uid` later does not
// change it. The path is copied rather than moved because it is needed twice.
EffectInfo vst3(std::string name, std::string category, std::string path = "/fx/Echo.vst3") {
    EffectInfo e;
    e.uid = "0123456789ABCDEF0123456789ABCDEF";
    e.name = std::move(name);
    e.vendor = "Acme";
    e.path = path;
    e.category = std::move(category);
    e.component = std::make_shared<const component::InstrumentComponent>(component::Vst3Component{path, e.uid});
    return e;
}

// Sets no path, so the origin text has to come from elsewhere. The component's label reads
// `e.name`, since the parameter has been moved from by then.
EffectInfo audio_unit(std::string name, std::string category = "") {
    EffectInfo e;
    e.uid = "aufx:echo:acme";
    e.name = std::move(name);
    e.vendor = "Acme";
    e.category = std::move(category);
    e.component = std::make_shared<const component::InstrumentComponent>(
        component::AudioUnitV2Component{{1, 2, 3}, "Acme: " + e.name, 7, std::nullopt});
    return e;
}

TEST(EffectAdmission, RoleTokensAndBusesDecideWhetherAndWhy) {
    struct Case {
        const char* what;
        EffectInfo effect;
        bool blocked;
        bool allowed;
        std::string_view reason;
    };
    // An event input marks an Audio Unit as driven by MIDI even without any category tokens.
    EffectInfo midi_au = audio_unit("Arp");
    midi_au.capabilities.event_input_buses = 1;
    EffectInfo no_input = vst3("Meter", "Fx|Analyzer");
    // A bus count of 0 differs from one left unset: unset gives the unverified reason, 0 the
    // reason for a missing bus.
    no_input.capabilities.audio_input_buses = 0;
    // Tokens are split at the pipe, trimmed and compared without regard to case. A busy window
    // turns the permission off but leaves the reason as it was, so both results are checked
    // separately.
    const Case cases[] = {
        {"instrument and fx tokens", vst3("Arp", "Fx|Instrument"), false, false, kMidiDrivenReason},
        {"fx token with spaces", vst3("Echo", " fx |Delay"), false, true, kUnverifiedBusesReason},
        {"no fx token", vst3("Echo", "Delay"), false, false, kAmbiguousRoleReason},
        {"audio unit without tokens", audio_unit("Echo"), false, true, kUnverifiedBusesReason},
        {"audio unit with an event input", midi_au, false, false, kMidiDrivenReason},
        {"no audio input", no_input, false, true, kNoBusReason},
        {"window busy", vst3("Echo", "Fx"), true, false, kUnverifiedBusesReason},
        {"window busy, no input", no_input, true, false, kNoBusReason},
    };
    for (const Case& c : cases) {
        const Admission a = admission(c.effect, c.blocked);
        EXPECT_EQ(a.allowed, c.allowed) << c.what;
        EXPECT_EQ(a.reason, c.reason) << c.what;
    }
    // The order of the tokens makes no difference.
    EXPECT_TRUE(midi_driven(vst3("Arp", "Instrument|Fx")));
    EXPECT_FALSE(midi_driven(audio_unit("Echo")));
}

TEST(EffectAdmission, AnInsertionCarriesTheVersionsComponentAndNoIdentity) {
    const EffectInfo v = vst3("Echo", "Fx");
    const auto slot = insertion(v);
    // The slot comes without an identity, shown by the id 0, and with an empty state.
    EXPECT_EQ(slot.id, 0u);
    EXPECT_EQ(slot.component, component::InstrumentComponent(component::Vst3Component{v.path, v.uid}));
    EXPECT_EQ(slot.name, "Echo");
    EXPECT_FALSE(slot.bypass);
    EXPECT_TRUE(slot.state.empty());

    const EffectInfo au = audio_unit("Echo");
    EXPECT_EQ(insertion(au).component, *au.component);
    EXPECT_EQ(origin_text(au), "Audio Unit registry");
    EXPECT_EQ(origin_text(v), "/fx/Echo.vst3");
}

TEST(EffectNotice, LongTextsAndWorkerStartFailuresGetAHeadline) {
    // 240 characters are still shown as they are; one more brings the headline. A failed worker
    // start gets one at any of the lengths tried here, and a signal in the message selects the
    // wording for a crash.
    EXPECT_EQ(notice_headline(std::string(240, 'x')), std::nullopt);
    EXPECT_EQ(notice_headline(std::string(241, 'x')), "The effect operation failed. See technical details below.");
    EXPECT_EQ(notice_headline("worker realtime bootstrap failed: child ended (signal: 11)"),
              "The effect plug-in crashed while starting. Try another version or effect.");
    EXPECT_EQ(notice_headline("worker realtime bootstrap failed: timeout"),
              "The effect plug-in could not start. Try another version or effect.");
}

TEST(OtherVersions, AnOriginTellsApartVersionsOfOneFormat) {
    const EffectInfo a = vst3("Echo", "Fx", "/a/Echo.vst3");
    const EffectInfo b = vst3("Echo", "Fx", "/b/Echo.vst3");
    const EffectInfo au = audio_unit("Echo");
    // The origin is added when another version has the same format. The Audio Unit stands alone in
    // both lists and needs none, while the two VST3 versions are told apart by path.
    EXPECT_EQ(other_version_label({&a, &au}, au), "Add AUv2 version");
    EXPECT_EQ(other_version_label({&a, &b, &au}, b), "Add VST3 version · /b/Echo.vst3");
    EXPECT_EQ(other_version_label({&a, &b, &au}, au), "Add AUv2 version");
}

TEST(EffectListing, DisabledClassesAreNotOfferedAndMidiProductsComeLast) {
    std::vector<EffectInfo> catalog{vst3("Zest", "Fx|Delay", "/z.vst3"), vst3("Arp", "Fx|Instrument", "/arp.vst3"),
                                    vst3("Bloom", "Fx|Reverb", "/b.vst3"), vst3("Off", "Fx", "/off.vst3")};
    catalog[1].uid = "AAAA";
    catalog[2].uid = "BBBB";
    catalog[3].uid = "CCCC";
    quova_app_catalog::PluginPreferences preferences;
    // A class is disabled by path and uid together, whereas `disabled_uids` below goes by the uid
    // alone.
    preferences.disabled_classes.insert({"/off.vst3", "CCCC"});
    const auto offered = offered_effects(catalog, preferences);
    ASSERT_EQ(offered.size(), 3u);

    // A query of spaces filters nothing. Groups are sorted by name, yet Arp comes last because it
    // is driven by MIDI.
    const auto groups = listed_groups(offered, "   ", quova_app_catalog::PreferredInstrumentFormat::Vst3);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].front()->name, "Bloom");
    EXPECT_EQ(groups[1].front()->name, "Zest");
    EXPECT_EQ(groups[2].front()->name, "Arp");
    // The query is trimmed and ignores case, so " ZES " finds Zest.
    EXPECT_EQ(listed_groups(offered, " ZES ", quova_app_catalog::PreferredInstrumentFormat::Vst3).size(), 1u);

    preferences.disabled_uids.insert("BBBB");
    // With Off and Bloom both disabled, Zest and Arp remain.
    EXPECT_EQ(offered_effects(catalog, preferences).size(), 2u);
}

TEST(EffectListing, CategoriesCountProductsAndMidiTakesOnlyMidiEffects) {
    std::vector<EffectInfo> catalog{vst3("Echo", "Fx|Delay", "/e.vst3"), audio_unit("Echo", "Fx|Delay"),
                                    vst3("Arp", "Fx|Instrument", "/arp.vst3")};
    catalog[2].uid = "AAAA";
    const auto offered = offered_effects(catalog, {});
    // The two Echo entries differ in format but count as one product, so three entries give 2.
    EXPECT_EQ(product_count(offered), 2u);
    const auto counts = category_counts(offered, quova_app_catalog::PreferredInstrumentFormat::Vst3);
    EXPECT_EQ(counts.all, 2u);
    // Categories without a product are left out. Arp counts as a MIDI effect and does not also
    // fall under Other.
    const std::vector<std::pair<EffectCategory, std::size_t>> expected{{EffectCategory::Delay, 1},
                                                                       {EffectCategory::MidiEffect, 1}};
    EXPECT_EQ(counts.categories, expected);
    EXPECT_TRUE(in_category(catalog[2], EffectCategory::MidiEffect));
    EXPECT_FALSE(in_category(catalog[2], EffectCategory::Other));
    EXPECT_TRUE(in_category(catalog[0], EffectCategory::Delay));
    // The result is one of the pointers passed in, here the version in the preferred format
    // although it stands second.
    EXPECT_EQ(representative({&catalog[0], &catalog[1]}, quova_app_catalog::PreferredInstrumentFormat::AudioUnitV2),
              &catalog[1]);
}

}  // namespace
}  // namespace quova_app_views_effects
