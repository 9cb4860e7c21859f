/*
 * Offers the sixteen MIDI channels for one part and turns a click into a request to edit the
 * score. rows derives each label, check mark and enabled state from the shell state, and ui draws
 * them in a scrolling list. An accepted click only fills action.midi_channel_edit with the lane
 * key and the channel; the shell state is not changed here. Moving a part onto or off the
 * percussion channel is ruled out both in the rows and again at the click.
 */
#include "quova/app/views/instruments/score_channel_menu.h"

#include "gui/scroll_area.h"
#include "gui/widgets.h"
#include "quova/app/support/i18n.h"
#include "quova/app/support/ui_theme.h"
#include "quova/ui/fonts.h"
#include "quova/ui/menu.h"

namespace quova_app_views_instruments::score_channel_menu {

namespace {

namespace i18n = quova_app_support::i18n;

constexpr std::uint8_t kPercussionChannel = 10;
constexpr std::uint8_t kChannels = 16;
constexpr float kNoteIndent = 28;
constexpr float kNoteWidth = 260;
constexpr float kRowsMaxHeight = 300;

std::string padded(std::uint8_t channel) {
    return channel < 10 ? " " + std::to_string(channel) : std::to_string(channel);
}

// Empty for an index past the parts as well as for a part with no score channel. An empty value
// equals no channel, so such a part has no checked row and does not count as percussion.
std::optional<std::uint8_t> score_channel(const quova_app_shell::ShellState& shell, std::size_t part) {
    return part < shell.parts.size() ? shell.parts[part].score_channel : std::nullopt;
}

}  // namespace

std::vector<ChannelRow> rows(const quova_app_shell::ShellState& shell, std::size_t part) {
    const auto lang = i18n::active();
    const auto current = score_channel(shell, part);
    const bool percussion = current == kPercussionChannel;
    std::vector<ChannelRow> out;
    for (std::uint8_t channel = 1; channel <= kChannels; ++channel) {
        ChannelRow row;
        row.label = padded(channel);
        if (channel == kPercussionChannel) {
            row.label += "  " + std::string(i18n::tr_in(lang, "Percussion"));
        } else {
            std::string others;
            for (std::size_t i = 0; i < shell.parts.size(); ++i) {
                // The part itself is skipped, so only the others sharing the channel are named. If
                // Flute and Oboe are on channel 3, its row reads " 3  Flute, Oboe".
                if (i != part && shell.parts[i].score_channel == channel) {
                    others += (others.empty() ? "" : ", ") + shell.parts[i].name;
                }
            }
            if (!others.empty()) {
                row.label += "  " + others;
            }
        }
        row.checked = current == channel;
        // For a part on channel 3, all rows but 10 are enabled. For a part on channel 10, only row
        // 10 is, because it is the checked one.
        row.enabled = row.checked || (channel != kPercussionChannel && !percussion);
        out.push_back(std::move(row));
    }
    return out;
}

void ui(gui::Ui& ui, const quova_app_shell::ShellState& shell, std::size_t part, std::string_view lane_key,
        quova_app_shell::NativeShellAction& action) {
    const auto t = quova_app_support::ui_theme::active();
    const auto lang = i18n::active();
    ui.horizontal([&](gui::Ui& row) {
        row.add_space(kNoteIndent);
        row.vertical([&](gui::Ui& note) {
            note.set_max_width(kNoteWidth);
            note.add(gui::Label(i18n::tr_in(lang,
                                            "This changes the score's MIDI channel, which is exported with the "
                                            "MusicXML. Plug-in and bank wiring is not affected."))
                         .font(quova_ui::fonts::ui_font(11))
                         .color(t.text_muted)
                         .wrap());
        });
    });
    const bool percussion = score_channel(shell, part) == kPercussionChannel;
    const auto channel_rows = rows(shell, part);
    gui::ScrollArea::vertical().max_height(kRowsMaxHeight).show(ui, [&](gui::Ui& list) {
        for (std::size_t i = 0; i < channel_rows.size(); ++i) {
            // The rows come in channel order from 1, so index 0 is channel 1.
            const auto channel = std::uint8_t(i + 1);
            auto entry = quova_ui::menu::MenuRow(channel_rows[i].label).with_theme(t);
            entry.check_state = channel_rows[i].checked;
            entry.enabled = channel_rows[i].enabled;
            // Drawing comes first in the condition, so a disabled row is still shown before its
            // click is ignored.
            if (!entry.ui(list).clicked() || !channel_rows[i].enabled) {
                continue;
            }
            // During playback, or while the source panel holds edited text, a click on an enabled
            // row requests nothing, yet the menu still closes. The same goes for the checked
            // percussion row.
            const bool editable = shell.transport != quova_app_shell::Transport::Playing &&
                                  shell.source_panel.status != quova_app_shell::SourceStatus::Edited;
            if (channel != kPercussionChannel && !percussion && editable) {
                action.midi_channel_edit = std::pair{std::string(lane_key), channel};
            }
            list.close_menu();
        }
    });
}

}  // namespace quova_app_views_instruments::score_channel_menu
