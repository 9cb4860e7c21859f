/*
 * Checks how settings travel between the JSON file, the config object and the keyring.
 * decode_config parses text alone, load_from adds keys and moves old provider defaults, and
 * save_to writes the file while the keys go to the store. The tests work in temporary directories
 * with in-memory or failing keyrings, so the user's own settings and keys stay untouched. The same
 * store has to serve both save and load for keys to come back.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "base/read_file.h"
#include "quova/llm/config/api_key_store.h"
#include "quova/llm/config/config.h"
#include "temp_dir.h"

namespace quova_llm_test {
namespace {

using namespace quova_llm;
using config::ApiKeyStore;
using config::BackendKind;
using config::ReplyLanguageSetting;
using config::VovidarConfig;
using presets::ProviderPreset;

// Leaves out max_tokens and thinking, so reading it also shows their defaults.
const std::string kMinimal = R"({"backend":"OpenAi","openai":{"preset":"Groq","base_url":"u","api_key":"",)"
                             R"("model":"m"}})";

// Puts extra members before the outer closing brace, so extra must begin with a comma: ,"ui":{}
// turns the ending "m"}} into "m"},"ui":{}}.
std::string with(std::string_view extra) {
    std::string text = kMinimal;
    text.insert(text.size() - 1, extra);
    return text;
}

// Each call makes a new, empty keyring, so no keys leak from one case to another.
ApiKeyStore memory_store() {
    return ApiKeyStore(std::make_unique<platform::MemoryKeyring>(), std::nullopt);
}

/// A keyring that answers nothing: every call fails.
class BrokenKeyring : public platform::Keyring {
  public:
    base::Result<std::optional<std::string>, platform::KeyringError> lookup(std::string_view) override {
        return base::fail(platform::KeyringError{"The keyring could not read a key: locked."});
    }
    base::Result<void, platform::KeyringError> store(std::string_view, std::string_view) override {
        ++stores;
        return base::fail(platform::KeyringError{"locked"});
    }
    // Succeeds, unlike lookup and store, so an unwanted removal shows up only in the counter.
    base::Result<void, platform::KeyringError> remove(std::string_view) override {
        ++removals;
        return {};
    }
    int stores = 0;
    int removals = 0;
};

TEST(SettingsFile, UnreadableFilesGiveTheDefaults) {
    // One defect per entry, among them an unknown backend, a repeated key, text after the end, a
    // negative count, an n_ctx beyond 32 bits and a string that is cut off. Each one rejects the
    // whole file; no half-read config comes back.
    const std::string_view unreadable[] = {
        R"({"openai":{"preset":"Groq","base_url":"u","api_key":"","model":"m"}})",  // no backend
        R"({"backend":"Cloud"})",
        R"({"backend":"Mock","backend":"Mock"})",
        R"({"backend":"Mock"} x)",
        R"({"backend":"Mock","sampling":{"temperature":0.5,"top_k":40}})",
        R"({"backend":"Mock","openai":{"preset":"Groq","base_url":"u","api_key":"","model":"m","max_tokens":-1}})",
        R"({"backend":"Mock","llama":{"model_spec":"a","model_path":"b","n_ctx":5000000000,"n_gpu_layers":1,)"
        R"("max_tokens":1}})",
        R"({"backend":"Mock","reply_language":"Engl)",
    };
    for (std::string_view text : unreadable) {
        EXPECT_EQ(config::decode_config(text), std::nullopt) << text;
    }
    TempDir dir;
    auto keys = memory_store();
    const VovidarConfig loaded = VovidarConfig::load_from(dir.path() / "missing.json", keys);
    EXPECT_EQ(loaded, VovidarConfig{});
    EXPECT_EQ(loaded.backend, BackendKind::Llama);
    // Loading only reads: a missing file gives the defaults and is not created.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing.json"));
}

TEST(SettingsFile, ReadingIsLenientWhereItMayBe) {
    // Unknown members at the top level and inside capabilities are skipped, and an empty ui object
    // is accepted.
    const auto config =
        config::decode_config(with(R"(,"unknown":{"x":1},"capabilities":{"web_search":true,"extra":2},"ui":{})"));
    ASSERT_TRUE(config);
    EXPECT_TRUE(config->openai.thinking);  // a file without the key reasons where it can
    EXPECT_EQ(config->openai.max_tokens, 16384U);
    EXPECT_TRUE(config->capabilities.web_search);
    // kMinimal already has an openai member, so this adds a second one. The file is refused
    // instead of letting the first or the last win.
    EXPECT_EQ(config::decode_config(with(R"(,"openai":{"preset":"Nova","base_url":"u","api_key":"","model":"m"})"))
                  .has_value(),
              false);  // the same key twice
    // The backend may also be written as an object with a null value. The unknown preset Nova
    // becomes Custom here, so it was not the reason for the refusal above.
    const auto custom = config::decode_config(
        R"({"backend":{"OpenAi":null},"openai":{"preset":"Nova","base_url":"u","api_key":"","model":"m"}})");
    ASSERT_TRUE(custom);
    EXPECT_EQ(custom->openai.preset, ProviderPreset::Custom);

    // An unknown language or a value of the wrong type falls back to MatchUi and the rest of the
    // file is still read, whereas an unknown backend refuses the file. The object form counts only
    // with null inside, so {"English":1} falls back too.
    const std::pair<std::string_view, ReplyLanguageSetting> languages[] = {
        {R"("Spanish")", ReplyLanguageSetting::Spanish}, {R"({"English":null})", ReplyLanguageSetting::English},
        {R"("Klingon")", ReplyLanguageSetting::MatchUi}, {"3", ReplyLanguageSetting::MatchUi},
        {"true", ReplyLanguageSetting::MatchUi},         {"null", ReplyLanguageSetting::MatchUi},
        {"[]", ReplyLanguageSetting::MatchUi},           {R"({"English":1})", ReplyLanguageSetting::MatchUi},
    };
    for (const auto& [value, expected] : languages) {
        const auto read = config::decode_config(with(std::string(",\"reply_language\":") + std::string(value)));
        ASSERT_TRUE(read) << value;
        EXPECT_EQ(read->reply_language, expected) << value;
    }
}

TEST(SettingsFile, LoadingMovesOldProviderDefaults) {
    const std::string gemini(presets::default_base_url(ProviderPreset::Gemini));
    struct Case {
        std::string openai;
        std::string model;
        std::uint64_t max_tokens;
    };
    // For Moonshot exactly 16384, the general default, is raised to 65536, while 16000 counts as
    // the user's choice and stays. Mimo without a value gets 131072. At Gemini's own address, even
    // with extra slashes, the old model is replaced and 200000 is cut to 65536; behind a proxy
    // address both stay as they were.
    const Case cases[] = {
        {R"({"preset":"Moonshot","base_url":"u","api_key":"","model":"m","max_tokens":16384})", "m", 65536},
        {R"({"preset":"Moonshot","base_url":"u","api_key":"","model":"m","max_tokens":16000})", "m", 16000},
        {R"({"preset":"Mimo","base_url":"u","api_key":"","model":"m"})", "m", 131072},
        {R"({"preset":"Gemini","base_url":")" + gemini +
             R"(///","api_key":"","model":"gemini-2.0-flash",)"
             R"("max_tokens":200000})",
         "gemini-3.8-flash", 65536},
        {R"({"preset":"Gemini","base_url":"https://proxy/v1","api_key":"","model":"gemini-2.0-flash",)"
         R"("max_tokens":200000})",
         "gemini-2.0-flash", 200000},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const auto path = dir.path() / "vovidar.json";
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // load_from opens it. Each case overwrites the file of the one before.
        std::ofstream(path) << R"({"backend":"OpenAi","openai":)" << c.openai << "}";
        auto keys = memory_store();
        const VovidarConfig loaded = VovidarConfig::load_from(path, keys);
        EXPECT_EQ(loaded.openai.model, c.model) << c.openai;
        EXPECT_EQ(loaded.openai.max_tokens, c.max_tokens) << c.openai;
    }
}

TEST(SettingsFile, SavingKeepsKeysInTheKeyringAndOutOfTheFile) {
    TempDir dir;
    // The quova directory is not made here, so the save has to create it.
    const auto path = dir.path() / "quova" / "vovidar.json";
    VovidarConfig config;
    config.backend = BackendKind::OpenAi;
    // All three keys contain the word secret, so one search of the file covers them all.
    config.openai.api_key = "gsk-secret";
    config.openai.saved_keys["mistral"] = "mis-secret";
    config.anthropic.api_key = "ant-secret";
    config.budget.session_usd = 2.5;
    auto keys = memory_store();
    ASSERT_TRUE(config.save_to(path, keys));
    const std::string text = base::read_file(path, 1 << 20).value();
    EXPECT_FALSE(text.contains("secret"));
    EXPECT_FALSE(text.contains("saved_keys"));
    EXPECT_FALSE(text.contains("advanced_params"));
    EXPECT_FALSE(text.ends_with('\n'));
    // The layout is fixed: two-space indent, backend first, and no line break at the end.
    EXPECT_TRUE(text.starts_with("{\n  \"backend\": \"OpenAi\",\n  \"openai\": {\n    \"preset\": \"Groq\""));
    // The file holds no keys, so equality also proves that the active keys and the parked mistral
    // key came back from the keyring.
    EXPECT_EQ(VovidarConfig::load_from(path, keys), config);

    // A file that still carries a key is honoured, and the next save moves the key into the keyring.
    std::ofstream(path) << with(R"(,"anthropic":{"api_key":"old-file-key","base_url":"b","model":"m"})");
    // An empty store, so the key read next can only have come from the file.
    auto fresh = memory_store();
    VovidarConfig from_file = VovidarConfig::load_from(path, fresh);
    EXPECT_EQ(from_file.anthropic.api_key, "old-file-key");
    ASSERT_TRUE(from_file.save_to(path, fresh));
    EXPECT_FALSE(base::read_file(path, 1 << 20).value().contains("old-file-key"));
    // The key is stored under the name of its section.
    EXPECT_EQ(fresh.read("anthropic"), "old-file-key");
}

// After a failed lookup an empty key in the config means unknown, not cleared. If the save took it
// as cleared, it would delete keys that are still in the locked keyring.
TEST(SettingsFile, AKeyringThatCouldNotBeReadIsNotEmptiedByASave) {
    TempDir dir;
    const auto path = dir.path() / "vovidar.json";
    auto broken = std::make_unique<BrokenKeyring>();
    // Taken before the move and still valid after it, because only the owning pointer moves; keys
    // must outlive it.
    BrokenKeyring& ring = *broken;
    ApiKeyStore keys(std::move(broken), std::nullopt);
    VovidarConfig loaded = VovidarConfig::load_from(path, keys);
    // Loading does not fail on a broken keyring; the failure is reported through the status note.
    ASSERT_TRUE(keys.status_note());
    const auto saved = loaded.save_to(path, keys);
    EXPECT_TRUE(saved);  // only empty keys, none of which may be removed
    EXPECT_EQ(ring.removals, 0);
    loaded.anthropic.api_key = "new";
    EXPECT_FALSE(loaded.save_to(path, keys));  // the keyring refused it, and the save says so
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(SettingsFile, PresetSwitchParksKeys) {
    config::OpenAiSettings openai;
    openai.api_key = "groq-key";
    // Choosing the current preset again must change nothing; parking the key here would lose it
    // from api_key.
    openai.switch_preset(ProviderPreset::Groq);
    EXPECT_EQ(openai.api_key, "groq-key");
    openai.switch_preset(ProviderPreset::Cerebras);
    // No key was parked for Cerebras, so the field is emptied and Groq's key is not sent to
    // another provider.
    EXPECT_EQ(openai.api_key, "");
    EXPECT_EQ(openai.saved_keys.at("groq"), "groq-key");
    openai.switch_preset(ProviderPreset::Groq);
    EXPECT_EQ(openai.api_key, "groq-key");
    // Switching back moves the key out of the parked set, and the empty Cerebras key was not
    // parked.
    EXPECT_TRUE(openai.saved_keys.empty());
}

TEST(SettingsFile, AdvancedParametersAreKeptPerModel) {
    VovidarConfig config;
    config.openai.model = " gpt ";
    // The key joins backend, preset and model, with the spaces around the model name trimmed. Mock
    // has no such key.
    EXPECT_EQ(config.advanced_params_key(BackendKind::OpenAi), "openai:groq:gpt");
    EXPECT_EQ(config.advanced_params_key(BackendKind::Mock), std::nullopt);
    config.set_advanced_params_text(BackendKind::OpenAi, R"(  {"top_p": 1} )");
    // The text is kept exactly as typed, outer spaces included, while blank text below removes the
    // entry.
    EXPECT_EQ(config.advanced_params_text(BackendKind::OpenAi), R"(  {"top_p": 1} )");
    config.set_advanced_params_text(BackendKind::OpenAi, "   ");
    EXPECT_TRUE(config.advanced_params.empty());
    // Text for Llama is dropped without an error and leaves no entry behind.
    config.set_advanced_params_text(BackendKind::Llama, "{}");
    EXPECT_TRUE(config.advanced_params.empty());
}

}  // namespace
}  // namespace quova_llm_test
