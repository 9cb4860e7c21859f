/*
 * Shows how typed values are read out of JSON text and pins the exact errors. The small readers
 * here follow one path: parse the text into a document, view its root as a record, a tagged value,
 * an array or a variant name, then take out the fields, with TRY passing the first error up to the
 * caller. The tests compare messages and some positions word for word, so rewording an error or
 * reading fields in another order can break them.
 */
#include "base/json_record.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using base::JsonDocument;
using base::JsonError;
using base::JsonNode;
using base::Result;

// A settings file: every key optional with a default, also readable as an array in key order.
struct UiSettings {
    // These initialisers are the defaults that read_ui_settings falls back on for the two texts.
    std::string theme = "Studio Dark";
    std::string language = "en";
    bool reduced_motion = false;
    bool show_diagnostics = false;
};

// The order matters: when the settings come as an array, element i belongs to name i. Swapping the
// first two names would make ["Graphite", "es"] set the language to Graphite.
constexpr std::array<std::string_view, 4> ui_fields = {"theme", "language", "reduced_motion", "show_diagnostics"};

// Parses, opens the root as a record and reads the four fields, stopping at the first error. The
// returned settings own their strings and so do not depend on the local document.
Result<UiSettings, JsonError> read_ui_settings(std::string_view text) {
    JsonDocument document = TRY(JsonDocument::parse(text));
    auto record = TRY(document.root().record("struct UiSettings", ui_fields));
    UiSettings defaults;
    UiSettings settings;
    settings.theme = TRY(record.value_or<std::string>("theme", defaults.theme));
    settings.language = TRY(record.value_or<std::string>("language", defaults.language));
    // The two switches give their default as a literal, which has to stay in step with the
    // initialisers in UiSettings.
    settings.reduced_motion = TRY(record.value_or("reduced_motion", false));
    settings.show_diagnostics = TRY(record.value_or("show_diagnostics", false));
    return settings;
}

TEST(JsonRecord, SettingsTakeDefaultsAndRefuseDuplicatesAndWrongTypes) {
    // An unknown key is skipped together with its nested value, and the absent language takes its
    // default.
    auto only_theme = read_ui_settings(R"({"theme": "Glacier", "extra": [1, {"x": 2}]})");
    ASSERT_TRUE(only_theme.has_value()) << only_theme.error().display();
    EXPECT_EQ(only_theme->theme, "Glacier");
    EXPECT_EQ(only_theme->language, "en");

    // An array may stop early when the fields left over have defaults.
    auto positional = read_ui_settings(R"(["Graphite", "es"])");
    ASSERT_TRUE(positional.has_value());
    EXPECT_EQ(positional->theme, "Graphite");
    EXPECT_EQ(positional->language, "es");
    EXPECT_FALSE(positional->reduced_motion);

    EXPECT_EQ(read_ui_settings("{\n  \"theme\": \"Midnight\",\n  \"theme\": \"Graphite\"\n}").error().display(),
              "duplicate field `theme` at line 3 column 9");
    // Column 24 is the closing quote of "yes", so a wrong type is located at the end of the value.
    EXPECT_EQ(read_ui_settings(R"({"reduced_motion": "yes"})").error().display(),
              "invalid type: string \"yes\", expected a boolean at line 1 column 24");
    // A null is not treated as an absent key; the default applies only when the key is missing.
    EXPECT_EQ(read_ui_settings(R"({"reduced_motion": null})").error().message,
              "invalid type: null, expected a boolean");
    // Only one value may stand in the text, even if both would be valid settings.
    EXPECT_FALSE(read_ui_settings(R"({"theme": "Midnight"} {"theme": "Graphite"})").has_value());
    // An array may be shorter than the field list but not longer.
    EXPECT_EQ(read_ui_settings(R"(["a", "b", true, false, 5])").error().message,
              "invalid length 5, expected struct UiSettings with 4 elements");
    EXPECT_EQ(read_ui_settings("7").error().message, "invalid type: integer `7`, expected struct UiSettings");
}

// A stored row: required and optional keys, exact integer widths, 32-bit floats.
struct ReturnRow {
    std::uint32_t id = 0;
    std::uint32_t output_bus = 0;
    std::string label;
    float gain = 0;
    float pan = 0;
    bool mute = false;
    bool solo = false;
};

// Also the element order of the array form. The two fields with defaults stand last, which is what
// lets an array leave them out.
constexpr std::array<std::string_view, 7> return_fields = {"id", "output_bus", "label", "gain", "pan", "mute", "solo"};

// Takes a node rather than text so that it serves both a whole document and one element of an
// array, as in the bounded array test. Fields are read in the order below, so with several missing
// the first in this order is reported.
Result<ReturnRow, JsonError> read_return(JsonNode node) {
    auto record = TRY(node.record("struct RackReturnRow", return_fields));
    ReturnRow row;
    // The type argument sets the accepted range, here 0 to 4294967295.
    row.id = TRY(record.required_as<std::uint32_t>("id"));
    row.output_bus = TRY(record.required_as<std::uint32_t>("output_bus"));
    row.label = TRY(record.required_as<std::string>("label"));
    row.gain = TRY(record.required_as<float>("gain"));
    row.pan = TRY(record.required_as<float>("pan"));
    row.mute = TRY(record.value_or("mute", false));
    row.solo = TRY(record.value_or("solo", false));
    return row;
}

Result<ReturnRow, JsonError> read_return_text(std::string_view text) {
    // The document stays alive until read_return has finished, and the row it returns holds its
    // own values.
    JsonDocument document = TRY(JsonDocument::parse(text));
    return read_return(document.root());
}

TEST(JsonRecord, RowsReportMissingFieldsRangesAndShortArrays) {
    // The keys stand in reverse order to show that only names count in an object. The integer 1 is
    // accepted for a float field.
    auto row = read_return_text(R"({"pan": -0.5, "gain": 1, "label": "Strings", "output_bus": 2, "id": 7})");
    ASSERT_TRUE(row.has_value()) << row.error().display();
    EXPECT_EQ(row->id, 7U);
    EXPECT_EQ(row->gain, 1.0F);
    EXPECT_EQ(row->pan, -0.5F);
    EXPECT_FALSE(row->mute);

    // A missing field has no place of its own, so the error points at column 49, the object's
    // closing brace.
    EXPECT_EQ(read_return_text(R"({"id": 1, "output_bus": 0, "label": "", "pan": 0})").error().display(),
              "missing field `gain` at line 1 column 49");
    // 4294967296 is 2^32, one more than 32 bits can hold.
    EXPECT_EQ(
        read_return_text(R"({"id": 4294967296, "output_bus": 0, "label": "", "gain": 1, "pan": 0})").error().message,
        "invalid value: integer `4294967296`, expected u32");
    EXPECT_EQ(read_return_text(R"({"id": -1, "output_bus": 0, "label": "", "gain": 1, "pan": 0})").error().message,
              "invalid value: integer `-1`, expected u32");
    // A number with a fraction part is a wrong type for an integer field even when it is whole,
    // while an integer out of range is a wrong value.
    EXPECT_EQ(read_return_text(R"({"id": 1.0, "output_bus": 0, "label": "", "gain": 1, "pan": 0})").error().message,
              "invalid type: floating point `1.0`, expected u32");
    // 1e39 fits a double, so parsing succeeds; it is reading it as a 32-bit float, whose largest
    // value is about 3.4e38, that fails.
    EXPECT_EQ(read_return_text(R"({"id": 1, "output_bus": 0, "label": "", "gain": 1e39, "pan": 0})").error().message,
              "invalid value: floating point `1000000000000000000000000000000000000000.0`, expected f32");
    EXPECT_EQ(read_return_text(R"({"id": 1, "output_bus": 0, "label": "", "gain": 1, "pan": 0, "mute": null})")
                  .error()
                  .message,
              "invalid type: null, expected a boolean");
    // The third field, label, is required, so two elements are too few. Column 6 is the closing
    // bracket.
    EXPECT_EQ(read_return_text(R"([1, 0])").error().display(),
              "invalid length 2, expected struct RackReturnRow with 7 elements at line 1 column 6");
    // Six elements fill everything up to mute, and solo takes its default.
    auto positional = read_return_text(R"([3, 1, "Brass", 0.5, 0.25, true])");
    ASSERT_TRUE(positional.has_value());
    EXPECT_TRUE(positional->mute);
    EXPECT_FALSE(positional->solo);
}

TEST(JsonRecord, SixtyFourBitIntegersAreExact) {
    constexpr std::array<std::string_view, 2> fields = {"unsigned", "signed"};
    // The two limits: 2^64 - 1 for unsigned and -2^63 for signed.
    auto document = JsonDocument::parse(R"({"unsigned": 18446744073709551615, "signed": -9223372036854775808})");
    ASSERT_TRUE(document.has_value());
    auto record = document->root().record("struct Ids", fields);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->required_as<std::uint64_t>("unsigned"), 18446744073709551615ULL);
    // Written as a subtraction because 9223372036854775808 does not fit a long long, so the
    // minimum cannot be spelled as one negated literal.
    EXPECT_EQ(record->required_as<std::int64_t>("signed"), -9223372036854775807LL - 1);
    EXPECT_EQ(record->required_as<std::int64_t>("unsigned").error().message,
              "invalid value: integer `18446744073709551615`, expected i64");

    // The first number is 2^64, which no 64-bit integer holds. The second is 2^53 + 1, which a
    // double cannot represent, so getting it back exactly shows that it was never rounded through
    // one.
    auto rounded = JsonDocument::parse(R"({"unsigned": 18446744073709551616, "signed": 9007199254740993})");
    ASSERT_TRUE(rounded.has_value());
    auto big = rounded->root().record("struct Ids", fields);
    // Only the start of the message is compared, which leaves the printed form of the float open.
    EXPECT_EQ(big->required_as<std::uint64_t>("unsigned").error().message.rfind("invalid type: floating point", 0), 0U);
    EXPECT_EQ(big->required_as<std::uint64_t>("signed"), 9007199254740993ULL);
}

// A tagged enumeration: the tag may stand anywhere; the variant's own fields follow.
struct MidiRoute {
    bool explicit_channel = false;
    // Stays 0 unless explicit_channel is set.
    std::uint8_t channel = 0;
};

// The position in this list is the number that variant() returns. read_route tests for 0, so the
// order must not change without it.
constexpr std::array<std::string_view, 2> route_variants = {"preserve_source_channel", "explicit"};
constexpr std::array<std::string_view, 1> explicit_fields = {"channel"};

// Finds the variant through the "kind" tag first and only then reads the fields that belong to it.
Result<MidiRoute, JsonError> read_route(std::string_view text) {
    JsonDocument document = TRY(JsonDocument::parse(text));
    auto tagged = TRY(document.root().tagged("internally tagged enum RackMidiRouteRow", "kind", route_variants));
    // This variant has no fields, so nothing more is read and a stray "channel" beside the tag is
    // ignored.
    if (tagged.variant() == 0) {
        return MidiRoute{};
    }
    // The field list leaves out the tag. In the array form the tag is the first element and the
    // fields follow it, so ["explicit", 9] gives channel 9.
    auto record = TRY(tagged.fields("struct variant RackMidiRouteRow::Explicit", explicit_fields));
    return MidiRoute{true, TRY(record.required_as<std::uint8_t>("channel"))};
}

TEST(JsonRecord, TaggedEnumerations) {
    // The tag stands after the field it governs, so the reader cannot depend on meeting it first.
    auto later_tag = read_route(R"({"channel": 3, "kind": "explicit"})");
    ASSERT_TRUE(later_tag.has_value()) << later_tag.error().display();
    EXPECT_TRUE(later_tag->explicit_channel);
    EXPECT_EQ(later_tag->channel, 3);
    auto extra_key = read_route(R"({"kind": "preserve_source_channel", "channel": 3})");
    ASSERT_TRUE(extra_key.has_value());
    EXPECT_FALSE(extra_key->explicit_channel);
    auto positional = read_route(R"(["explicit", 9])");
    ASSERT_TRUE(positional.has_value());
    EXPECT_EQ(positional->channel, 9);

    EXPECT_EQ(read_route(R"({"kind": "explicit"})").error().message, "missing field `channel`");
    // 300 is over 255, the largest value of an 8-bit channel field.
    EXPECT_EQ(read_route(R"({"kind": "explicit", "channel": 300})").error().message,
              "invalid value: integer `300`, expected u8");
    // Variant names are case-sensitive. Column 19 is the closing quote of the tag's value.
    EXPECT_EQ(read_route(R"({"kind": "Explicit"})").error().display(),
              "unknown variant `Explicit`, expected `preserve_source_channel` or `explicit` at line 1 column 19");
    EXPECT_EQ(read_route(R"({"channel": 1})").error().message, "missing field `kind`");
    // A repeated tag is refused even when both values agree.
    EXPECT_EQ(read_route(R"({"kind": "explicit", "kind": "explicit", "channel": 1})").error().message,
              "duplicate field `kind`");
    EXPECT_EQ(read_route(R"({"kind": 1})").error().message, "invalid type: integer `1`, expected variant identifier");
}

TEST(JsonRecord, BoundedArraysReadUpToTheLimitThenRefuse) {
    // Reads rows with read_return as the element reader and a limit of 2, so exactly two rows pass
    // and a third is refused.
    auto read_all = [](std::string_view text) -> Result<std::vector<ReturnRow>, JsonError> {
        JsonDocument document = TRY(JsonDocument::parse(text));
        return base::read_json_array<ReturnRow>(document.root(), "a bounded array of instrument rack returns",
                                                read_return, 2, "instrument rack returns count exceeds the limit");
    };
    const std::string row = R"({"id": 1, "output_bus": 0, "label": "", "gain": 1, "pan": 0})";
    EXPECT_EQ(read_all("[]")->size(), 0U);
    EXPECT_EQ(read_all("[" + row + "," + row + "]")->size(), 2U);
    EXPECT_EQ(read_all("[" + row + "," + row + "," + row + "]").error().message,
              "instrument rack returns count exceeds the limit");
    // The second row is broken and the third is over the limit. The broken row is reported, which
    // shows that elements are read in turn rather than counted beforehand.
    EXPECT_EQ(read_all("[" + row + R"(, {"id": 2}, )" + row + "]").error().message, "missing field `output_bus`");
    EXPECT_EQ(read_all("null").error().message,
              "invalid type: null, expected a bounded array of instrument rack returns");
}

TEST(JsonRecord, UnitVariantsAsTextOrAsObjectWithNull) {
    constexpr std::array<std::string_view, 2> media = {"audio", "event"};
    // The result is an index into media: 0 for "audio" and 1 for "event".
    auto read = [&](std::string_view text) -> Result<std::size_t, JsonError> {
        JsonDocument document = TRY(JsonDocument::parse(text));
        return document.root().unit_variant("enum CatalogBusMediaType", media);
    };
    EXPECT_EQ(read(R"("event")"), 1U);
    // The object form names the variant by its key and has null as its content.
    EXPECT_EQ(read(R"({"audio": null})"), 0U);
    EXPECT_EQ(read(R"("midi")").error().message, "unknown variant `midi`, expected `audio` or `event`");
    EXPECT_EQ(read("3").error().message, "invalid type: integer `3`, expected enum CatalogBusMediaType");
}

TEST(JsonRecord, NameKeyedTablesFixedLengthsAndNumberTexts) {
    auto document = JsonDocument::parse(R"({
        "glyphAdvanceWidths": {"noteheadBlack": 1.18, "noteheadBlack": 1.25, "flag8thUp": 1},
        "sizeRange": [5, 5, 5],
        "fontVersion": 1.0
    })");
    ASSERT_TRUE(document.has_value());
    constexpr std::array<std::string_view, 3> fields = {"glyphAdvanceWidths", "sizeRange", "fontVersion"};
    auto record = document->root().record("struct RawMetadata", fields);
    ASSERT_TRUE(record.has_value());

    std::map<std::string, double> widths;
    // The glyph names are data rather than known fields, so the table is walked as an object.
    // Unlike record(), object() hands over repeated names instead of refusing them.
    auto members = record->required("glyphAdvanceWidths")->object();
    ASSERT_TRUE(members.has_value());
    for (const auto& member : *members) {
        widths[std::string(member.key)] = *member.value.f64();  // a repeated name keeps its last value
    }
    EXPECT_EQ(widths.at("noteheadBlack"), 1.25);
    EXPECT_EQ(widths.at("flag8thUp"), 1.0);

    JsonNode range = *record->required("sizeRange");
    // array() accepts any number of elements. The caller checks the length and builds the error
    // from the node, as here with three elements where two are expected.
    auto elements = range.array();
    ASSERT_TRUE(elements.has_value());
    EXPECT_EQ(range.invalid_length(elements->size(), "an array of length 2").message,
              "invalid length 3, expected an array of length 2");

    // number_text() keeps the spelling of the source, so 1.0 does not shrink to 1, while
    // to_value() turns the same node into a double.
    EXPECT_EQ(record->required("fontVersion")->number_text(), "1.0");
    EXPECT_EQ(record->required("fontVersion")->to_value(), base::JsonValue(1.0));
}

}  // namespace
