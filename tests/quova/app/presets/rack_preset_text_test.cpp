/*
 * Checks the texts shown for a rack preset: a folder name without its ordering number, the status
 * label and the sentence naming the preset's source. The label joins the cleaned first folder to
 * the preset name, so a folder that cleans to nothing takes the separator away with it. Whole
 * strings are compared, some of them in Spanish too.
 */
#include "quova/app/presets/rack_preset_text.h"

#include <gtest/gtest.h>

namespace quova_app_presets {
namespace {

using quova_app_support::i18n::Lang;

TEST(RackPresetText, NumberedFoldersShowWithoutTheirNumber) {
    // A leading number goes only if a name is left after it: "01Piano" gives "Piano" even without
    // a separator, but "2024" stays whole and "12 - " is merely trimmed to "12 -".
    const std::pair<const char*, const char*> cases[] = {
        {"01 - Strings", "Strings"}, {"07_Bass", "Bass"}, {"3.Pads", "Pads"},   {"01Piano", "Piano"}, {"2024", "2024"},
        {"12 - ", "12 -"},           {"  Keys ", "Keys"}, {"Pads 2", "Pads 2"},
    };
    for (const auto& [folder, shown] : cases) {
        EXPECT_EQ(folder_display_name(folder), shown) << folder;
    }
}

TEST(RackPresetText, LabelNamesTheFirstFolderAndMarksEdits) {
    RackPreset preset{"Warm Pad", {"01 - Strings", "Sub"}, PresetFile{"/p/Warm Pad.vstpreset"}, "uid", 7};
    EXPECT_EQ(preset_status_label(Lang::English, preset, false), "Strings \u00B7 Warm Pad");
    EXPECT_EQ(preset_status_label(Lang::English, preset, true), "Strings \u00B7 Warm Pad (edited)");
    EXPECT_EQ(preset_status_label(Lang::Spanish, preset, true), "Strings \u00B7 Warm Pad (editado)");
    preset.folders = {"   "};
    EXPECT_EQ(preset_status_label(Lang::English, preset, false), "Warm Pad");
    preset.folders.clear();
    EXPECT_EQ(preset_status_label(Lang::English, preset, false), "Warm Pad");
}

TEST(RackPresetText, SourceSaysWhereThePresetCameFrom) {
    const RackPreset factory{"Bell", {}, AudioUnitFactoryPreset{-1}, "", 0};
    EXPECT_EQ(source_description(Lang::English, factory), "Factory preset -1 loaded by Quova");
    const RackPreset file{"Bell", {}, PresetFile{"/presets/Bell.vstpreset"}, "", 0};
    EXPECT_EQ(source_description(Lang::English, file), "Preset loaded by Quova from /presets/Bell.vstpreset");
    EXPECT_EQ(source_description(Lang::Spanish, file), "Preset cargado por Quova desde /presets/Bell.vstpreset");
}

}  // namespace
}  // namespace quova_app_presets
