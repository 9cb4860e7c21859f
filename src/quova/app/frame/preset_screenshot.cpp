/*
 * Runs a scripted preset session as a state machine that makes at most one step change per frame.
 * An instrument is assigned to the first part, the preset library is read, a library preset may be
 * loaded, the browser may be opened on a search, and a factory preset may be loaded last. Each
 * step returns without advancing until what it waits for is there, then stores the next step in
 * the preset browser, which also holds the frame count. Loads are only started here; the shared
 * load list tells when they have ended. Library paths are matched in folded form, so accents need
 * not be typed identically.
 */
#include "quova/app/frame/preset_screenshot.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <vector>

#include "base/utf8.h"
#include "quova/app/catalog/plugin_catalog.h"
#include "quova/app/control/plugins/rack_edit.h"
#include "quova/app/frame/audio_managers.h"
#include "quova/app/frame/event_loop.h"
#include "quova/app/frame/native_app.h"
#include "quova/app/frame/plugin_work.h"
#include "quova/app/frame/preset_loads.h"
#include "quova/app/frame/view_state.h"
#include "quova/app/presets/curated_presets.h"
#include "quova/app/presets/preset_target.h"

namespace quova_app_frame {

namespace {

namespace presets = quova_app_presets;
using quova_app_views_presets::PresetScreenshotStep;

constexpr std::size_t kScriptPart = 0;
/// While the factory presets cannot be read, the script asks again every this many frames.
constexpr std::uint32_t kFactoryRetryTicks = 30;

// Covers the block U+0300 to U+036F only; a mark outside it is dropped by the folding like other
// non-ASCII text, but leaves the letter before it in place.
bool is_combining_mark(char32_t c) {
    return c >= 0x0300 && c <= 0x036F;
}

// Splits before folding, so "Keys/Grand" gives two pieces. Empty pieces are kept: an empty path
// gives one, and a trailing slash adds one.
std::vector<std::string> folded_pieces(std::string_view path) {
    std::vector<std::string> pieces;
    while (true) {
        const auto slash = path.find('/');
        pieces.push_back(fold_preset_name(path.substr(0, slash)));
        if (slash == std::string_view::npos) {
            return pieces;
        }
        path.remove_prefix(slash + 1);
    }
}

/// The catalog's first instrument of that name, in the form the script asks for.
const quova_app_catalog::InstrumentInfo* scripted_instrument(const NativeApp& app,
                                                             const presets::PresetScreenshotScript& script) {
    if (!app.managers) {
        return nullptr;
    }
    const auto& catalog = app.managers->catalog;
    const auto found = std::ranges::find_if(catalog, [&](const quova_app_catalog::InstrumentInfo& instrument) {
        // An Audio Unit script passes over VST3 entries; otherwise either form will do, and
        // catalog order decides.
        return instrument.name == script.plugin && (!script.audio_unit || !instrument.is_vst3());
    });
    return found == catalog.end() ? nullptr : &*found;
}

void wait_for_plugin(NativeApp& app, const presets::PresetScreenshotScript& script) {
    auto& browser = app.presets->browser;
    if (app.view->shell.parts.empty()) {
        return;
    }
    // The count doubles as a mark that the scan was started, so waiting for the instrument does
    // not start another each frame.
    if (script.audio_unit && browser.screenshot_ticks == 0) {
        browser.screenshot_ticks = 1;
        start_plugin_scan(app);
    }
    const auto* instrument = scripted_instrument(app, script);
    if (!instrument) {
        return;
    }
    browser.screenshot_step = PresetScreenshotStep::WaitingForLibrary;
    browser.library.refresh();
    apply_track_plugin_assignment(app, kScriptPart, quova_app_catalog::assignment_for(*instrument));
}

/// The library entry of the first track's instrument whose folders and name fold to the path's pieces.
std::optional<presets::PresetLoadRequest> scripted_load(NativeApp& app, std::string_view path) {
    const auto* rack = quova_app_control_plugins::rack_of_part(app.view->shell, kScriptPart);
    const auto target = rack ? presets::PresetTarget::for_rack(*rack) : std::nullopt;
    if (!target) {
        return std::nullopt;
    }
    const auto wanted = folded_pieces(path);
    const auto entries = app.presets->browser.library.entries_for(*target);
    for (const auto& entry : *entries) {
        std::vector<std::string> components;
        components.reserve(entry.folders.size());
        for (const auto& folder : entry.folders) {
            components.push_back(fold_preset_name(folder));
        }
        components.push_back(fold_preset_name(entry.name));
        // The whole path must match, folders first and name last: "Grand" alone does not find a
        // preset inside "Keys". The first match wins.
        if (components == wanted) {
            return presets::PresetLoadRequest{entry.name, entry.folders, presets::PresetFile{entry.path}, kScriptPart,
                                              false};
        }
    }
    return std::nullopt;
}

void wait_for_library(NativeApp& app, const presets::PresetScreenshotScript& script) {
    auto& browser = app.presets->browser;
    (void)browser.library.poll();
    if (!browser.library.loaded() || !app.presets->loads.empty()) {
        return;
    }
    // Advancing before the lookup means a path without a match is skipped, not searched for again
    // every frame.
    browser.screenshot_step = PresetScreenshotStep::WaitingForLoads;
    if (!script.load) {
        return;
    }
    if (auto request = scripted_load(app, *script.load)) {
        begin_preset_load(app, std::move(*request));
    }
}

void wait_for_loads(NativeApp& app, const presets::PresetScreenshotScript& script) {
    auto& browser = app.presets->browser;
    if (!app.presets->loads.empty()) {
        return;
    }
    browser.screenshot_step = PresetScreenshotStep::FactoryPreset;
    if (script.presets) {
        browser.open_for(kScriptPart);
        browser.query = *script.presets;
    }
}

// std::from_chars takes a minus but no plus, hence the stripping. The whole text must be a number
// that fits: "+5" gives 5, "-3" gives -3, while "5a", an empty text or an overflow gives none.
std::optional<std::int32_t> signed_number(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    std::int32_t value = 0;
    const auto* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || at != end) {
        return std::nullopt;
    }
    return value;
}

void factory_preset(NativeApp& app, const presets::PresetScreenshotScript& script) {
    auto& browser = app.presets->browser;
    if (!script.factory) {
        browser.screenshot_step = PresetScreenshotStep::Done;
        return;
    }
    browser.factory_mode = true;
    ++browser.screenshot_ticks;
    (void)browser.factory.poll();
    if (browser.factory.loading()) {
        return;
    }
    if (!std::holds_alternative<quova_app_views_presets::FactoryReady>(browser.factory.state)) {
        // Counts 1, 31, 61 and so on ask. The count also rises while a read is running, and an
        // Audio Unit scan has already left it at 1, so that script first asks at 31.
        if (browser.screenshot_ticks % kFactoryRetryTicks == 1) {
            begin_factory_preset_read(app, kScriptPart);
        }
        return;
    }
    // Set before the number is parsed, so an unreadable number ends the script without a load.
    browser.screenshot_step = PresetScreenshotStep::Done;
    const auto number = signed_number(*script.factory);
    if (!number) {
        return;
    }
    begin_preset_load(
        app,
        presets::PresetLoadRequest{
            "Preset " + std::to_string(*number), {}, presets::AudioUnitFactoryPreset{*number}, kScriptPart, false});
}

}  // namespace

// A mark follows its letter, so each ASCII character is held back until the next code point shows
// whether to keep it. "Café" becomes "Caf" whether the last letter is one code point or an "e"
// plus a mark, which makes both spellings compare equal. Case is kept.
std::string fold_preset_name(std::string_view text) {
    std::string folded;
    std::optional<char32_t> held;
    for (const char32_t c : base::CodePoints(text)) {
        if (is_combining_mark(c)) {
            held.reset();
            continue;
        }
        if (held) {
            folded.push_back(static_cast<char>(*held));
        }
        held.reset();
        if (c <= 0x7F) {
            held = c;
        }
    }
    // No code point follows the last character, so it is still held here; without this "Bass"
    // would fold to "Bas".
    if (held) {
        folded.push_back(static_cast<char>(*held));
    }
    return folded;
}

void tick_preset_screenshot(NativeApp& app) {
    const auto& script = presets::preset_screenshot_script();
    // Done is tested ahead of the redraw request, so a finished script stops keeping the window
    // drawing.
    if (!script || !app.presets || app.presets->browser.screenshot_step == PresetScreenshotStep::Done) {
        return;
    }
    // The script moves one step a frame; an idle window would draw none.
    app.loop->redraw_requested = true;
    switch (app.presets->browser.screenshot_step) {
        case PresetScreenshotStep::WaitingForPlugin:
            return wait_for_plugin(app, *script);
        case PresetScreenshotStep::WaitingForLibrary:
            return wait_for_library(app, *script);
        case PresetScreenshotStep::WaitingForLoads:
            return wait_for_loads(app, *script);
        case PresetScreenshotStep::FactoryPreset:
            return factory_preset(app, *script);
        case PresetScreenshotStep::Done:
            return;
    }
}

}  // namespace quova_app_frame
