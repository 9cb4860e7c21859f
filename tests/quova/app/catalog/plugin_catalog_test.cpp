/*
 * Checks how catalog rows are classified, grouped, searched and admitted as banks. Two builders
 * make VST3 and Audio Unit rows, and the tests feed them to the effect and instrument category
 * rules, the product grouping, the search functions and the bank eligibility code. Rows of
 * different formats meet through their product key, so a declared category on one can decide the
 * category of its twin. PluginPreferences carries the quarantine list and the bank overrides that
 * some of these decisions read.
 */
#include "quova/app/catalog/plugin_catalog.h"

#include <gtest/gtest.h>

#include "quova/app/catalog/bank_catalog.h"
#include "quova/app/catalog/instrument_category.h"

namespace quova_app_catalog {
namespace {

namespace ic = quova_audio::instrument_component;
namespace cat = instrument_category;
namespace bank = bank_catalog;
using quova_app_support::i18n::Lang;

// The path and uid are moved into the row first and the component is then built from the row's own
// fields, so both describe the same class. Rows that take the defaults share one path and uid; a
// test that must tell rows apart by them has to pass its own.
template <class Info = InstrumentInfo>
Info vst3(std::string name, std::string vendor = "Quova", std::string category = "",
          std::string path = "/usr/lib/vst3/P.vst3", std::string uid = "0123456789ABCDEF0123456789ABCDEF") {
    Info info;
    info.name = std::move(name);
    info.vendor = std::move(vendor);
    info.category = std::move(category);
    info.path = std::move(path);
    info.uid = std::move(uid);
    info.component = std::make_shared<const InstrumentComponent>(ic::Vst3Component{info.path, info.uid});
    return info;
}

// The uid is read from the component's identity key, so the component has to be set before it. The
// path stays at its default, since an Audio Unit row is identified by its component here.
template <class Info = InstrumentInfo>
Info audio_unit(std::string name, std::string vendor = "Quova", std::string category = "") {
    Info info;
    info.name = std::move(name);
    info.vendor = std::move(vendor);
    info.category = std::move(category);
    info.component = std::make_shared<const InstrumentComponent>(
        ic::AudioUnitV2Component{{0x61756678, 1, 2}, info.vendor + ": " + info.name, 1, std::nullopt});
    info.uid = info.component->identity_key();
    return info;
}

TEST(EffectCategories, DeclaredPiecesThenNameKeywords) {
    struct Case {
        const char* name;
        const char* category;
        EffectCategory expected;
    };
    // The rows pin precedence as well as keywords. A declared "Fx|Reverb|Delay" gives Reverb,
    // while a bare "Fx" is too general and ends in Other. With no declared text the name decides,
    // and "Space Echo Plate" must come out as Delay.
    const Case cases[] = {
        {"Anything", "Fx|Instrument|Synth", EffectCategory::MidiEffect},
        {"Anything", "Fx|Tools", EffectCategory::Utility},
        {"Anything", "Fx|Reverb|Delay", EffectCategory::Reverb},
        {"Stereo Delay", "", EffectCategory::Delay},
        {"Space Echo Plate", "", EffectCategory::Delay},
        {"Champ", "", EffectCategory::Distortion},
        {"Trumpet Tuner", "", EffectCategory::PitchShift},
        {"Frequency Shifter", "", EffectCategory::Eq},
        {"Nothing Known", "Fx", EffectCategory::Other},
    };
    for (const auto& c : cases)
        EXPECT_EQ(effect_category(vst3<EffectInfo>(c.name, "V", c.category)), c.expected) << c.name;
    // One event input bus outweighs the name: "Big Reverb" becomes a MidiEffect.
    auto music_effect = audio_unit<EffectInfo>("Big Reverb");
    music_effect.capabilities.event_input_buses = 1;
    EXPECT_EQ(effect_category(music_effect), EffectCategory::MidiEffect);
}

TEST(EffectCategories, AudioUnitTwinsInheritTheDeclaredText) {
    // " Room " by "ACME" and "room" by "acme" must count as the same product, so case and outer
    // spaces are ignored. The "Bare" pair has no declared text on either side, so there is nothing
    // to inherit and both stay empty.
    std::vector<EffectInfo> effects{audio_unit<EffectInfo>(" Room ", "ACME"),
                                    vst3<EffectInfo>("room", "acme", "Fx|Reverb"), vst3<EffectInfo>("Bare", "ACME"),
                                    audio_unit<EffectInfo>("Bare", "ACME")};
    inherit_effect_categories(effects);
    EXPECT_EQ(effects[0].category, "Fx|Reverb");
    EXPECT_EQ(effects[2].category, "");
    EXPECT_EQ(effects[3].category, "");
}

TEST(ProductGroups, PreferredFormatFirstThenPathThenUid) {
    // Both VST3 rows of the delay share a path, which leaves the uid to decide: "A" has to precede
    // "B" although "B" is listed first.
    std::vector<InstrumentInfo> list{vst3("Tape Delay", "ACME", "", "/b.vst3", "B"), audio_unit("Tape Delay", "ACME"),
                                     vst3(" tape delay ", "acme", "", "/b.vst3", "A"), vst3("Other", "Z")};
    auto groups = instrument_groups(list, "", PreferredInstrumentFormat::AudioUnitV2);
    ASSERT_EQ(groups.size(), 2u);
    // The three delay rows form the second group although they open the list, so groups do not
    // follow input order. The sizes are asserted because the lines below index into the groups.
    ASSERT_EQ(groups[1].size(), 3u);
    EXPECT_FALSE(groups[1][0]->is_vst3());
    EXPECT_EQ(groups[1][1]->uid, "A");
    groups = instrument_groups(list, "", PreferredInstrumentFormat::Vst3);
    EXPECT_TRUE(groups[1][0]->is_vst3());
    EXPECT_EQ(instrument_groups(list, "  DELAY ", PreferredInstrumentFormat::Vst3).size(), 1u);
    // The query filters rows and not just whole products: "auv2" matches the format label and
    // leaves one of the three delay rows in its group.
    EXPECT_EQ(instrument_groups(list, "auv2", PreferredInstrumentFormat::Vst3)[0].size(), 1u);
    EXPECT_EQ(product_count(list), 2u);
    EXPECT_EQ(product_key(list[0]), product_key(list[2]));
    EXPECT_EQ(instrument_choice_label(list[1]), "Tape Delay · AUv2");
}

TEST(PluginManagerSearch, MatchesNameVendorAndBundleLabels) {
    std::vector<InstrumentInfo> list{vst3("Alpha", "Acme"), vst3("Beta", "Acme"), vst3("Gamma", "Other")};
    // A query of blanks is trimmed to nothing and filters nothing out.
    EXPECT_EQ(matching_instruments(list, "   ").size(), 3u);
    EXPECT_EQ(matching_instruments(list, "ACME").size(), 2u);
    std::vector<EffectInfo> effects{vst3<EffectInfo>("Verb", "Acme")};
    EXPECT_EQ(matching_effects(effects, "acm").size(), 1u);
    PluginPreferences p;
    p.quarantine("/opt/hidden/Synth One.vst3", "crash");
    EXPECT_EQ(matching_quarantined(p, "synth one").size(), 1u);
    // Quarantined entries are matched by bundle label, not by full path, so the folder name
    // "hidden" finds nothing.
    EXPECT_TRUE(matching_quarantined(p, "hidden").empty());
    EXPECT_EQ(bundle_label("/Library/Audio/Plug-Ins/VST3/Synth One.vst3"), "Synth One");
    // The extension is compared with its case: ".VST3" is not recognised and the whole path comes
    // back as the label.
    EXPECT_EQ(bundle_label("/x/Synth.VST3"), "/x/Synth.VST3");
}

TEST(InstrumentCategories, CuratedDeclaredAndNameRulesPerProduct) {
    struct Case {
        const char* vendor;
        const char* name;
        const char* declared;
        cat::InstrumentCategory expected;
    };
    using C = cat::InstrumentCategory;
    // Curated names come first, then the declared text, then name keywords. "Kontakt 7" is a
    // Sampler by curation, but "Kontakt 9" falls through to its declared Synth. A specific piece
    // beats the general one, so "Instrument|Synth|Piano" is Piano.
    const Case cases[] = {
        {"Steinberg Media Technologies", "HALion Sonic SE", "", C::Sampler},
        {"Steinberg Media Technologies", "Groove Agent SE", "", C::Drums},
        {"Native Instruments", "Kontakt 7", "", C::Sampler},
        {"Native Instruments", "Kontakt 9", "Instrument|Synth", C::Synth},
        {"V", "X", "Instrument|Synth|Piano", C::Piano},
        {"V", "X", "Instrument|Sampler", C::Sampler},
        {"V", "Electric Piano", "", C::Keys},
        {"V", "Grand Piano", "", C::Piano},
        {"V", "String Machine", "", C::Strings},
        {"V", "Voice Synth", "", C::Voices},
        {"V", "Organic Pads", "", C::Keys},
        {"V", "Nothing", "", C::Other},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cat::row_category({}, vst3(c.name, c.vendor, c.declared)), c.expected) << c.name;
    // The Audio Unit declares nothing and its VST3 twin declares Drum. Looked up through the
    // product map, both rows must land in Drums, so one product never splits over two sections.
    std::vector<InstrumentInfo> twins{audio_unit("Beat", "V"), vst3("Beat", "V", "Instrument|Drum")};
    auto products = cat::categories_by_product(twins);
    EXPECT_EQ(cat::row_category(products, twins[0]), C::Drums);
    EXPECT_EQ(cat::row_category(products, twins[1]), C::Drums);
    std::vector<const InstrumentInfo*> group{&twins[0]};
    // Neither "Beat" nor "V" contains "dru", so the match has to come from the category. Once the
    // product key is in the second argument, the same query is refused.
    EXPECT_TRUE(cat::category_section_accepts(group, {}, "dru", products, Lang::English));
    EXPECT_FALSE(cat::category_section_accepts(group, {product_key(twins[0])}, "dru", products, Lang::English));
}

TEST(BankCatalog, CurationExclusionAndOverrides) {
    PluginPreferences p;
    using K = bank::BankEligibility::Kind;
    using R = bank::BankEligibility::Reason;
    for (const char* name : {"Kontakt", "Kontakt 7", "Kontakt 8"}) {
        auto e = bank::bank_eligibility(vst3(name, "Native Instruments"), p);
        EXPECT_EQ(e.kind, K::Curated) << name;
        ASSERT_NE(e.curation, nullptr);
        EXPECT_EQ(e.curation->product, "Kontakt");
    }
    // The longer product name must win: "HALion Sonic 7" may not be taken for "HALion" with a
    // suffix.
    EXPECT_EQ(bank::curation_for("Steinberg", "HALion 7")->product, "HALion");
    EXPECT_EQ(bank::curation_for("Steinberg", "HALion Sonic 7")->product, "HALion Sonic");
    auto player = vst3("Kontakt Player", "Native Instruments");
    EXPECT_EQ(bank::bank_eligibility(player, p).reason, R::NotCurated);
    p.set_bank_override({player.path, player.uid}, true);
    EXPECT_EQ(bank::bank_eligibility(player, p).kind, K::Advanced);
    auto kontrol = vst3("Komplete Kontrol", "Native Instruments");
    // Exclusion is stronger than an override. This row has the same default path and uid as the
    // player above, so the override applies to it too, and the answer is still ExcludedProduct.
    p.set_bank_override({kontrol.path, kontrol.uid}, true);
    EXPECT_EQ(bank::bank_eligibility(kontrol, p).reason, R::ExcludedProduct);
    EXPECT_FALSE(bank::is_excluded("Other", "Komplete Kontrol"));
    EXPECT_EQ(bank::bank_eligibility(audio_unit("Kontakt", "Native Instruments"), p).reason, R::NotVst3);

    EXPECT_EQ(bank::output_label(bank::curation_for("Native Instruments", "Kontakt"), 0, Lang::English), "st.1");
    // Output indexes count from zero and labels from one, so without a curation index 3 reads "Bus
    // 4".
    EXPECT_EQ(bank::output_label(nullptr, 3, Lang::English), "Bus 4");
    EXPECT_EQ(bank::output_label(nullptr, 3, Lang::Spanish), "Salida 4");
}

TEST(BankCatalog, AdmissionFollowsTheInstalledPlugin) {
    quova_app_racks::InstrumentRack rack;
    // The trailing slash here and the lower-case uid below differ from the installed row on
    // purpose; the lookup must still find it.
    rack.path = "/usr/lib/vst3/P.vst3/";
    rack.uid = quova_app_racks::RackClassRef::explicit_text("0123456789abcdef0123456789abcdef");
    rack.bank = quova_app_racks::BankMeta{};
    rack.bank->admission = quova_app_racks::BankAdmission::Override;
    PluginPreferences p;
    // With no installed row to judge by, the admission stored in the rack stands.
    EXPECT_EQ(bank::effective_admission(rack, {}, p), quova_app_racks::BankAdmission::Override);
    std::vector<InstrumentInfo> installed{vst3("Kontakt", "Native Instruments")};
    EXPECT_EQ(bank::catalog_row_for_rack(rack, installed), &installed[0]);
    EXPECT_EQ(bank::effective_admission(rack, installed, p), quova_app_racks::BankAdmission::Curated);
    // The row is still found but its name is no longer curated and the preferences hold no
    // override, so the stored Override gives way to Grandfathered.
    installed[0].name = "Plain";
    EXPECT_EQ(bank::effective_admission(rack, installed, p), quova_app_racks::BankAdmission::Grandfathered);

    // A shared rack made a bank when a session is installed takes what its installed plug-in allows.
    installed[0].name = "Kontakt";
    std::vector<quova_app_racks::InstrumentRack> active{rack, rack};
    active[0].bank.reset();
    active[1].bank.reset();
    active[1].id = 2;
    // No installed row has this path, so the second rack can only be Grandfathered, while the
    // first matches the curated row.
    active[1].path = "/usr/lib/vst3/Other.vst3";
    std::vector<quova_app_racks::InstrumentRack> parked;
    EXPECT_TRUE(quova_app_racks::normalize_bank_meta(active, parked, bank::catalog_admission_rule(installed, p)));
    EXPECT_EQ(active[0].bank->admission, quova_app_racks::BankAdmission::Curated);
    EXPECT_EQ(active[1].bank->admission, quova_app_racks::BankAdmission::Grandfathered);
}

}  // namespace
}  // namespace quova_app_catalog
