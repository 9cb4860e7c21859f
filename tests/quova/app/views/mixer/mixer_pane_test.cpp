/*
 * Runs the whole mixer pane and works its controls by label or position, then checks where the
 * result lands. Mute, solo and reverb change the shell state at once, and mute and solo also go to
 * the audio output, while a freeze is only requested through the action for the caller to carry
 * out. The pane reads the fixture's fields on each frame, so a test changes a field and then
 * clicks or runs a frame to see the effect.
 */
#include "quova/app/views/mixer/mixer_pane.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "gui/harness.h"
#include "gui/panel.h"
#include "quova/app/shell/projection.h"
#include "quova/app/support/palettes.h"
#include "quova/app/views/mixer/mute_solo_buttons.h"

namespace quova_app_views_mixer {
namespace {

namespace play = quova_app_racks::play;

// Logs the mixer's calls in order, so tests can check how often a call came as well as its value.
// Setting per_part to false makes the output report that it can't mix parts separately.
struct RecordingAudio : quova_app_shell::NoAudioOutput {
    RecordingAudio() : NoAudioOutput("test") {}
    bool per_part = true;
    std::vector<std::pair<std::size_t, bool>> mutes;
    std::vector<std::pair<std::size_t, bool>> solos;
    std::vector<float> master;
    bool per_part_capable() const override { return per_part; }
    void set_part_mute(std::size_t part, bool on) override { mutes.emplace_back(part, on); }
    void set_part_solo(std::size_t part, bool on) override { solos.emplace_back(part, on); }
    void set_master_gain(float gain) override { master.push_back(gain); }
};

quova_app_shell::PartRow row(std::string name) {
    quova_app_shell::PartRow r;
    r.name = std::move(name);
    return r;
}

struct PaneFixture {
    quova_app_shell::ShellState shell;
    RecordingAudio audio;
    MixerFreezeView freeze;
    quova_app_shell::NativeShellAction action;
    // As the last member it is destroyed first, while the state its body refers to still exists.
    gui::Harness h{quova_app_support::theme::font_definitions(), {1200, 500}};

    explicit PaneFixture(std::vector<quova_app_shell::PartRow> rows)
        : shell(quova_app_shell::from_part_rows(std::move(rows), 1)) {
        h.set_body([this](gui::Context& ctx) {
            action = {};
            gui::CentralPanel().show(
                ctx, [this](gui::Ui& ui) { mixer_pane_ui(ui, shell, audio, freeze, TrackSoundContext{}, action); });
        });
        h.run();
    }
    // The frame of a click keeps its requests: the next frame starts a fresh action.
    quova_app_shell::NativeShellAction click(std::string_view label) {
        quova_app_shell::NativeShellAction seen;
        h.set_body([this, &seen](gui::Context& ctx) {
            action = {};
            gui::CentralPanel().show(
                ctx, [this](gui::Ui& ui) { mixer_pane_ui(ui, shell, audio, freeze, TrackSoundContext{}, action); });
            // Only these four requests are watched. A click that sets any other field of the
            // action returns an empty one.
            if (action.freeze_part || action.unfreeze_part || action.freeze_all || action.cancel_freeze)
                seen = std::move(action);
        });
        // This has to be EXPECT, because ASSERT can only be used in a function that returns void.
        EXPECT_TRUE(h.click(label)) << label;
        return seen;
    }
};

TEST(MixerPane, EmptyScoreShowsOnlyTheMasterStrip) {
    PaneFixture f({});
    EXPECT_TRUE(f.h.find("Freeze All"));
    EXPECT_TRUE(f.h.find("Room"));
    // Part and return strips have a Mute button and the master doesn't, so none of those strips
    // was drawn.
    EXPECT_FALSE(f.h.find("Mute"));
}

TEST(MixerPane, MuteAndSoloReachTheShellAndTheAudio) {
    PaneFixture f({row("Flute")});
    f.click("Mute");
    EXPECT_TRUE(track_controls_of(f.shell, 0).mute);
    EXPECT_EQ(f.audio.mutes, (std::vector<std::pair<std::size_t, bool>>{{0, true}}));
    f.click("Solo");
    f.click("Solo");
    EXPECT_FALSE(track_controls_of(f.shell, 0).solo);
    // Both clicks must reach the audio in order; the final state alone wouldn't show that the
    // first one was sent.
    EXPECT_EQ(f.audio.solos, (std::vector<std::pair<std::size_t, bool>>{{0, true}, {0, false}}));
}

TEST(MixerPane, FreezeButtonsLeaveTheirRequestsInTheAction) {
    PaneFixture f({row("Flute")});
    // Status is listed by part index, so this entry belongs to part 0. The button keeps the label
    // "Freeze" in both states, but it unfreezes a frozen part and cancels a freeze that is under
    // way.
    f.freeze.part_status = {play::Frozen{}};
    EXPECT_EQ(f.click("Freeze").unfreeze_part, std::optional<std::size_t>(0));
    f.freeze.part_status = {play::Freezing{2, 4}};
    EXPECT_TRUE(f.click("Freeze").cancel_freeze);
}

TEST(MixerPane, FreezeAllAsksOnlyWhenSomethingCanFreeze) {
    PaneFixture f({row("Flute")});
    // A blocked button is still drawn and can still be clicked, but it must leave no request.
    EXPECT_FALSE(f.click("Freeze All").freeze_all);
    f.freeze.any_freezable = true;
    EXPECT_TRUE(f.click("Freeze All").freeze_all);
    f.freeze.export_running = true;
    EXPECT_FALSE(f.click("Freeze All").freeze_all);
    f.freeze.batch_running = true;
    // The export flag is still set here, so this also shows that a running batch takes precedence
    // over it.
    EXPECT_TRUE(f.click("Freeze All").cancel_freeze);
}

TEST(MixerPane, StripContextMenuMutesThePart) {
    PaneFixture f({row("Flute")});
    // Aims below the button so that the right click lands on the strip itself.
    const gui::Vec2 below_freeze = f.h.find("Freeze")->rect.center() + gui::Vec2{0, 30};
    f.h.click_at(below_freeze, gui::PointerButton::Secondary);
    f.h.run();
    const auto mutes = f.h.find_all("Mute");
    // One match is the strip's own button and the other is the menu entry, which the test takes as
    // the last.
    ASSERT_EQ(mutes.size(), 2u);
    f.h.click_at(mutes.back().rect.center());
    f.h.run();
    EXPECT_TRUE(track_controls_of(f.shell, 0).mute);
}

TEST(MixerPane, TheRouteReadoutOpensThePartMenuWithItsSoundDetails) {
    PaneFixture f({row("Flute")});
    // Holds a copy of the record, since the widget list belongs to the harness and later frames
    // are run.
    std::optional<gui::WidgetRecord> readout;
    for (const auto& w : f.h.widgets())
        if (w.info.label.starts_with("Sound details: General MIDI"))
            readout = w;
    ASSERT_TRUE(readout);
    // The readout's own label starts with the same words, so this relies on find matching the
    // whole label.
    EXPECT_FALSE(f.h.find("Sound details"));
    f.h.click_at(readout->rect.center());
    f.h.run();
    EXPECT_TRUE(f.h.find("Sound details"));
}

TEST(MixerPane, RoomFlipsTheReverbEachClick) {
    PaneFixture f({});
    f.click("Room");
    EXPECT_TRUE(f.shell.reverb);
    EXPECT_TRUE(f.shell.changed);
    // Cleared by hand so that the second click has to set it again.
    f.shell.changed = false;
    f.click("Room");
    EXPECT_FALSE(f.shell.reverb);
    EXPECT_TRUE(f.shell.changed);
}

TEST(MixerPane, AScoreOfHundredsOfPartsDrawsOnlyTheStripsInView) {
    std::vector<quova_app_shell::PartRow> rows;
    for (int i = 0; i < 400; ++i)
        rows.push_back(row("Voice " + std::to_string(i + 1)));
    PaneFixture f(std::move(rows));
    // A 1200-point pane shows about twelve strips; one of margin stands beyond its right edge.
    const auto strips_drawn = [&] { return f.h.find_all("Mute").size(); };
    EXPECT_GE(strips_drawn(), 12U);
    EXPECT_LE(strips_drawn(), 15U);
    // Freeze All belongs to the master strip, which stands after all 400 parts and is far out of
    // view.
    EXPECT_FALSE(f.h.find("Freeze All"));

    // Scrolled to the far end: the last strips and the master, still only a screenful.
    f.h.scroll({600, 250}, {-1e6f, 0});
    // The scroll distance is far larger than the content, so the view ends up at its right edge,
    // and this frame draws it there.
    f.h.run();
    EXPECT_TRUE(f.h.find("Freeze All"));
    // The lower bound is smaller than before because the master takes up part of the view.
    EXPECT_GE(strips_drawn(), 10U);
    EXPECT_LE(strips_drawn(), 15U);
}

TEST(MixerPane, WithoutPerPartMixingThePanKnobIsInert) {
    PaneFixture f({row("Flute")});
    EXPECT_TRUE(f.h.find("Pan"));
    f.audio.per_part = false;
    f.h.run();
    // An inert knob offers no widget named Pan, while the rest of the strip stays usable.
    EXPECT_FALSE(f.h.find("Pan"));
    EXPECT_TRUE(f.h.find("Mute"));
}

}  // namespace
}  // namespace quova_app_views_mixer
