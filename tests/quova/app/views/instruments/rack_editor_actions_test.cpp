// The action row under the rack routing editor: what its main key says and does for a draft the application
// kept back, driven through the real keys.
#include <gtest/gtest.h>

#include "gui/harness.h"
#include "gui/panel.h"
#include "quova/app/shell/part_instruments.h"
#include "quova/app/support/palettes.h"
#include "quova/app/views/instruments/rack_routing_panel.h"

namespace quova_app_views_instruments {
namespace {

namespace racks = quova_app_racks;
namespace wiring = quova_app_wiring;
using Reason = wiring::RackRetainReason;
constexpr racks::RackId kRack = 5;

// Uses one zero-based number as both MIDI channel and output bus, so members built with different
// numbers collide on neither. Channel 0 here is what a user calls channel 1.
racks::RackMemberRoute member(std::size_t part, std::uint8_t channel) {
    racks::RackMemberRoute m;
    m.part_index = part;
    m.midi.value = racks::RackMidiRoute::Explicit{channel};
    m.output.value = racks::RackMemberOutput::Bus{channel};
    return m;
}

/// Two parts sharing one rack, with its routing open in the editor; `fresh` opens a new rack instead.
struct Editor {
    quova_app_shell::ShellState shell;
    std::vector<quova_app_catalog::InstrumentInfo> catalog;
    InstrumentsUi state;
    quova_app_shell::InstrumentRequests requests;
    gui::Harness h{quova_app_support::theme::font_definitions(), {1000, 700}};

    // Sets up the rack and the draft but draws nothing. The keys can be found only after
    // `retain()` has run a frame.
    explicit Editor(bool fresh = false) {
        shell.parts.resize(2);
        racks::InstrumentRack rack;
        rack.id = kRack;
        rack.path = "/p/Synth.vst3";
        rack.uid = racks::RackClassRef::explicit_text("0123456789ABCDEF0123456789ABCDEF");
        rack.members = {member(0, 0), member(1, 1)};
        quova_app_shell::install_instrument_racks(shell, {rack});
        // Taken after the rack is installed, since both ways of opening the editor work from this
        // view.
        const auto view = quova_app_shell::rack_document_view(shell);
        if (fresh) {
            quova_app_catalog::InstrumentInfo entry;
            entry.path = rack.path;
            entry.uid = "0123456789ABCDEF0123456789ABCDEF";
            // The new draft uses the same plug-in path and class as the installed rack, which
            // stays in the view. What tells the two modes apart is thus whether the draft belongs
            // to an existing rack, not which plug-in it loads.
            state.rack_routing.begin_create(view, entry);
            (void)state.rack_routing.apply_edit(racks::edit::SetMemberRoute{0, 0, 0, 0});
        } else {
            EXPECT_TRUE(state.rack_routing.begin_edit(view, kRack, catalog));
        }
        h.set_body([this](gui::Context& ctx) {
            gui::CentralPanel().show(ctx,
                                     [&](gui::Ui& ui) { rack_editor_actions(ui, state, shell, catalog, requests); });
        });
    }

    // Puts the notice in place as if the application had kept the draft back, then draws the frame
    // in which the main key takes its caption. Without a reason the notice is left as it was,
    // which gives the plain Apply case.
    void retain(std::optional<std::uint8_t> reason) {
        if (reason)
            state.rack_routing.notice = wiring::notice::Retained{*reason};
        h.run();
    }
};

TEST(RackEditorActions, TheMainKeyFollowsWhyTheDraftWasKept) {
    struct Case {
        bool fresh;
        // A raw byte, as the notice stores it, so the table can also hold a code that is given as
        // a bare number.
        std::optional<std::uint8_t> reason;
        const char* key;
    };
    // RoutingChanged appears twice because its key depends on the draft: an existing rack can be
    // opened again, while a new one has nothing to reopen and must be cancelled. Code 3 leads to a
    // plain Retry.
    const Case cases[] = {
        {false, std::nullopt, "Apply"},
        {false, std::uint8_t(Reason::ValidationFailed), "Review routing"},
        {false, std::uint8_t(Reason::RoutingChanged), "Reopen routing"},
        {true, std::uint8_t(Reason::RoutingChanged), "Cancel and recreate"},
        {false, std::uint8_t(3), "Retry"},
    };
    for (const auto& c : cases) {
        Editor e(c.fresh);
        e.retain(c.reason);
        const auto key = e.h.find(c.key);
        ASSERT_TRUE(key) << c.key;
        EXPECT_TRUE(key->info.enabled) << c.key;
        // The five captions share one place, so finding the expected one is not enough; the other
        // four must be absent.
        for (const char* other : {"Apply", "Review routing", "Reopen routing", "Cancel and recreate", "Retry"}) {
            // Compares the characters. Two `const char*` compared directly would only compare
            // addresses.
            if (std::string_view(other) != c.key) {
                EXPECT_FALSE(e.h.find(other)) << c.key << " beside " << other;
            }
        }
        // Only a rack that already exists can be dissolved, so the key is missing for a new draft.
        EXPECT_EQ(e.h.find("Dissolve rack…").has_value(), !c.fresh) << c.key;
    }
}

TEST(RackEditorActions, RetryHandsTheKeptDraftOverAgainAndReopenStartsFromTheRack) {
    Editor retry;
    // The label marks the draft. Found again in the request, it proves the edited draft was passed
    // on; gone, it proves the draft was started afresh.
    ASSERT_TRUE(retry.state.rack_routing.apply_edit(racks::edit::SetMemberLabel{1, "Cello"}));
    retry.retain(std::uint8_t(3));
    ASSERT_TRUE(retry.h.click("Retry"));
    ASSERT_TRUE(retry.requests.rack_apply);
    EXPECT_EQ(retry.requests.rack_apply->draft.members[1].instrument_label, "Cello");
    // The draft has left the editor for the apply request. The editor now waits for the outcome
    // and shows no notice in the meantime.
    EXPECT_FALSE(retry.state.rack_routing.request);
    EXPECT_TRUE(retry.state.rack_routing.awaiting_apply);
    EXPECT_FALSE(retry.state.rack_routing.notice);

    Editor reopen;
    ASSERT_TRUE(reopen.state.rack_routing.apply_edit(racks::edit::SetMemberLabel{1, "Cello"}));
    reopen.retain(std::uint8_t(Reason::RoutingChanged));
    ASSERT_TRUE(reopen.h.click("Reopen routing"));
    // Reopening leaves the editor open with a request, and the label from the earlier edit is gone
    // because the draft is built from the rack again. Nothing is sent to be applied.
    ASSERT_TRUE(reopen.state.rack_routing.request);
    EXPECT_EQ(reopen.state.rack_routing.request->draft.members[1].instrument_label, std::nullopt)
        << "a fresh draft of the rack as it is now";
    EXPECT_FALSE(reopen.requests.rack_apply);

    // For a new rack the key only clears the draft and its notice. Creating the rack again is left
    // to the user, so neither a request nor an apply may follow.
    Editor recreate(true);
    recreate.retain(std::uint8_t(Reason::RoutingChanged));
    ASSERT_TRUE(recreate.h.click("Cancel and recreate"));
    EXPECT_FALSE(recreate.state.rack_routing.request);
    EXPECT_FALSE(recreate.state.rack_routing.notice);
    EXPECT_FALSE(recreate.requests.rack_apply);
}

// The edit that makes the draft invalid is itself accepted, so it is the main key that must hold
// the draft back. This is checked under both captions, Apply without a notice and Retry after code
// 3, while Cancel stays usable as the way out.
TEST(RackEditorActions, AnInvalidDraftCannotBeAppliedOrRetried) {
    for (const auto reason : {std::optional<std::uint8_t>(), std::optional<std::uint8_t>(3)}) {
        Editor e;
        // Both parts on channel 1: the draft no longer validates.
        ASSERT_TRUE(e.state.rack_routing.apply_edit(racks::edit::SetMemberChannel{1, 0}));
        e.retain(reason);
        const auto key = e.h.find(reason ? "Retry" : "Apply");
        ASSERT_TRUE(key);
        EXPECT_FALSE(key->info.enabled);
        EXPECT_TRUE(e.h.find("Cancel")->info.enabled);
    }
}

}  // namespace
}  // namespace quova_app_views_instruments
