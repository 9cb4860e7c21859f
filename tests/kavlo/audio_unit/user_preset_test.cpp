// Checking Audio Unit user-preset documents and exporting them from our test units.
#include "kavlo/audio_unit/user_preset.h"

#include <gtest/gtest.h>

#include "kavlo/audio_unit/instance.h"
#include "kavlo/audio_unit/units.h"

namespace kavlo::audio_unit {
namespace {

using kavlo::testing::component_of;
using kavlo::testing::register_unit;
using test_audio_units::four_cc;
using test_audio_units::gain_spec;
using test_audio_units::UnitSpec;
using UK = AudioUnitUserPresetError::Kind;

// document() writes the same numbers, 1, 2 and 3, as type, subtype and manufacturer, so an
// unchanged document validates against this target. Change the two together.
const AudioUnitComponentId kTarget{{1}, {2}, {3}};

/// A preset document for kTarget, with fields replaced or removed by `change`.
std::vector<std::uint8_t> document(const std::function<void(CFDictionaryRef)>& change = {}) {
    // The local Refs let go of their values at the end of their scope, so this relies on the
    // dictionary keeping a reference of its own to each value it is given.
    cf::Ref d = cf::Ref::adopt(cf::dictionary_create());
    auto number = [&](const char* key, std::int64_t v) {
        cf::Ref n = cf::Ref::adopt(cf::number_create(v));
        cf::dictionary_set(d.get(), key, n.get());
    };
    number("type", 1);
    number("subtype", 2);
    number("manufacturer", 3);
    number("version", 1);
    number("preset-number", -1);
    cf::Ref name = cf::Ref::adopt(cf::string_create("Warm"));
    cf::dictionary_set(d.get(), "name", name.get());
    const std::uint8_t bytes[] = {1, 2, 3};
    cf::Ref data = cf::Ref::adopt(cf::data_create(bytes));
    cf::dictionary_set(d.get(), "data", data.get());
    // The change runs after every default is in place, so it can replace a field and the
    // replacement stands. With no argument the function is empty, and calling an empty
    // std::function throws, hence the test.
    if (change) {
        change(d.get());
    }
    return cf::property_list_data(d.get(), cf::PropertyListFormat::Xml).value();
}

// Takes over the caller's reference: the value is released once stored, so a lambda can pass a
// freshly created object straight in. Don't pass a value that something else still owns.
void set(CFDictionaryRef d, const char* key, CFTypeRef value) {
    cf::dictionary_set(d, key, value);
    cf::release(value);
}

TEST(AudioUnitUserPreset, DocumentsAreCheckedFieldByField) {
    EXPECT_EQ(validate_audio_unit_user_preset(document(), kTarget).value(), "Warm");
    struct Case {
        std::function<void(CFDictionaryRef)> change;
        AudioUnitUserPresetError error;
    };
    // Each case starts from the valid document and spoils one field, so the error can only come
    // from that field. 4294967296 is 2^32, one more than a u32 holds, and -1 lies just below its
    // range. The name of 65537 letters is one over the limit, and a name of spaces alone counts as
    // no name.
    const Case cases[] = {
        {[](CFDictionaryRef d) { set(d, "manufacturer", cf::number_create(4294967296)); },
         {UK::Malformed, "component identity field is outside u32 representation"}},
        {[](CFDictionaryRef d) { set(d, "type", cf::number_create(-1)); },
         {UK::Malformed, "component identity field is outside u32 representation"}},
        {[](CFDictionaryRef d) { set(d, "type", cf::number_create_real(1.5)); },
         {UK::Malformed, "numeric field is missing or is not CFNumber"}},
        {[](CFDictionaryRef d) { set(d, "name", cf::number_create(1)); },
         {UK::Malformed, "name field is missing or is not CFString"}},
        {[](CFDictionaryRef d) { set(d, "name", cf::string_create("   ")); }, {UK::InvalidName}},
        {[](CFDictionaryRef d) { set(d, "name", cf::string_create(std::string(65537, 'n'))); }, {UK::InvalidName}},
        {[](CFDictionaryRef d) { set(d, "preset-number", cf::number_create(0)); },
         {UK::Malformed, "preset-number does not identify a user preset"}},
        {[](CFDictionaryRef d) { set(d, "data", cf::string_create("not data")); },
         {UK::Malformed, "data field is missing or is not CFData"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(validate_audio_unit_user_preset(document(c.change), kTarget).error(), c.error) << message(c.error);
    }
    // 65536 letters are still accepted, so together with the 65537 case above this pins the limit
    // as inclusive.
    auto longest = document([](CFDictionaryRef d) { set(d, "name", cf::string_create(std::string(65536, 'n'))); });
    EXPECT_TRUE(validate_audio_unit_user_preset(longest, kTarget));

    std::vector<std::uint8_t> text{'n', 'o', 'p', 'e'};
    EXPECT_EQ(message(validate_audio_unit_user_preset(text, kTarget).error()),
              "malformed Audio Unit user preset: document is not a property list");
    // An array is a well-formed property list, so this gets past parsing and fails on the type of
    // the root instead.
    auto array = cf::Ref::adopt(cf::array_create({}));
    EXPECT_EQ(validate_audio_unit_user_preset(cf::property_list_data(array.get(), cf::PropertyListFormat::Xml).value(),
                                              kTarget)
                  .error()
                  .reason,
              std::string_view("property-list root is not a dictionary"));
    // Zero bytes are no preset either, so getting TooLarge here shows that the length is judged
    // before the content.
    std::vector<std::uint8_t> huge(kMaxPresetDocumentBytes + 1, 0);
    EXPECT_EQ(validate_audio_unit_user_preset(huge, kTarget).error().kind, UK::TooLarge);
}

TEST(AudioUnitUserPreset, APresetForAnotherUnitNamesBothUnits) {
    // Only the manufacturer differs, 4 against 3. The message must give the document's own
    // identity first and the expected one second.
    const AudioUnitComponentId other{{1}, {2}, {4}};
    auto wrong = validate_audio_unit_user_preset(document(), other);
    EXPECT_EQ(message(wrong.error()),
              "Audio Unit user preset targets AudioUnitComponentId { component_type: AudioUnitFourCc(1), subtype: "
              "AudioUnitFourCc(2), manufacturer: AudioUnitFourCc(3) }, expected AudioUnitComponentId { "
              "component_type: AudioUnitFourCc(1), subtype: AudioUnitFourCc(2), manufacturer: AudioUnitFourCc(4) }");
}

TEST(AudioUnitUserPreset, AnExportNamesThePresentPresetAndPutsTheStateBackOnFailure) {
    auto component = component_of(*gain_spec());
    auto unit = AudioUnitInstance::open_with_emitted_event_capacity(component, 64, false, std::nullopt, 0, 48000);
    ASSERT_TRUE(unit);
    auto exported = export_audio_unit_user_preset(unit->unit(), component.id, "Bright");
    // There are two layers to test: the outer result may hold an error, and the inner value may be
    // empty even on success. Only when both are present may the bytes be read with **exported.
    ASSERT_TRUE(exported && *exported);
    EXPECT_EQ(validate_audio_unit_user_preset(**exported, component.id).value(), "Bright");
    EXPECT_EQ(export_audio_unit_user_preset(unit->unit(), component.id, " \t").error().kind,
              ComponentStateError::Kind::NotApplied);

    // register_unit changes a copy of the gain's spec under its own subtype, so the forced name
    // "Other" does not reach the plain gain used above.
    auto renamer = register_unit(gain_spec(), four_cc("renm"), [](UnitSpec& s) { s.forced_preset_name = "Other"; });
    auto renaming = AudioUnitInstance::open_with_emitted_event_capacity(renamer, 64, false, std::nullopt, 0, 48000);
    ASSERT_TRUE(renaming);
    auto refused = export_audio_unit_user_preset(renaming->unit(), renamer.id, "Bright");
    ASSERT_FALSE(refused);
    // Asking for "Bright" from a unit that forces another name ends as RolledBack, unlike the
    // blank name above, which ends as NotApplied. The inner error tells why the export was
    // refused.
    EXPECT_EQ(refused.error().kind, ComponentStateError::Kind::RolledBack);
    EXPECT_EQ(refused.error().error.kind, AudioUnitInstanceError::Kind::InvalidState);
}

}  // namespace
}  // namespace kavlo::audio_unit
