/*
 * Draws the preset browser window for one track and turns clicks on presets into requests for the
 * caller. Each frame it first collects finished scans and factory replies; if the window is open,
 * it then works out what the part's rack lets it browse, resets choices made for another plug-in,
 * and draws heading, columns and footer from one Frame. What lasts between frames lives in
 * PresetBrowserUi, while loads and factory reads are only written into PresetBrowserRequests. The
 * lists are filtered afresh each frame by folder and search words.
 */
#include "quova/app/views/presets/preset_browser.h"

#include <algorithm>
#include <cmath>

#include "base/text_case.h"
#include "gui/frame.h"
#include "gui/scroll_area.h"
#include "gui/widgets.h"
#include "gui/window.h"
#include "quova/app/presets/preset_roots.h"
#include "quova/app/presets/rack_preset_text.h"
#include "quova/app/shell/rack_presets.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/palettes.h"
#include "quova/app/support/ui_theme.h"
#include "quova/app/views/instruments/sound_identity.h"
#include "quova/app/views/window_fit.h"
#include "quova/ui/fonts.h"
#include "quova/ui/layout_grid.h"
#include "quova/ui/menu.h"
#include "quova/ui/widgets/field.h"
#include "quova/ui/widgets/form_parts.h"
#include "quova/ui/widgets/frames.h"
#include "quova/ui/widgets/surfaces.h"

namespace quova_app_views_presets {

namespace {

namespace i18n = quova_app_support::i18n;
namespace presets = quova_app_presets;
namespace field = quova_ui::widgets::field;
namespace frames = quova_ui::widgets::frames;
namespace parts = quova_ui::widgets::form_parts;
namespace surfaces = quova_ui::widgets::surfaces;

// kDefaultOffset moves the window left by half of this, 330, to centre it; change the two
// together.
constexpr float kContentWidth = 660;
constexpr float kFoldersWidth = 232;
// Set as the columns' item spacing. The presets column takes what remains beside the folders,
// about 660 - 232 - 10 = 418.
constexpr float kColumnGap = 10;
// Both lists have this fixed height, and centred_in_list relies on it to work out its scroll
// target.
constexpr float kListHeight = 320;
/// A list panel's frame around its scroll area: the inner margins above and below and the outline.
constexpr float kPanelFrameHeight = 4 + 4 + 2;
/// A column's section heading above its list panel.
constexpr float kColumnHeadingHeight = 22;
constexpr float kHeadingGap = 2;
constexpr float kRowInset = 6;
constexpr float kFolderIndent = 14;
constexpr float kFooterKeyWidth = 72;
// Width kept free at the right of the status line for the preset count; the message on the left is
// cut short before it reaches that space.
constexpr float kStatusRoom = 150;
constexpr float kStatusHeight = 18;
constexpr float kStatusSize = 11;
constexpr float kNoteSize = 12;
/// While the instrument answers, a scan runs or a load is in flight, the window looks again this often.
constexpr double kPollSeconds = 0.05;
/// The window's default place: the content area's centre moved by this much.
constexpr gui::Vec2 kDefaultOffset{-330, -260};

/// Splits at white space, lower-casing each word.
std::vector<std::string> query_words(std::string_view query) {
    // Runs of white space yield no empty words: "  Warm PAD " gives "warm" and "pad", and a blank
    // query gives an empty list.
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < query.size()) {
        // The cast matters for UTF-8 text: std::isspace is undefined for negative values, which a
        // plain char may hold for bytes above 127.
        while (at < query.size() && std::isspace(static_cast<unsigned char>(query[at]))) {
            ++at;
        }
        std::size_t end = at;
        while (end < query.size() && !std::isspace(static_cast<unsigned char>(query[end]))) {
            ++end;
        }
        if (end > at) {
            words.push_back(base::to_lowercase(query.substr(at, end - at)));
        }
        at = end;
    }
    return words;
}

// Tells whether `folders` lies in `folder` or below it. An empty `folder` matches everything,
// {"Bass"} matches {"Bass", "Sub"}, and {"Sub"} does not. The size test comes first because
// std::equal would otherwise read past the end of the shorter path.
bool starts_with_folder(const std::vector<std::string>& folders, const std::vector<std::string>& folder) {
    return folder.size() <= folders.size() && std::equal(folder.begin(), folder.end(), folders.begin());
}

using quova_ui::fonts::ui_font;

/// Everything one frame of the window draws from.
struct Frame {
    // Held by reference, so even functions given a const Frame see the live state. The Frame is
    // built anew for each frame and must not outlive the call that built it.
    PresetBrowserUi& ui;
    const quova_app_shell::ShellState& shell;
    // Rows write what was clicked here; they load nothing themselves.
    PresetBrowserRequests& requests;
    quova_ui::theme::Theme theme;
    i18n::Lang lang;
    std::size_t part;
    // The preset the shell records for this part, empty when there is none. It marks the current
    // row, fills the status line and picks the folder to open.
    std::optional<quova_app_shell::PartRackPreset> current;
    bool editor_open = false;
};

// Stands in for rows when a list has nothing to show; the text wraps and is set a little below the
// top of the panel.
void empty_note(gui::Ui& ui, const Frame& f, std::string_view text) {
    ui.add_space(6);
    ui.add_space(28);
    ui.vertical_centered([&](gui::Ui& centred) {
        centred.add(gui::Label(text).wrap().font(ui_font(kNoteSize)).color(f.theme.text_muted).selectable(false));
    });
}

// Frames one scrolling list. The same value serves as greatest and least scrolled height, and
// shrinking is off vertically, so a short list keeps the panel as tall as a long one. Each list
// needs its own `id`, or the two columns would share a scroll position.
void list_panel(gui::Ui& ui, const Frame& f, std::string_view id, float width,
                const std::function<void(gui::Ui&)>& rows) {
    gui::Frame::none()
        .with_stroke({1, f.theme.outline})
        .with_corner_radius(gui::CornerRadius::same(6))
        .with_inner_margin({2, 2, 4, 4})
        .show(ui, [&](gui::Ui& panel) {
            gui::ScrollArea::vertical()
                .id_salt(gui::Id::of(id))
                .max_height(kListHeight)
                .min_scrolled_height(kListHeight)
                .auto_shrink(true, false)
                .show(panel, [&](gui::Ui& list) {
                    // Leaves kRowInset free beside the rows; the clamp keeps a very narrow column
                    // from asking for a negative width.
                    list.set_width(std::max(width - kRowInset, 0.0F));
                    rows(list);
                });
        });
}

/// A preset row: the name, then its suffix, and an optional tag standing at the row's right edge.
gui::Response menu_row(gui::Ui& ui, const Frame& f, std::string label, std::string suffix, bool selected,
                       bool enabled = true, std::string tag = {}) {
    auto row = quova_ui::menu::MenuRow::new_row(std::move(label)).with_theme(f.theme);
    row.suffix = std::move(suffix);
    row.hint = std::move(tag);
    row.highlighted = selected;
    row.enabled = enabled;
    return row.ui(ui);
}

/// A folder row: its count stands at the row's right edge, apart from the name.
gui::Response folder_row(gui::Ui& ui, const Frame& f, std::string label, std::string count, bool selected) {
    auto row = quova_ui::menu::MenuRow::new_row(std::move(label)).with_theme(f.theme);
    row.hint = std::move(count);
    row.highlighted = selected;
    return row.ui(ui);
}

/// A target for the list's scrolling that brings `row` to the middle of the list: the toolkit scrolls a target
/// just into view, so one as tall as the list, centred on the row, leaves the row centred.
gui::Rect centred_in_list(const gui::Rect& row) {
    // A row 24 high grows by (320 - 24) / 2 = 148 above and below, which makes a target exactly
    // 320 high. A row taller than the list is left as it is.
    return row.expand2({0, std::max((kListHeight - row.height()) / 2, 0.0F)});
}

// Draws "All presets", the factory entry for Audio Units, then the folder tree. A click updates
// `b.folder` and `b.factory_mode` together, so one row is highlighted at a time. `all` is the
// number of files before any folder or search filter.
void folder_rows(gui::Ui& ui, Frame& f, const std::vector<presets::PresetFolder>& tree, std::size_t all,
                 bool audio_unit, bool scroll_to_folder) {
    auto& b = f.ui;
    if (folder_row(ui, f, std::string(i18n::tr_in(f.lang, "All presets")), std::to_string(all),
                   b.folder.empty() && !b.factory_mode)
            .clicked()) {
        b.folder.clear();
        b.factory_mode = false;
    }
    if (audio_unit) {
        // Stays blank until the factory list has been read, so an unknown count is not shown as 0.
        std::string count;
        if (const auto* ready = std::get_if<FactoryReady>(&b.factory.state)) {
            count = std::to_string(ready->presets.size());
        }
        const auto response =
            folder_row(ui, f, std::string(i18n::tr_in(f.lang, "Factory presets")), count, b.factory_mode);
        response.on_hover_text(
            i18n::tr_in(f.lang, "Presets built into this Audio Unit, read from the track's running instrument"));
        if (response.clicked()) {
            b.factory_mode = true;
            // A read is asked for only from the idle or failed state. Clicking again while one is
            // under way does not ask twice, a finished list is reused, and clicking after a
            // failure tries again.
            if (!std::holds_alternative<FactoryLoading>(b.factory.state) &&
                !std::holds_alternative<FactoryReady>(b.factory.state)) {
                f.requests.factory_read = f.part;
            }
        }
    }
    // Each path must hold at least one name: its last name is the row's label, and its length less
    // one is the depth. Depth 1 gets no indent, depth 3 gets 2 * 14 = 28 before snapping.
    for (const auto& folder : tree) {
        ui.horizontal([&](gui::Ui& row) {
            // Indents are taken in steps of 1/32 so that rows line up at any scale.
            const float indent = quova_ui::layout_grid::snapped(kFolderIndent * float(folder.path.size() - 1));
            row.add_space(indent);
            const bool selected = folder.path == b.folder && !b.factory_mode;
            const auto response = folder_row(row, f, folder.path.back(), std::to_string(folder.count), selected);
            // Done only in the frame where settle_folder has just opened the folder; repeating it
            // every frame would fight the user's own scrolling.
            if (selected && scroll_to_folder) {
                row.scroll_to_rect(centred_in_list(response.rect));
            }
            if (response.clicked()) {
                b.folder = folder.path;
                b.factory_mode = false;
            }
        });
    }
}

bool current_is_file(const Frame& f, const std::filesystem::path& path) {
    if (!f.current) {
        return false;
    }
    // The current preset may come from a file or from the Audio Unit. get_if gives null for the
    // other kind, so a factory preset never marks a file row.
    const auto* file = std::get_if<presets::PresetFile>(&f.current->preset.source);
    return file && file->path == path;
}

bool current_is_factory(const Frame& f, std::int32_t number) {
    if (!f.current) {
        return false;
    }
    const auto* factory = std::get_if<presets::AudioUnitFactoryPreset>(&f.current->preset.source);
    // Compared by number, not name, because an Audio Unit may list the same name more than once.
    return factory && factory->number == number;
}

/// The factory rows, or the note that stands in for them; answers (listed, total) once they are ready.
std::optional<std::pair<std::size_t, std::size_t>> factory_rows(gui::Ui& ui, Frame& f) {
    auto& b = f.ui;
    if (const auto* failed = std::get_if<FactoryFailed>(&b.factory.state)) {
        empty_note(ui, f,
                   i18n::tr_fmt_in(f.lang, "Factory presets are read from the track's running instrument: {}",
                                   {failed->text}));
        return std::nullopt;
    }
    // Covers both the idle and the loading state: a read asked for by this frame's click has not
    // reached the state yet, and the note already fits.
    const auto* ready = std::get_if<FactoryReady>(&b.factory.state);
    if (!ready) {
        empty_note(ui, f, i18n::tr_in(f.lang, "Reading factory presets from the running instrument…"));
        return std::nullopt;
    }
    if (ready->presets.empty()) {
        empty_note(ui, f, i18n::tr_in(f.lang, "This Audio Unit lists no factory presets."));
        // Zero of zero is a finished answer, so the status line says "0 presets", whereas nullopt
        // leaves the count blank.
        return std::pair<std::size_t, std::size_t>{0, 0};
    }
    std::size_t listed = 0;
    for (const auto& [number, name] : ready->presets) {
        if (!factory_preset_matches(name, b.query)) {
            continue;
        }
        ++listed;
        // Counted over the whole list, not just the rows that match, so a row's label does not
        // change as the search narrows. Two presets named "Init" with numbers 3 and 9 read "Init ·
        // 3" and "Init · 9".
        const bool repeated = factory_name_count(ready->presets, name) > 1;
        // Rows are disabled while a load is in flight, so a second one cannot be started from
        // here.
        const auto response = menu_row(ui, f, name, repeated ? " · " + std::to_string(number) : std::string(),
                                       current_is_factory(f, number), !b.loading.has_value());
        if (response.clicked()) {
            // The first field is the name for display, with the number added if the name repeats;
            // the number in AudioUnitFactoryPreset is what identifies the preset. Factory presets
            // have no folders, hence the empty list.
            f.requests.load = presets::PresetLoadRequest{repeated ? name + " " + std::to_string(number) : name,
                                                         {},
                                                         presets::AudioUnitFactoryPreset{number},
                                                         f.part,
                                                         false};
        }
    }
    if (listed == 0) {
        empty_note(ui, f, i18n::tr_in(f.lang, "No presets match. Try another search or folder."));
    }
    return std::pair{listed, ready->presets.size()};
}

/// The file rows, or the note that stands in for them; answers (listed, total) once a scan has finished.
std::optional<std::pair<std::size_t, std::size_t>> file_rows(gui::Ui& ui, Frame& f,
                                                             const std::vector<presets::PresetEntry>& entries) {
    auto& b = f.ui;
    // Tested before the entries, since an empty list means "no files" only once a scan has
    // finished.
    if (!b.library.loaded()) {
        empty_note(ui, f, i18n::tr_in(f.lang, "Looking for preset files…"));
        return std::nullopt;
    }
    if (entries.empty()) {
        empty_note(ui, f, i18n::tr_in(f.lang, "No preset files were found for this plug-in in Library/Audio/Presets."));
        return std::pair<std::size_t, std::size_t>{0, 0};
    }
    // The result points into `entries`, which the caller keeps alive while the rows are drawn.
    const auto visible = visible_entries(entries, b.folder, b.query);
    if (visible.empty()) {
        empty_note(ui, f, i18n::tr_in(f.lang, "No presets match. Try another search or folder."));
    }
    for (const auto* entry : visible) {
        std::string detail;
        // Shows only the folders below the chosen one. With "Bass" chosen, a preset in Bass / Sub
        // / Deep gets " · Sub / Deep", and one directly in Bass gets nothing. Starting at
        // `b.folder.size()` works because each visible entry's path begins with `b.folder`.
        if (entry->folders.size() > b.folder.size()) {
            detail = " · ";
            for (std::size_t at = b.folder.size(); at < entry->folders.size(); ++at) {
                if (at > b.folder.size()) {
                    detail += " / ";
                }
                detail += entry->folders[at];
            }
        }
        std::string scope;
        if (entry->scope == presets::PresetScope::User) {
            scope = i18n::tr_in(f.lang, "User");
        }
        const auto response = menu_row(ui, f, entry->name, detail, current_is_file(f, entry->path),
                                       !b.loading.has_value(), std::move(scope));
        // The full path tells apart files that share a name and folder in different preset roots.
        response.on_hover_text(entry->path.string());
        if (response.clicked()) {
            f.requests.load = presets::PresetLoadRequest{entry->name, entry->folders, presets::PresetFile{entry->path},
                                                         f.part, false};
        }
    }
    return std::pair{visible.size(), entries.size()};
}

// Draws the status line under the columns: one message on the left and the preset count on the
// right. `counts` is empty while a list is still being read, and the count is then left blank.
void browser_body(gui::Ui& ui, const Frame& f, std::optional<std::pair<std::size_t, std::size_t>> counts) {
    const auto& b = f.ui;
    std::string left;
    gui::Color colour = f.theme.text;
    // The first case that holds wins: a load in progress hides an earlier notice, and a notice
    // hides both the editor warning and the current preset's name.
    if (b.loading) {
        left = i18n::tr_fmt_in(f.lang, "Loading {}…", {*b.loading});
    } else if (b.notice) {
        left = *b.notice;
        colour = f.theme.danger;
    } else if (f.editor_open) {
        left = i18n::tr_in(f.lang, "Choosing a preset closes the plug-in editor and keeps its changes first.");
    } else if (f.current) {
        left = i18n::tr_fmt_in(f.lang, "Current preset: {}",
                               {presets::preset_status_label(f.lang, f.current->preset, f.current->modified)});
    } else {
        left = i18n::tr_in(f.lang, "No preset loaded by Quova yet.");
    }
    std::string count;
    if (counts) {
        count = preset_count_text(counts->first, counts->second);
    }
    ui.horizontal([&](gui::Ui& row) {
        // In a row 660 wide this leaves 660 - 150 = 510 for the message, which is truncated beyond
        // that.
        const float width = std::max(row.available_width() - kStatusRoom, 0.0F);
        row.allocate_ui_with_layout(
            {width, kStatusHeight}, gui::Layout::left_to_right(gui::Align::Center),
            [&](gui::Ui& cell) { cell.add(gui::Label(left).truncate().font(ui_font(kStatusSize)).color(colour)); });
        row.with_layout(gui::Layout::right_to_left(gui::Align::Center), [&](gui::Ui& right) {
            right.add(gui::Label(count).font(ui_font(kStatusSize)).color(f.theme.text_muted).selectable(false));
        });
    });
}

// Meant for targets that hold no plug-in to browse; whatever is neither NoInstrument nor
// SharedRack gets the last text. The English strings are also the translation keys, so a change of
// wording must be made in the translations too.
std::string_view reason_text(const BrowserTarget& target) {
    if (std::holds_alternative<NoInstrument>(target)) {
        return "Assign an instrument plug-in to this track to browse its presets.";
    }
    if (std::holds_alternative<SharedRack>(target)) {
        return "Presets load into dedicated instruments. Shared racks keep their plug-in's own preset browser.";
    }
    return "This assignment has no exact component identity, so its presets cannot be matched. Reassign the "
           "instrument.";
}

/// A change of plug-in, or between having one and not, starts again from "All presets" and the files.
void follow_target(PresetBrowserUi& b, const BrowserTarget& target) {
    const auto* plugin = std::get_if<presets::PresetTarget>(&target);
    // Every target without a browsable plug-in becomes nullopt, so moving from one such reason to
    // another resets nothing.
    const std::optional<presets::PresetTarget> now = plugin ? std::optional(*plugin) : std::nullopt;
    if (now != b.last_target) {
        b.folder.clear();
        b.factory_mode = false;
        // Replacing the state also drops the receiver of a read still in flight, so a late reply
        // from the old plug-in cannot fill the new one's list.
        b.factory.state = FactoryIdle{};
        b.last_target = now;
    }
    // Factory mode is kept off for other plug-in formats even when the target has not changed,
    // because folder_rows gives them no factory row to show it.
    if (plugin && !plugin->is_audio_unit()) {
        b.factory_mode = false;
    }
}

/// The heading: the part's sound chip and name, with the close key.
void browser_header(gui::Ui& body, Frame& f, const SoundLabelInputs& sound, bool& close) {
    std::string heading;
    // Without a catalog the sound chip is left out and the heading holds at most the part's name.
    if (sound.catalog) {
        heading = quova_app_views_instruments::track_sound_identity::for_part(f.shell, f.part, sound.program,
                                                                              *sound.catalog, f.editor_open)
                      .chip;
    }
    // The index is checked because the window also opens for part 0 when the shell has no parts at
    // all.
    if (f.part < f.shell.parts.size() && !f.shell.parts[f.part].name.empty()) {
        heading += " — " + f.shell.parts[f.part].name;
    }
    bool closed = false;
    frames::header_row(body, f.theme, i18n::tr_in(f.lang, "Presets"), std::string_view(heading),
                       frames::CloseAction{[] {}}, closed);
    // Or-ed in, so that a close already asked for is not undone by this key being idle.
    close = close || closed;
}

/// Forgets a folder the plug-in no longer has, and once the library is read opens the current preset's folder
/// when no search is typed; whether the folder list should scroll to it.
bool settle_folder(Frame& f, const std::vector<presets::PresetFolder>& tree) {
    auto& b = f.ui;
    // A rescan or a change of files can remove the chosen folder; without this the list would stay
    // filtered by a folder that has no row left to show it.
    if (!b.folder.empty() &&
        std::ranges::none_of(tree, [&](const presets::PresetFolder& folder) { return folder.path == b.folder; })) {
        b.folder.clear();
    }
    // The order of these tests matters. While the library is unread or scanning, reveal_current is
    // not touched and waits; on the first settled frame std::exchange spends it, even if a typed
    // search or a missing folder then prevents the jump. Thus the browser moves the user at most
    // once per opening.
    if (b.library.loaded() && !b.library.scanning() && std::exchange(b.reveal_current, false) && b.query.empty() &&
        f.current && std::ranges::any_of(tree, [&](const presets::PresetFolder& folder) {
            return folder.path == f.current->preset.folders;
        })) {
        b.folder = f.current->preset.folders;
        return true;
    }
    return false;
}

/// The search field, the folder and preset columns, the browser's keys and the note of a truncated scan.
void plugin_browser(gui::Ui& body, Frame& f, const presets::PresetTarget& plugin) {
    auto& b = f.ui;
    std::optional<std::pair<std::size_t, std::size_t>> counts;
    const auto entries = b.library.entries_for(plugin);
    // Drawn before the lists, so text typed in this frame already filters the rows below.
    parts::text_well(body, f.theme, gui::Id::of("preset_browser_search"), b.query,
                     {.hint = i18n::tr_in(f.lang, "Search presets…"), .search = true}, kContentWidth);
    body.add_space(8);
    const auto folders = b.library.folders_for(plugin);
    const auto& tree = *folders;
    // Must run before the columns, so that the folder and preset lists both draw from the settled
    // folder.
    const bool scroll_to_folder = settle_folder(f, tree);
    body.horizontal([&](gui::Ui& columns) {
        columns.spacing_mut().item_spacing.x = kColumnGap;
        // Each column is given its whole height: a list measured against a bare row would be clipped to it.
        const float column_height =
            kColumnHeadingHeight + kHeadingGap + kListHeight + kPanelFrameHeight + 3 * columns.spacing().item_spacing.y;
        columns.allocate_ui_with_layout(
            {kFoldersWidth, column_height}, gui::Layout::top_down(gui::Align::Min), [&](gui::Ui& column) {
                column.set_width(kFoldersWidth);
                surfaces::section_heading(column, f.theme, i18n::tr_in(f.lang, "Folders"));
                column.add_space(kHeadingGap);
                list_panel(column, f, "preset_folders", kFoldersWidth, [&](gui::Ui& list) {
                    folder_rows(list, f, tree, entries->size(), plugin.is_audio_unit(), scroll_to_folder);
                });
            });
        const float presets_width = std::max(columns.available_width(), 0.0F);
        columns.allocate_ui_with_layout(
            {presets_width, column_height}, gui::Layout::top_down(gui::Align::Min), [&](gui::Ui& column) {
                column.set_width(presets_width);
                surfaces::section_heading(column, f.theme, i18n::tr_in(f.lang, "Presets"));
                column.add_space(kHeadingGap);
                list_panel(column, f, "preset_rows", presets_width, [&](gui::Ui& list) {
                    // The folder column has been drawn by now, so a click there changes this list
                    // in the same frame. `counts` is filled inside the nested callbacks and must
                    // be read only after they have run.
                    counts = b.factory_mode ? factory_rows(list, f) : file_rows(list, f, *entries);
                });
            });
    });
    body.add_space(6);
    browser_body(body, f, counts);
    if (b.library.index().truncated) {
        body.add(gui::Label(i18n::tr_in(f.lang,
                                        "The preset folders hold more files than one scan reads; some presets may be "
                                        "missing."))
                     .wrap()
                     .font(ui_font(kStatusSize))
                     .color(f.theme.text_muted));
    }
}

/// Rescan on the left, Done on the right.
void browser_footer(gui::Ui& body, Frame& f, bool& close) {
    auto& b = f.ui;
    body.horizontal([&](gui::Ui& footer) {
        footer.spacing_mut().item_spacing.x = 10;
        footer.scope([&](gui::Ui& key) {
            // Disabled during a scan, so a second one cannot be started from this key before the
            // first ends.
            key.set_enabled(!b.library.scanning());
            const auto rescan = field::action_key_sized(key, f.theme, i18n::tr_in(f.lang, "Rescan"),
                                                        field::KeyTone::Plain, kFooterKeyWidth);
            rescan.on_hover_text(i18n::tr_in(f.lang, "Look for new or removed preset files"));
            if (rescan.clicked()) {
                b.library.refresh_roots(presets::user_standard_roots());
            }
        });
        footer.with_layout(gui::Layout::right_to_left(gui::Align::Center), [&](gui::Ui& right) {
            if (field::action_key_sized(right, f.theme, i18n::tr_in(f.lang, "Done"), field::KeyTone::Primary,
                                        kFooterKeyWidth)
                    .clicked()) {
                close = true;
            }
        });
    });
}

// Puts the parts in order from top to bottom. Heading and footer are drawn for every target, so
// the window can be closed even when there is only a reason to show. Both report through `close`,
// which the caller acts on after drawing.
void window_content(gui::Ui& body, Frame& f, const BrowserTarget& target, const SoundLabelInputs& sound, bool& close) {
    browser_header(body, f, sound, close);
    body.add_space(6);
    field::etched_rule(body, f.theme);
    body.add_space(8);
    if (const auto* plugin = std::get_if<presets::PresetTarget>(&target)) {
        plugin_browser(body, f, *plugin);
    } else {
        body.add(gui::Label(i18n::tr_in(f.lang, reason_text(target)))
                     .wrap()
                     .font(ui_font(kNoteSize))
                     .color(f.theme.text_muted));
    }
    body.add_space(6);
    field::etched_rule(body, f.theme);
    body.add_space(4);
    browser_footer(body, f, close);
}

}  // namespace

// Takes the reply to a factory read without blocking and answers whether the state changed, so the
// caller knows to repaint.
bool FactoryPresets::poll() {
    auto* loading = std::get_if<FactoryLoading>(&state);
    if (!loading) {
        return false;
    }
    auto reply = loading->reply.try_receive();
    if (!reply) {
        // Two layers can fail here: the channel and the read itself. Empty means the reply is
        // still to come, so loading goes on; any other channel error means none will come.
        if (reply.error() == base::ReceiveError::Empty) {
            return false;
        }
        state = FactoryFailed{"the instrument host stopped"};
        return true;
    }
    // The reply is held in a local, so it can still be moved from while the assignment destroys
    // the FactoryLoading that `loading` points to.
    if (*reply) {
        state = FactoryReady{std::move((*reply)->rows)};
    } else {
        state = FactoryFailed{std::move(reply->error())};
    }
    return true;
}

// Opens the window for a part. Opening it again for the same part keeps the search and folder;
// another part starts with both empty. Either way an old notice is dropped, the preset roots are
// read afresh and the current preset's folder is to be revealed.
void PresetBrowserUi::open_for(std::size_t for_part) {
    if (part != for_part) {
        query.clear();
        folder.clear();
    }
    open = true;
    reveal_current = true;
    part = for_part;
    notice.reset();
    library.refresh_roots(presets::user_standard_roots());
}

// Sorts a part into one of four cases, tested in order: no rack holds it, its rack is shared, its
// plug-in can be identified exactly, or it cannot. `shell.racks` must not be null.
BrowserTarget browser_target(const quova_app_shell::ShellState& shell, std::size_t part) {
    const auto& racks = *shell.racks;
    const auto rack = std::ranges::find_if(racks, [&](const quova_app_racks::InstrumentRack& candidate) {
        return std::ranges::any_of(candidate.members, [&](const auto& member) { return member.part_index == part; });
    });
    if (rack == racks.end()) {
        return NoInstrument{};
    }
    if (!quova_app_racks::is_dedicated_shape(rack->members, rack->returns.size())) {
        return SharedRack{};
    }
    if (auto target = presets::PresetTarget::for_rack(*rack)) {
        return *target;
    }
    return NoExactIdentity{};
}

// Keeps the order of `entries` and copies none of them. The pointers hold only as long as that
// vector lives unchanged.
std::vector<const presets::PresetEntry*> visible_entries(const std::vector<presets::PresetEntry>& entries,
                                                         const std::vector<std::string>& folder,
                                                         std::string_view query) {
    std::vector<const presets::PresetEntry*> visible;
    for (const auto& entry : entries) {
        if (starts_with_folder(entry.folders, folder) && entry.matches(query)) {
            visible.push_back(&entry);
        }
    }
    return visible;
}

// Each word must occur somewhere in the name, in any order and regardless of case: "pad warm"
// finds "Warm Pad 2". A blank query has no words, so all_of is true and every name matches.
bool factory_preset_matches(std::string_view name, std::string_view query) {
    const std::string lowered = base::to_lowercase(name);
    return std::ranges::all_of(query_words(query),
                               [&](const std::string& word) { return lowered.find(word) != std::string::npos; });
}

// Compares exactly, case included, so "Init" and "INIT" count as different names.
std::size_t factory_name_count(const FactoryPresetRows& presets, std::string_view name) {
    return static_cast<std::size_t>(
        std::ranges::count_if(presets, [&](const auto& preset) { return preset.second == name; }));
}

// Gives "3 of 120 presets" for (3, 120), "1 of 5 presets" for (1, 5), "1 preset" for (1, 1) and "0
// presets" for (0, 0). The singular is used only when nothing is filtered out.
std::string preset_count_text(std::size_t listed, std::size_t total) {
    const auto lang = i18n::active();
    if (listed != total) {
        return i18n::tr_fmt_in(lang, "{} of {} presets", {std::to_string(listed), std::to_string(total)});
    }
    if (listed == 1) {
        return std::string(i18n::tr_in(lang, "1 preset"));
    }
    return i18n::tr_fmt_in(lang, "{} presets", {std::to_string(listed)});
}

void preset_browser_window(gui::Context& ctx, PresetBrowserUi& ui, const quova_app_shell::ShellState& shell,
                           const SoundLabelInputs& sound, std::optional<std::size_t> editor_part,
                           PresetBrowserRequests& requests) {
    // Polled before the open check, so scans and factory reads begun earlier are still collected
    // after the window closes. Both calls get a variable of their own because a direct || would
    // skip the second poll when the first reports a change.
    const bool library_changed = ui.library.poll();
    const bool factory_changed = ui.factory.poll();
    if (library_changed || factory_changed) {
        ctx.request_repaint();
    }
    // Replies arrive without any input event, so the window has to wake itself while something is
    // outstanding.
    if (ui.factory.loading() || ui.library.scanning() || !ui.pending_loads.empty()) {
        ctx.request_repaint_after(kPollSeconds);
    }
    if (!ui.open) {
        return;
    }
    // Closes if the part has since been removed. The max with 1 lets part 0 through while the
    // shell has no parts.
    if (!ui.part || *ui.part >= std::max<std::size_t>(shell.parts.size(), 1)) {
        ui.open = false;
        return;
    }
    const std::size_t part = *ui.part;
    const BrowserTarget target = browser_target(shell, part);
    // Comes before any drawing, so no row is drawn with a folder or factory list chosen for
    // another plug-in.
    follow_target(ui, target);

    Frame f{ui,
            shell,
            requests,
            quova_app_support::ui_theme::active(),
            i18n::active(),
            part,
            quova_app_shell::part_rack_preset(shell, part),
            editor_part == std::optional(part)};
    bool close = false;
    const gui::Vec2 centre = ctx.available_rect().center();
    gui::Window(std::string(i18n::tr_in(f.lang, "Presets")))
        .id(gui::Id::of("preset_browser"))
        .title_bar(false)
        .frame(frames::dialog_frame(f.theme))
        .default_pos(centre + kDefaultOffset)
        .show(ctx, [&](gui::Ui& window) {
            surfaces::dialog_body(window, f.theme, [&](gui::Ui& body) {
                body.set_width(kContentWidth);
                window_content(body, f, target, sound, close);
            });
        });
    // Uses the same id as the window above and runs after it has been shown, holding it to the
    // available area; the two ids must stay equal.
    quova_app_views::keep_window_within(ctx, gui::Id::of("preset_browser"), ctx.available_rect());
    // The flag is gathered from the heading's close key and Done, and applied once drawing is
    // over.
    if (close) {
        ui.open = false;
    }
}

}  // namespace quova_app_views_presets
