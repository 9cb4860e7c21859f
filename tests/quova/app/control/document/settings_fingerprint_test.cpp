// The fingerprint of the settings a session keeps, which decides whether the document has unsaved changes.
#include <gtest/gtest.h>

#include "base/siphash.h"
#include "quova/app/control/document/documents.h"

namespace quova_app_control::document {
namespace {

// Leaves the mix and the mute and solo entries unset, so each test adds only what it compares.
quova_app_shell::ShellState two_parts() {
    quova_app_shell::ShellState shell;
    shell.parts.resize(2);
    return shell;
}

TEST(SettingsFingerprint, IsSipHashOverTheStoredSettingsInTheirOrder) {
    quova_app_shell::ShellState shell;  // no parts, nothing muted, no tempo override
    // The expected hash is built field by field, apart from the function under test, so a changed
    // order or width of a stored field makes the two differ.
    base::SipHasher<1, 3> h(0, 0);
    auto bytes = [&](std::initializer_list<std::uint8_t> list) {
        h.update(std::span<const std::uint8_t>(list.begin(), list.size()));
    };
    // A float goes in as its bit pattern, lowest byte first: 1.0f is 0x3F800000 and gives 00 00 80
    // 3F.
    auto f32 = [&](float v) {
        auto bits = std::bit_cast<std::uint32_t>(v);
        bytes({std::uint8_t(bits), std::uint8_t(bits >> 8), std::uint8_t(bits >> 16), std::uint8_t(bits >> 24)});
    };
    f32(shell.master_volume);
    bytes({0, 0});  // reverb, loop
    h.update("Default");
    // 0xFF cannot occur in UTF-8 text, so it marks where the style name ends. The nine ones are
    // the interpretation layers, all on by default.
    bytes({0xFF, shell.swing_percent, shell.expression_percent, 1, 1, 1, 1, 1, 1, 1, 1, 1});
    // Counts are hashed even when they are zero.
    h.update_u64(0);  // parts
    h.update_u64(0);  // mute and solo
    h.update_u64(0);  // no tempo override
    bytes({0});       // metronome off
    f32(shell.metronome_level);
    EXPECT_EQ(persisted_settings_fingerprint(shell), h.finish());
}

TEST(SettingsFingerprint, IgnoresTheOrderOfControlEntriesAndPartsWithoutMuteOrSolo) {
    auto a = two_parts();
    a.track_controls = {{0, {true, false}}, {1, {false, true}}};
    auto b = two_parts();
    // The extra entry for part 1 has neither flag set and must not cancel the solo given before
    // it.
    b.track_controls = {{1, {false, true}}, {0, {true, false}}, {1, {false, false}}};
    EXPECT_EQ(persisted_settings_fingerprint(a), persisted_settings_fingerprint(b));
    auto plain = two_parts();
    auto idle = two_parts();
    idle.track_controls = {{0, {false, false}}, {7, {true, true}}};  // part 7 is not in the score
    EXPECT_EQ(persisted_settings_fingerprint(plain), persisted_settings_fingerprint(idle));
    // Without this check, a function that skipped mute and solo altogether would pass the two
    // above.
    EXPECT_NE(persisted_settings_fingerprint(plain), persisted_settings_fingerprint(a));
}

TEST(SettingsFingerprint, MissingPartControlsCountAsUnityAndCentre) {
    auto bare = two_parts();
    auto stored = two_parts();
    stored.part_mix = {{1.0f, 0.0f}, {1.0f, 0.0f}};
    EXPECT_EQ(persisted_settings_fingerprint(bare), persisted_settings_fingerprint(stored));
    // Moving the pan of one part is enough, which shows that the stored mix is really read.
    stored.part_mix[1].pan = 0.5f;
    EXPECT_NE(persisted_settings_fingerprint(bare), persisted_settings_fingerprint(stored));
}

TEST(SettingsFingerprint, ChangesWithEachStoredSetting) {
    const auto base_value = persisted_settings_fingerprint(two_parts());
    // Every row has to move its field off the default. Toggles do so by themselves; the fixed
    // values work only as long as they differ from the defaults.
    std::vector<std::pair<const char*, void (*)(quova_app_shell::ShellState&)>> changes{
        {"tempo override", [](auto& s) { s.tempo_override_bpm = 120; }},
        {"master volume", [](auto& s) { s.master_volume = 0.5f; }},
        {"reverb", [](auto& s) { s.reverb = !s.reverb; }},
        {"loop", [](auto& s) { s.loop_enabled = !s.loop_enabled; }},
        {"style", [](auto& s) { s.playback_style = "Baroque"; }},
        {"swing", [](auto& s) { s.swing_percent = 40; }},
        {"expression", [](auto& s) { s.expression_percent = 40; }},
        {"layer", [](auto& s) { s.interpretation[8] = false; }},
        {"metronome", [](auto& s) { s.metronome_enabled = !s.metronome_enabled; }},
        {"metronome level", [](auto& s) { s.metronome_level = 0.1f; }},
        {"part count", [](auto& s) { s.parts.resize(3); }},
    };
    for (const auto& [name, change] : changes) {
        // A fresh shell for each row keeps one change from hiding that another has no effect.
        auto shell = two_parts();
        change(shell);
        EXPECT_NE(persisted_settings_fingerprint(shell), base_value) << name;
    }
}

}  // namespace
}  // namespace quova_app_control::document
