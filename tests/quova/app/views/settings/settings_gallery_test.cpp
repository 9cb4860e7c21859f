// Every settings page and About in a real window, in a dark and a light palette and in Spanish, saved as
// pictures to look at (build/settings-*.png). Skipped without a display (run under xvfb-run).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/gui_window.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/palettes.h"
#include "quova/app/views/settings/about_modal.h"
#include "quova/app/views/settings/addons_page.h"
#include "quova/app/views/settings/audio_page.h"
#include "quova/app/views/settings/general_page.h"
#include "quova/app/views/settings/plugin_manager_window.h"
#include "quova/app/views/settings/vovidar_settings_page.h"

namespace quova_app_views_settings {
namespace {

namespace i18n = quova_app_support::i18n;
namespace theme = quova_app_support::theme;
namespace backend = quova_audio::backend;

// The enumerators index kNames, so both lists must keep the same order and length: Warning is the
// fourth in each and gives "addons-warning". Some values share a page function and differ in the
// state handed to it, as AddOns and Warning do. A new value needs a name, a case in the switch and
// an entry in cases().
enum class Shown : std::uint8_t { General, Audio, AddOns, Warning, About, Notices, Plugins, Vovidar, VovidarLocal };
constexpr std::string_view kNames[] = {"general", "audio",   "addons",  "addons-warning", "about",
                                       "notices", "plugins", "vovidar", "vovidar-local"};

namespace catalog = quova_app_catalog;

// One template serves InstrumentInfo and EffectInfo, since the fields set here bear the same names
// in both. With vst3 false the path argument is ignored and info.path stays empty, so such an
// entry is told apart by its component alone.
template <class Info>
Info scanned(std::string name, std::string vendor, std::string path, std::string category, bool vst3 = true) {
    namespace ic = quova_audio::instrument_component;
    Info info;
    info.name = std::move(name);
    info.vendor = std::move(vendor);
    info.path = vst3 ? std::move(path) : std::string();
    info.category = std::move(category);
    info.version = "1.4.2";
    if (vst3) {
        info.uid = "0123456789ABCDEF0123456789ABCDEF";
        // The component is built from info.path and info.uid, so both must be filled in before
        // this line.
        info.component = std::make_shared<const ic::InstrumentComponent>(ic::Vst3Component{info.path, info.uid});
    } else {
        // The display string is put together from the fields already moved into info, for example
        // "Keyworks: Concert Grand". Reading the parameters name and vendor here would give
        // moved-from strings.
        info.component = std::make_shared<const ic::InstrumentComponent>(
            ic::AudioUnitV2Component{{0x61756d75, 1, 2}, info.vendor + ": " + info.name, 1, std::nullopt});
        // The order is the reverse of the VST3 branch: here the uid is derived from the component,
        // which therefore has to exist first.
        info.uid = info.component->identity_key();
    }
    return info;
}

/// A scan half way through, with an instrument in two formats, a curated bank product, effects and a skipped
/// bundle.
struct PluginsScene {
    // The plug-in page is handed all three members in each frame, so the scene has to outlive the
    // frame loop of the test.
    PluginManagerUi state;
    catalog::PluginPreferences preferences;
    std::vector<catalog::InstrumentInfo> instruments;
    PluginsScene() {
        using catalog::InstrumentInfo;
        state.open = true;
        state.scanning = true;
        // The 3 given here is repeated in completed, so that the two progress figures of the scene
        // agree.
        state.probing = ProbingBundle{"/usr/lib/vst3/Tape Organ.vst3", 3, 10};
        state.completed = 3;
        // The first two entries share name and vendor and differ in format, which gives the page
        // one instrument in two formats to show.
        instruments = {
            scanned<InstrumentInfo>("Concert Grand", "Keyworks", "/usr/lib/vst3/Concert Grand.vst3",
                                    "Instrument|Piano"),
            scanned<InstrumentInfo>("Concert Grand", "Keyworks", "", "", false),
            scanned<InstrumentInfo>("Kontakt 8", "Native Instruments", "/usr/lib/vst3/Kontakt 8.vst3",
                                    "Instrument|Sampler"),
            scanned<InstrumentInfo>("Pulse Lead", "Oscill", "/usr/lib/vst3/Pulse Lead.vst3", "Instrument|Synth")};
        // Index 3 is "Pulse Lead", the last of the four. An entry inserted before it would move
        // this state to another instrument.
        instruments[3].capabilities.availability.state = catalog::ComponentAvailability::State::NotChecked;
        // The second effect has the category "Instrument|Fx", so the picture also covers an effect
        // whose category mentions an instrument.
        state.effects = {
            scanned<catalog::EffectInfo>("Plate Hall", "Roomtone", "/usr/lib/vst3/Plate Hall.vst3", "Fx|Reverb"),
            scanned<catalog::EffectInfo>("Arpeggiator", "Oscill", "/usr/lib/vst3/Arp.vst3", "Instrument|Fx")};
        // The quarantined bundle appears in neither list above; the page can learn of it through
        // the preferences alone.
        preferences.quarantine("/usr/lib/vst3/Broken Strings.vst3", "The plug-in did not answer within 20 seconds.");
    }
};

// The palette is an index into theme::PALETTES. It selects the active palette and also supplies
// part of the picture's file name and of the test's name.
struct GalleryCase {
    Shown shown;
    std::size_t palette;
    bool spanish;
};

class SettingsGallery : public ::testing::TestWithParam<GalleryCase> {};

// Palette and language are set first, then the window is opened, the state of all pages is
// prepared, one page is drawn for several frames, and the last result is saved. Building state
// that the chosen page does not use keeps the test free of a separate setup for each page.
TEST_P(SettingsGallery, DrawsThePageInARealWindow) {
    // The check comes before the desktop is opened, so a machine without a display reports a skip
    // and not a failure.
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display; run under xvfb-run";
    auto desktop = platform::open_sdl_desktop();
    ASSERT_TRUE(desktop) << desktop.error().text;
    const GalleryCase& c = GetParam();
    // Both settings are global to the process. They are set before the first frame so that all
    // frames of this case are drawn with them.
    theme::set_active_index(c.palette);
    i18n::set_active(c.spanish ? i18n::Lang::Spanish : i18n::Lang::English);
    platform::WindowOptions o;
    o.title = "quova";
    o.width = 1200;
    o.height = 800;
    // One pixel per point makes the 1200 by 800 window size hold in layout units as well, whatever
    // the scale of the display.
    o.pixels_per_point = 1;
    auto window = platform::GuiWindow::open(**desktop, o, theme::font_definitions());
    ASSERT_TRUE(window) << window.error().text;

    // The general page and the about modal share this flag, as a case draws just one of them.
    bool open = true;
    quova_app_settings::AudioSettingsUi audio;
    const std::vector<backend::OutputDeviceDescriptor> devices{
        {"usb", "USB Audio", {backend::OutputConfigRange{platform_audio::BufferSizeRange{64, 1024}, 44100, 96000, 2}}}};
    audio.choices = quova_app_settings::output_choices(devices);
    // The second choice is selected. at() throws if the one device above yields fewer than two
    // choices, where an index would read past the end.
    audio.selection = audio.choices.at(1).selection;
    audio.frozen_part_count = 2;
    audio.apply_notice = "Confirm removal of frozen audio before changing the output configuration.";
    audio.open = true;
    // The running figures fit the device listed above: 48000 lies between 44100 and 96000, and 512
    // between 64 and 1024.
    RunningAudio running{ActiveOutput{"USB Audio", 48000, 2}, 512, 0};
    AddOnsSettingsUi addons;
    addons.open = true;
    addons.show_third_party_warning = c.shown == Shown::Warning;
    quova_app_ai_pianist::Installer installer;
    installer.set_state(quova_app_ai_pianist::Failed{"cancelled"});
    AboutTexts about{"", "https://example.org", false};
    PluginsScene plugins;
    quova_llm::config::VovidarConfig assistant;
    // Pages other than VovidarLocal get the OpenAi backend too, which does no harm because they
    // never receive this state.
    assistant.backend =
        c.shown == Shown::VovidarLocal ? quova_llm::config::BackendKind::Llama : quova_llm::config::BackendKind::OpenAi;
    assistant.budget.session_usd = 2.5;
    // The page state is made from the configuration, so backend and budget have to be set before
    // this call; open and status belong to the page state and are set after it.
    auto vovidar = VovidarSettingsUi::from_config(assistant);
    vovidar.open = true;
    vovidar.status = "Backend ready.";
    // Several frames are drawn because some layout values, such as the measured footer height of a
    // settings page, are kept in temporary data from one frame to the next. The picture is taken
    // after the loop.
    for (int i = 0; i < 6; ++i) {
        (*desktop)->poll();
        // A new record is made for each frame and then dropped, so a request from a page cannot
        // change what the next frame shows.
        quova_app_shell::NativeShellAction action;
        (*window)->frame(
            [&](gui::Context& ctx) {
                // about_modal has no argument for its page, so the choice goes in through this
                // temporary value and must be written before the switch runs. Writing it in each
                // frame keeps the page fixed.
                ctx.data().insert_temp(gui::Id::of("about_modal_page"),
                                       c.shown == Shown::Notices ? AboutPage::Notices : AboutPage::Summary);
                switch (c.shown) {
                    case Shown::General:
                        general_settings_window(ctx, open, action);
                        break;
                    case Shown::Audio:
                        audio_settings_window(ctx, audio, running, action);
                        break;
                    case Shown::AddOns:
                    case Shown::Warning:
                        addons_settings_window(ctx, addons, installer, action);
                        break;
                    case Shown::About:
                    case Shown::Notices:
                        about_modal(ctx, open, about);
                        break;
                    case Shown::Vovidar:
                    case Shown::VovidarLocal:
                        vovidar_settings_window(ctx, vovidar, action);
                        break;
                    case Shown::Plugins:
                        plugin_manager_window(ctx, plugins.state, {plugins.preferences, plugins.instruments, true},
                                              action);
                        break;
                }
            },
            gui::Color::black());
    }
    // Warning in Spanish gives "settings-addons-warning-", the palette name and "-es.png". Page,
    // palette and language all take part, so that cases do not overwrite each other's pictures.
    std::string name = "settings-" + std::string(kNames[static_cast<std::size_t>(c.shown)]) + "-" +
                       std::string(theme::PALETTES[c.palette].name) + (c.spanish ? "-es" : "") + ".png";
    std::erase(name, ' ');
    auto written =
        platform::write_png((std::filesystem::path(QUOVA_BINARY_DIR) / name).string(), (*window)->screenshot());
    // EXPECT lets the test go on after a failed write, so the palette and language below are still
    // put back for the next case.
    EXPECT_TRUE(written);
    theme::set_active_index(0);
    i18n::set_active(i18n::Lang::English);
}

// Nine pages in three looks make 27 cases. Spanish is combined with palette 0 alone, since wording
// and colours can be judged separately.
std::vector<GalleryCase> cases() {
    std::vector<GalleryCase> out;
    for (Shown shown : {Shown::General, Shown::Audio, Shown::AddOns, Shown::Warning, Shown::About, Shown::Notices,
                        Shown::Plugins, Shown::Vovidar, Shown::VovidarLocal})
        for (auto [palette, spanish] : {std::pair<std::size_t, bool>{0, false}, {4, false}, {0, true}})
            out.push_back({shown, palette, spanish});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Pages, SettingsGallery, ::testing::ValuesIn(cases()), [](const auto& info) {
    std::string name = std::string(kNames[static_cast<std::size_t>(info.param.shown)]) +
                       std::string(theme::PALETTES[info.param.palette].name) + (info.param.spanish ? "Es" : "");
    // GoogleTest accepts only letters, digits and underscores here, so "addons-warning" becomes
    // "addonswarning". The cast is needed because isalnum is undefined for negative char values.
    std::erase_if(name, [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); });
    return name;
});

}  // namespace
}  // namespace quova_app_views_settings
