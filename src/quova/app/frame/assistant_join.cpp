/*
 * Ties the assistant's control code to the running application. start_assistant creates the state
 * block and begins reading the settings; until it has run, the other entry points return without
 * doing anything. Draining, retrying and applying requests each build a short-lived
 * AppAssistantHost, through which the control code reaches documents, view, racks and wiring
 * without knowing NativeApp. Drawing needs no host: it gathers the pane's input from the state and
 * the shell. The debug environment variables only choose what the chat shows at the start and in
 * which window.
 */
#include "quova/app/frame/assistant_join.h"

#include <cstdlib>
#include <vector>

#include "platform/file_dialogs.h"
#include "quova/app/assistant/wiring/wiring_demo.h"
#include "quova/app/assistant/wiring/wiring_session.h"
#include "quova/app/control/assistant/assistant_host.h"
#include "quova/app/control/assistant/requests.h"
#include "quova/app/control/assistant/source_changes.h"
#include "quova/app/control/assistant/start_up.h"
#include "quova/app/control/document/assistant_part_map.h"
#include "quova/app/control/document/documents.h"
#include "quova/app/frame/audio_managers.h"
#include "quova/app/frame/demo_chats.h"
#include "quova/app/frame/effects_steps.h"
#include "quova/app/frame/instruments_windows.h"
#include "quova/app/frame/native_app.h"
#include "quova/app/frame/settings_state.h"
#include "quova/app/frame/view_commands.h"
#include "quova/app/frame/view_state.h"
#include "quova/app/source/source_change.h"
#include "quova/app/support/config_paths.h"
#include "quova/app/support/i18n.h"
#include "quova/app/views/banks/bank_submit.h"
#include "quova/app/views/chat/chat_pane.h"
#include "quova/app/views/chat/clipboard_image.h"
#include "quova/app/views/chat/debug_transcripts.h"

namespace quova_app_frame {

namespace {

namespace assistant = quova_app_control::assistant;

// Start-up and the host's settings_file both build their path from this name, so settings are read
// and looked up in the same place.
constexpr std::string_view kSettingsFile = "vovidar.json";

// Holds nothing but a reference to the application, so it is cheap to build on the stack for one
// call and must not be kept beyond it. The application's documents, document host and view have to
// exist before the methods that use them are called.
class AppAssistantHost final : public assistant::AssistantHost {
  public:
    explicit AppAssistantHost(NativeApp& app) : app_(app) {}
    quova_app_control::document::Documents& documents() override { return *app_.documents; }
    quova_app_control::document::DocumentHost& document_host() override { return *app_.document_host; }
    // Pending means that a rack change is in flight in the rack manager or that a rack of the
    // shell still waits to be rerouted. Without managers nothing can be pending.
    bool rack_routing_pending() override {
        if (!app_.managers) {
            return false;
        }
        return app_.managers->racks.in_flight().has_value() || !rerouting().empty();
    }
    void redraw_all() override { request_redraw_all(app_); }
    void reveal_source_change(std::uint64_t line) override {
        auto& v = *app_.view;
        v.source_reveal = quova_app_source::reveal_source_change_core(&v.tree, v.chrome, v.shell, line);
    }
    bool ui_spanish() override { return quova_app_support::i18n::active_is_spanish(); }
    std::optional<std::filesystem::path> settings_file() override {
        return quova_app_support::config_paths::quova_config_file(kSettingsFile);
    }
    quova_app_racks_part_map::PartMap part_map() override {
        return quova_app_control::document::vovidar_part_map(app_.view->shell, catalog(),
                                                             app_.view->instruments.banks.rerouting_banks);
    }
    // Returned by reference, so the case without managers needs an empty catalog that outlives the
    // call; a local one would leave the caller with a dangling reference.
    const quova_app_assistant_wiring::Catalog& catalog() override {
        static const quova_app_assistant_wiring::Catalog kNoCatalog;
        return app_.managers ? app_.managers->catalog : kNoCatalog;
    }
    // The settings must exist here, whereas missing managers merely mean that the list is made
    // from an empty catalog.
    std::vector<quova_app_assistant_wiring::BankProduct> bank_products() override {
        std::vector<quova_app_assistant_wiring::BankProduct> products;
        for (auto& entry :
             quova_app_views_banks::bank_menu::new_bank_products(catalog(), app_.settings->plugin_preferences)) {
            products.push_back({std::move(entry.plugin), std::move(entry.name)});
        }
        return products;
    }
    std::optional<std::string> wiring_blocker(bool proposal_watched) override {
        return assistant_wiring_blocker(app_, proposal_watched);
    }
    // The namespace is spelled out because the member of the same name hides the free function
    // inside this class.
    bool wiring_idle() override { return quova_app_frame::wiring_idle(app_); }
    void queue_wiring(std::vector<quova_app_wiring::WiringOp> ops) override {
        queue_assistant_wiring(app_, std::move(ops));
    }
    // False means that the caller may proceed at once; every other outcome gives true, and the
    // caller must not carry on by itself.
    bool capture_effects_before(assistant::AssistantContinuation then) override {
        // The operation runs on a later frame, when this host is gone: it is given one of that moment.
        const auto outcome = quova_app_frame::capture_effects_before(
            app_,
            [then = std::move(then)](NativeApp& later) {
                // The assistant is looked up again when the continuation runs, and the
                // continuation is dropped if there is none by then.
                if (!later.assistant) {
                    return;
                }
                AppAssistantHost host(later);
                then(*later.assistant, host);
            },
            std::nullopt);
        return outcome != quova_app_control_effects::EffectGuard::Proceed;
    }
    std::unique_ptr<quova_app_assistant::WiringTool> wiring_tool(std::string_view message) override {
        namespace wiring = quova_app_assistant_wiring;
        // The session is handed to the caller, so it gets its own copy of the message instead of a
        // view that may end with this call.
        return std::make_unique<wiring::WiringSession>(
            wiring::WiringPlanner::of(app_.view->shell, catalog(), bank_products()), std::string(message));
    }

  private:
    // The racks still waiting for a reroute, in the shell's order; empty without managers.
    std::vector<quova_app_racks::RackId> rerouting() const {
        std::vector<quova_app_racks::RackId> racks;
        if (!app_.managers) {
            return racks;
        }
        for (const auto& rack : *app_.view->shell.racks) {
            if (app_.managers->racks.reroute_pending(rack.id)) {
                racks.push_back(rack.id);
            }
        }
        return racks;
    }

    NativeApp& app_;
};

}  // namespace

// The state must exist before start-up begins, and the demo content is applied to it afterwards.
// At most one of the wiring, chosen chat and screenshot transcripts is seeded; the web and teacher
// demos are decided separately and can come on top.
void start_assistant(NativeApp& app) {
    app.assistant = std::make_unique<assistant::AssistantState>();
    assistant::begin_start_up(*app.assistant, quova_app_support::config_paths::quova_config_file(kSettingsFile));
    // The wiring side of the assistant with a proposal card, or a searched, cited reply to a question sent with
    // an image, can be looked at without a provider; otherwise a screenshot of the pane shows a question and a
    // long answer.
    const auto is = [](const char* name, std::string_view value) {
        // The null check comes first because building a string view from a null pointer is
        // undefined.
        const char* set = std::getenv(name);
        return set && std::string_view(set) == value;
    };
    const char* web = std::getenv("QUOVA_DEBUG_WEB_IMAGES");
    const bool web_demo = web && std::string_view(web) != "0";
    const char* chat = std::getenv("QUOVA_DEBUG_CHAT");
    // The wiring demo reads the shell, so it needs a view. Without one, QUOVA_DEBUG_CHAT=wiring
    // falls to the next branch, where seed_demo_chat ignores that value and nothing is seeded.
    if (app.view && (is("QUOVA_DEBUG_CHAT", "wiring") || is("QUOVA_SCREENSHOT", "wiring"))) {
        quova_app_assistant_wiring::debug_seed_transcript(app.assistant->vovidar, app.view->shell);
    } else if (chat) {
        // Being set is enough to take this branch: QUOVA_DEBUG_CHAT=0 seeds nothing itself, yet
        // still keeps the screenshot chat below from being seeded.
        seed_demo_chat(app.assistant->vovidar, chat);
    } else if (std::getenv("QUOVA_SCREENSHOT_VOVIDAR") && !web_demo) {
        quova_app_views_chat::seed_debug_chat(app.assistant->vovidar);
    }
    if (web_demo) {
        quova_app_views_chat::debug_seed_transcript(app.assistant->vovidar);
    }
    // The teacher cards can be looked at without a provider.
    if (const char* teacher = std::getenv("QUOVA_DEBUG_TEACHER"); teacher && std::string_view(teacher) != "0") {
        app.assistant->vovidar.apply_event(
            quova_app_assistant::event::TeacherReply{quova_app_views_chat::debug_teacher_response()});
    }
    // The assistant starts in its own window when asked to, or for a screenshot of that window alone.
    const bool detached_screenshot = std::getenv("QUOVA_SCREENSHOT_VOVIDAR") && !std::getenv("QUOVA_SCREENSHOT");
    // Here the presence of a variable decides, not its value. With both screenshot variables set,
    // the assistant stays in the main window unless QUOVA_DETACH_VOVIDAR is set too.
    if (app.view && (std::getenv("QUOVA_DETACH_VOVIDAR") || detached_screenshot)) {
        app.view->chrome.vovidar_detached = true;
    }
}

namespace {

// Both windows draw through here, so the pane in its tile and the detached one differ only in the
// flag they pass.
void draw_pane(NativeApp& app, gui::Ui& ui, quova_app_shell::NativeShellAction& action, bool detached) {
    if (!app.assistant) {
        return;
    }
    auto& state = *app.assistant;
    const auto status =
        quova_app_views_chat::vovidar_backend_status(state.config, state.backend_kind, state.backend_problem);
    // The initialisers are positional and must follow the member order of ChatPaneInput.
    quova_app_views_chat::ChatPaneInput in{state.vovidar, state.composer, action, status, detached};
    const auto& shell = app.view->shell;
    in.wiring.transport_playing = shell.transport == quova_app_shell::Transport::Playing;
    in.cards.transport_playing = in.wiring.transport_playing;
    in.cards.source_revision = shell.source_panel.compiled_revision;
    in.cards.source_text = shell.source_panel.text;
    if (const auto& proposal = state.vovidar.wiring_proposal) {
        // Worked out anew at each drawing. A proposal goes stale when it was invalidated, when it
        // waits for edits but no pending change is left, or when the shell's stamp no longer
        // equals the one it was made with.
        in.wiring.stale = proposal->invalidated || (proposal->waits_for_edits && !state.vovidar.pending_change) ||
                          quova_app_assistant_wiring::stamp_of(shell) != proposal->stamp;
    }
    // A missing dialog service and a dialog without a result both give an empty list. The callback
    // refers to the application, which must outlive it.
    in.choose_images = [&app]() -> std::vector<std::filesystem::path> {
        if (!app.dialogs) {
            return {};
        }
        auto chosen = app.dialogs->open_files({{"Images", {"png", "jpg", "jpeg"}}});
        return chosen ? std::move(*chosen) : std::vector<std::filesystem::path>{};
    };
    in.clipboard_image = [] { return quova_app_views_chat::clipboard_image(); };
    quova_app_views_chat::vovidar_pane_ui(ui, std::move(in));
}

}  // namespace

void draw_assistant_pane(NativeApp& app, gui::Ui& ui, quova_app_shell::NativeShellAction& action) {
    draw_pane(app, ui, action, false);
}

void draw_detached_assistant_pane(NativeApp& app, gui::Ui& ui, quova_app_shell::NativeShellAction& action) {
    draw_pane(app, ui, action, true);
}

void drain_vovidar_events(NativeApp& app) {
    if (!app.assistant) {
        return;
    }
    auto& state = *app.assistant;
    AppAssistantHost host(app);
    bool changed = assistant::poll_start_up(state);
    // The drain stands on the left of the `||` so that it runs even when start-up has already
    // reported a change; the other way round, its events would wait for a later frame.
    changed = assistant::drain_vovidar_events(state, host) || changed;
    if (changed) {
        request_redraw_all(app);
    }
}

// Asks for no redraw itself; the control code can do that through the host's redraw_all.
void retry_assistant_source_decision(NativeApp& app) {
    if (!app.assistant) {
        return;
    }
    AppAssistantHost host(app);
    assistant::tick_waiting_operation(*app.assistant, host);
}

// The requests are taken by value and handed on; without an assistant they are dropped.
void apply_assistant_requests(NativeApp& app, quova_app_assistant::AssistantRequests requests) {
    if (!app.assistant) {
        return;
    }
    AppAssistantHost host(app);
    assistant::apply_assistant_requests(*app.assistant, host, std::move(requests));
}

bool assistant_busy(const NativeApp& app) {
    if (!app.assistant) {
        return false;
    }
    const auto& state = *app.assistant;
    // Start-up counts as busy as long as its block is held, so that frames keep coming and
    // poll_start_up gets to see it finish.
    return state.request_running() || state.start_up != nullptr ||
           state.waiting != assistant::WaitingOperation::Nothing;
}

std::optional<std::string> assistant_key_note(const NativeApp& app) {
    if (!app.assistant) {
        return std::nullopt;
    }
    // The note is translated at each call, so it follows the language active at that moment.
    auto note = assistant::key_store_note(*app.assistant);
    if (note) {
        return std::string(quova_app_support::i18n::tr(*note));
    }
    return note;
}

}  // namespace quova_app_frame
