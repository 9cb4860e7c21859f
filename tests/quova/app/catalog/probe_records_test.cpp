/*
 * Checks how plug-in metadata gets from a probe's output, or from a bundle's own description, into
 * catalog records. Output is read up to a fixed limit and checked as UTF-8, and the parser then
 * picks the JSON line out of whatever else was printed and sorts its classes into instruments and
 * effects. For bundles holding only effects, the same kind of line is made from moduleinfo.json
 * and goes through the same parser. One broken class record refuses the whole batch.
 */
#include "quova/app/catalog/probe_records.h"

#include <gtest/gtest.h>

#include <fstream>

#include "quova/app/catalog/plugin_metadata.h"
#include "temp_folder.h"

namespace quova_app_catalog {
namespace {

namespace fs = std::filesystem;

const fs::path kBundle = "/usr/lib/vst3/Fx.vst3";
constexpr const char* kUid = "0123456789ABCDEF0123456789ABCDEF";

// The extra text is spliced in raw after the vendor, so it must start with a comma. Nothing is
// escaped, and uid and path have to be plain text.
std::string class_json(const std::string& extra, const std::string& uid = kUid,
                       const std::string& path = kBundle.native()) {
    return R"({"uid":")" + uid + R"(","path":")" + path + R"(","name":"N","vendor":"V")" + extra + "}";
}

std::optional<PluginProbeBatch> parse(const std::string& text) {
    return parse_plugin_probe_json(text, kBundle);
}

TEST(ProbeRecords, RoleTokens) {
    // The flags are instrument, then effect. Pieces are split at the bar, trimmed and compared
    // without case, but only as whole words: "Instrumental" sets neither.
    EXPECT_EQ(role_tokens(" fx | EQ"), (RoleTokens{false, true}));
    EXPECT_EQ(role_tokens("Instrumental"), (RoleTokens{false, false}));
    EXPECT_EQ(role_tokens(""), (RoleTokens{false, false}));
    EXPECT_EQ(role_tokens("INSTRUMENT|Fx"), (RoleTokens{true, true}));
}

TEST(ProbeRecords, TheLastParsableLineIsTheEnvelope) {
    // The last line holds a brace but does not parse, so the search must go on to the line before
    // it, whose carriage return must do no harm.
    auto batch = parse("plug-in says hello\n{\"classes\":[" + class_json("") + "]}\r\nbye {\n");
    ASSERT_TRUE(batch);
    EXPECT_EQ(batch->instruments.size(), 1u);
    // A single class record without the "classes" wrapper is accepted too. The numeric version is
    // read as empty instead of refusing the record, and without capabilities the availability
    // stays NotChecked.
    batch = parse(class_json(R"(,"sub_categories":"Fx|EQ","has_gui":true,"version":3)"));
    ASSERT_TRUE(batch);
    ASSERT_EQ(batch->effects.size(), 1u);
    EXPECT_TRUE(batch->effects[0].has_gui);
    EXPECT_EQ(batch->effects[0].version, "");
    EXPECT_EQ(batch->effects[0].capabilities.availability.state, ComponentAvailability::State::NotChecked);
}

TEST(ProbeRecords, SortsClassesAndRefusesBrokenRecords) {
    struct Case {
        const char* sub_categories;
        bool instrument;
    };
    // Any Fx piece makes the class an effect, even beside Instrument and in either order. "Synth"
    // alone is no instrument, whereas the record without sub-categories in the test above counted
    // as one.
    for (auto [sub, instrument] : {Case{"Instrument|Synth", true}, Case{"Fx|Instrument", false},
                                   Case{"Instrument|Fx", false}, Case{"Synth", false}}) {
        auto batch = parse(class_json(std::string(R"(,"sub_categories":")") + sub + "\""));
        ASSERT_TRUE(batch) << sub;
        EXPECT_EQ(batch->instruments.size(), instrument ? 1u : 0u) << sub;
    }
    auto lower = parse(class_json(R"(,"capabilities":{"audio_output_buses":2,"kavlo_version":"0.10.2"})",
                                  "0123456789abcdef0123456789abcdef"));
    ASSERT_TRUE(lower);
    // The uid is stored in upper case, which lets later comparisons be exact.
    EXPECT_EQ(lower->instruments[0].uid, kUid);
    EXPECT_EQ(lower->instruments[0].capabilities.audio_output_buses, 2u);
    EXPECT_EQ(lower->instruments[0].capabilities.provenance.kavlo_version, "0.10.2");
    EXPECT_EQ(lower->instruments[0].capabilities.availability.state, ComponentAvailability::State::Detected);
    // A null count is treated as absent and accepted, unlike the negative, fractional and too
    // large counts below.
    EXPECT_TRUE(parse(class_json(R"(,"capabilities":{"audio_input_buses":null})")));

    std::string many;
    // The 257 uids all differ, so the batch is refused for its size and not for a duplicate. Each
    // is 32 hex digits, and the buffer has one more place for the terminator.
    for (int i = 0; i < 257; ++i) {
        char uid[33];
        std::snprintf(uid, sizeof uid, "%032X", i);
        many += (i ? "," : "") + class_json("", uid);
    }
    // The two classes in the third text differ only in the case of their uid and so count as
    // duplicates. The count 4294967296 is 2^32, one more than an unsigned 32-bit value can hold.
    const std::string refused[] = {
        R"({"classes":[]})",
        R"({"classes":[)" + many + "]}",
        R"({"classes":[)" + class_json("") + "," + class_json("", "0123456789abcdef0123456789abcdef") + "]}",
        class_json("", kUid, "/usr/lib/vst3/Other.vst3"),
        class_json(R"(,"capabilities":{"audio_input_buses":-1})"),
        class_json(R"(,"capabilities":{"audio_input_buses":1.5})"),
        class_json(R"(,"capabilities":{"audio_input_buses":4294967296})"),
        class_json(R"(,"sub_categories":7)"),
        R"({"uid":"0123456789ABCDEF0123456789ABCDEF","path":"/usr/lib/vst3/Fx.vst3","name":"N"})",
        "not json at all",
    };
    for (const auto& text : refused)
        EXPECT_FALSE(parse(text)) << text.substr(0, 80);
}

TEST(ProbeOutput, ReadsUpToTheLimitAndChecksTheText) {
    // Gives at most 1000 bytes a call, so the code under test has to loop, and returns 0 at the
    // end. Data and offset are held by shared pointers, so a copy of the reader goes on from the
    // same place.
    auto reader_of = [](std::string bytes) {
        auto data = std::make_shared<std::string>(std::move(bytes));
        auto offset = std::make_shared<std::size_t>(0);
        return ByteReader([data, offset](char* buffer, std::size_t capacity) -> base::Result<std::size_t, int> {
            std::size_t n = std::min({capacity, data->size() - *offset, std::size_t(1000)});
            std::copy_n(data->data() + *offset, n, buffer);
            *offset += n;
            return n;
        });
    };
    // The limit is inclusive: 65536 bytes, exactly 64 KiB, pass and one more is TooLarge.
    EXPECT_EQ(read_probe_stdout(reader_of(std::string(65536, 'x'))).value().size(), 65536u);
    EXPECT_EQ(read_probe_stdout(reader_of(std::string(65537, 'x'))).error(), ProbeStdoutError::TooLarge);
    EXPECT_EQ(read_probe_stdout(reader_of("")).value(), "");
    EXPECT_EQ(read_probe_stdout(reader_of("\x80")).error(), ProbeStdoutError::InvalidUtf8);
    // The text ends on a lead byte without its continuation, so a sequence cut off at the end is
    // refused as well.
    EXPECT_EQ(read_probe_stdout(reader_of("ok \xc3")).error(), ProbeStdoutError::InvalidUtf8);
    EXPECT_EQ(
        read_probe_stdout([](char*, std::size_t) -> base::Result<std::size_t, int> { return base::fail(5); }).error(),
        ProbeStdoutError::Read);
    EXPECT_EQ(probe_stdout_error_text(ProbeStdoutError::TooLarge), "Plugin metadata exceeded the 64 KiB output limit");
}

class ModuleDescription : public ::testing::Test {
  protected:
    void SetUp() override {
        bundle = quova_app_catalog_tests::make_temp_folder("quova-moduleinfo") / "Fx.vst3";
        fs::create_directories(bundle / "Contents" / "Resources");
    }
    // The bundle is a subfolder of the temporary folder, so that it can be named "Fx.vst3"; the
    // parent has to be removed to leave nothing behind.
    void TearDown() override { fs::remove_all(bundle.parent_path()); }
    void describe(const std::string& classes) const {
        std::ofstream(bundle / "Contents" / "Resources" / "moduleinfo.json")
            << R"({"Version": "1.2", "Factory Info": {"Vendor": "Factory"}, "Classes": [)" << classes << "]}";
    }
    fs::path bundle;
};

TEST_F(ModuleDescription, EffectsOnlyBundlesAreDescribedWithoutLoading) {
    // The empty vendor must be filled from the factory information and the version from the
    // module. The controller class has no name and must be skipped, not refused.
    describe(R"({"CID": "0123456789abcdef0123456789abcdef", "Category": "Audio Module Class", "Name": "Comp",
                 "Vendor": "", "Sub Categories": ["Fx", "Dynamics"]},
                {"CID": "00000000000000000000000000000001", "Category": "Component Controller Class"})");
    auto line = effect_metadata_json(bundle);
    ASSERT_TRUE(line);
    auto batch = parse_plugin_probe_json(*line, bundle);
    ASSERT_TRUE(batch);
    ASSERT_EQ(batch->effects.size(), 1u);
    EXPECT_EQ(batch->effects[0].vendor, "Factory");
    EXPECT_EQ(batch->effects[0].version, "1.2");
    EXPECT_EQ(batch->effects[0].category, "Fx|Dynamics");
    EXPECT_EQ(line->substr(0, 24), R"({"classes":[{"has_gui":t)");

    // One instrument among the classes is enough to give no description for the whole bundle, not
    // even for its effect.
    describe(R"({"CID": "0123456789abcdef0123456789abcdef", "Category": "Audio Module Class", "Name": "Comp",
                 "Sub Categories": ["Fx"]},
                {"CID": "00000000000000000000000000000002", "Category": "Audio Module Class", "Name": "Synth",
                 "Sub Categories": ["Instrument", "Synth"]})");
    EXPECT_FALSE(effect_metadata_json(bundle));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(legacy_uad_effect_json(bundle)));
}

}  // namespace
}  // namespace quova_app_catalog
