/*
 * Checks how plug-in components are named, identified, converted and allowed to run, and how
 * bundled instruments are chosen from route names. Components are built from literal values, and
 * the conversion only examines the path and class ID it is given, so the plug-ins need not exist.
 * One test changes an environment variable of the whole process and clears it again at its end.
 */
#include "quova/audio/instrument_component.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "quova/audio/instrument.h"

namespace quova_audio::instrument_component {
namespace {

using instrument::BundledInstrument;

// Leaving out the bundle gives a component with no bundle identifier, which differs from one with
// an identifier.
InstrumentComponent audio_unit(std::string name, std::uint32_t version, std::optional<std::string> bundle = {}) {
    return AudioUnitV2Component{{0x61756D75, 0x4B657973, 0x4D616B72}, std::move(name), version, std::move(bundle)};
}

TEST(InstrumentComponent, AudioUnitIdentityKeyAndDisplayName) {
    InstrumentComponent keys = audio_unit("Maker: Keys", 1);
    // The display name drops the maker's prefix, while the identity key below keeps the full name.
    // The key writes each code and the version as eight hex digits, and puts "unknown" where there
    // is no bundle identifier.
    EXPECT_EQ(keys.display_name(), "Keys");
    EXPECT_EQ(keys.identity_key(), "auv2:61756D75:4B657973:4D616B72:00000001:Maker: Keys:unknown");
    EXPECT_EQ(audio_unit("Plain", 1, "com.maker.keys").identity_key(),
              "auv2:61756D75:4B657973:4D616B72:00000001:Plain:com.maker.keys");
    EXPECT_EQ(audio_unit("Plain", 1).display_name(), "Plain");

    InstrumentComponent newer = audio_unit("Maker: Keys", 2);
    // A new version is a different component for equality, key and hash alike.
    EXPECT_NE(keys, newer);
    EXPECT_NE(keys.identity_key(), newer.identity_key());
    EXPECT_NE(std::hash<InstrumentComponent>{}(keys), std::hash<InstrumentComponent>{}(newer));
    EXPECT_NE(audio_unit("A", 1), audio_unit("A", 1, "id"));
}

TEST(InstrumentComponent, Vst3ConversionChecksInOrder) {
    const std::string class_text = "0123456789ABCDEF0123456789ABCDEF";
    struct Case {
        const char* path;
        std::string class_id;
        const char* error;
    };
    // The order of the checks shows in the first case: its path is relative as well, but the class
    // ID is reported. The byte 0xff can never occur in valid UTF-8, and that path is absolute, so
    // only its encoding is wrong.
    for (const Case& c : {
             Case{"relative/Synth.vst3", "", "the legacy VST3 assignment has no exact component class ID"},
             Case{"relative/Synth.vst3", class_text, "the exact VST3 path must be absolute"},
             Case{"/plugins/\xff.vst3", class_text, "the exact VST3 path must be valid UTF-8"},
             Case{"/plugins/Synth.vst3", "xyz", "invalid VST3 class ID \"xyz\""},
         }) {
        InstrumentComponent component(Vst3Component{c.path, c.class_id});
        auto native = component.to_native_component();
        ASSERT_FALSE(native.has_value()) << c.error;
        EXPECT_EQ(native.error().message(), c.error);
    }
    auto id = kavlo::id::ClassId::from_str(class_text).value();
    InstrumentComponent good = InstrumentComponent::vst3("/plugins/Synth.vst3", id);
    EXPECT_EQ(good.identity_key(), "vst3:/plugins/Synth.vst3:" + class_text);
    // A VST3 component carries no name of its own, so its class ID is shown.
    EXPECT_EQ(good.display_name(), class_text);
    auto native = good.to_native_component();
    ASSERT_TRUE(native.has_value());
    EXPECT_EQ(std::get<NativeVst3Component>(*native), (NativeVst3Component{"/plugins/Synth.vst3", id}));
}

TEST(InstrumentComponent, AudioUnitsCanBeSwitchedOff) {
    InstrumentComponent unit = audio_unit("Maker: Keys", 1);
    InstrumentComponent vst3(Vst3Component{"/a.vst3", ""});
    ::unsetenv("QUOVA_DISABLE_AUV2");
    EXPECT_TRUE(unit.ensure_hosting_enabled().has_value());
    ::setenv("QUOVA_DISABLE_AUV2", "", 1);
    // The switch affects only Audio Units; the VST3 component passes while it is set.
    EXPECT_EQ(unit.ensure_hosting_enabled().error().message(), "AUv2 hosting is disabled by QUOVA_DISABLE_AUV2");
    EXPECT_TRUE(vst3.ensure_hosting_enabled().has_value());
    ::unsetenv("QUOVA_DISABLE_AUV2");
}

TEST(BundledInstrument, RouteNamesChooseTheFirstMatchingGroup) {
    struct Case {
        const char* route;
        BundledInstrument instrument;
    };
    // "Piano Vocal" could match two groups, and the flute group wins because it is tried before
    // piano. Matching ignores case and finds words inside longer ones, as with "Violoncello"; a
    // name that matches nothing gets the default.
    for (Case c : {Case{"  Alto Flute 2 ", BundledInstrument::Flute}, Case{"Piano Vocal", BundledInstrument::Flute},
                   Case{"Grand PIANO", BundledInstrument::Piano}, Case{"Violoncello", BundledInstrument::Strings},
                   Case{"String Quartet", BundledInstrument::Strings}, Case{"Drums", BundledInstrument::Default}}) {
        EXPECT_EQ(instrument::bundled_instrument_from_route(c.route), c.instrument) << c.route;
    }
    // Part keys may have gaps. Entries are indexed by position, so part 3 is at index 1.
    instrument::InstrumentAssignments assignments{
        {{0, BundledInstrument::Flute}, {3, BundledInstrument::Strings}, {5, BundledInstrument::Piano}}};
    auto entries = assignments.entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].program, 73);
    EXPECT_EQ(entries[1].part_key, 3u);
    EXPECT_EQ(entries[1].program, 48);
    EXPECT_EQ(entries[2].program, 0);
}

}  // namespace
}  // namespace quova_audio::instrument_component
