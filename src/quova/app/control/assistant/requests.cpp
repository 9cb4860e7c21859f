/*
 * Carries out what the assistant pane and its settings page asked for in a frame, with one
 * dispatcher that works through the requests in a fixed order. A prompt passes the budget check,
 * enters the transcript and is then packed with the score, the part map and the wiring rules for a
 * worker thread. The worker's receiver and cancel flag are kept in AssistantState, where a later
 * request replaces both. Prompts use the backend that resolve_active_backend chose last, while a
 * connection test builds its own from the settings it is given. The end of a test is noticed
 * later, when the drained receiver is gone.
 */
#include "quova/app/control/assistant/requests.h"

#include "quova/app/assistant/gm_help.h"
#include "quova/app/assistant/reply_language.h"
#include "quova/app/assistant/spend.h"
#include "quova/app/assistant/wiring/wiring_replay.h"
#include "quova/app/assistant/worker.h"
#include "quova/app/control/assistant/source_changes.h"
#include "quova/app/control/assistant/wiring_follow_ups.h"
#include "quova/app/control/document/score_context.h"
#include "quova/app/support/i18n.h"
#include "quova/llm/backend/resolve.h"
#include "quova/llm/capabilities/capability_support.h"

namespace quova_app_control::assistant {

namespace {

namespace vov = quova_app_assistant;
namespace chat = quova_llm::chat;
namespace i18n = quova_app_support::i18n;
using quova_llm::config::BackendKind;

// Sent when the open source is ABC. The same flag lets submit_prompt hand the wiring tool to the
// worker, so the text that mentions propose_wiring and the tool itself have to stay under one
// condition.
constexpr std::string_view kEditableWiringRules =
    "Wiring rules: banks, plug-ins, MIDI channels and outputs in the part map are Quova's software setup, not score "
    "content. Your score edits never change them, and you must never write bank, plug-in, channel or output wiring "
    "into the ABC. Keep every existing part's `V:` id exactly as it is: wiring, mixer strips and lanes are keyed by "
    "it, and renaming a `V:` id disconnects that part from its bank or instrument. The one channel that IS score "
    "content is a part's score MIDI channel (score_channel in the part map, `%%MIDI channel` in the ABC): you may "
    "change it on request under the instrument rules, and doing so never moves a part inside a bank (that is "
    "wired_channel). A part you add plays General MIDI on its own channel by default (Quova picks it); after your "
    "edit applies, the app reports the channel it got — describe that outcome, never promise a bank. Only when the "
    "user explicitly asks to put a part in a bank, move it to another channel of its bank, take it out of a bank, or "
    "start a new bank, call propose_wiring: it only PROPOSES the change, the user reviews a confirm card and "
    "decides, so never say the wiring changed. Never propose wiring on your own initiative, to tidy up, or as a side "
    "effect of another edit.";
constexpr std::string_view kReadOnlyWiringRules =
    "Wiring rules: banks, plug-ins, MIDI channels and outputs in the part map are Quova's software setup, not score "
    "content. You cannot change or propose wiring in this conversation; if the user asks, point them to the track's "
    "bank and channel chip or View ▸ Banks.";
constexpr std::string_view kBackendReady = "Backend ready.";
constexpr std::string_view kSentTestPing = "Sent test ping…";
constexpr std::string_view kErrorLine = "Error: {}";

// The message fills the placeholder of the translated pattern, so "timeout" reads "Error: timeout"
// in English. The message itself is passed in as it came.
std::string error_line(bool spanish, std::string_view message) {
    return i18n::tr_fmt_in(spanish, kErrorLine, {message});
}

/// The user's message and its images enter the transcript.
void enter_prompt(vov::VovidarState& v, std::string prompt, std::vector<vov::SentImage> images) {
    v.apply_event(vov::event::UserPrompt{std::move(prompt)});
    if (!images.empty()) {
        v.apply_event(vov::event::Images{std::make_shared<const std::vector<vov::SentImage>>(std::move(images))});
    }
}

/// The score the assistant is told about: the compile's own document, since a session built from text holds only
/// a placeholder in its typed document. A compile that failed still describes the last good score.
const quova_score::document::ScoreDocument& described_score(const document::ScoreSession& session) {
    // Right after a failed compile this pointer still leads to the earlier good result, so the
    // model keeps a real score to talk about. The typed document is the fallback when no compile
    // has succeeded yet.
    if (const auto* compiled = session.last_good_compiled()) {
        return compiled->document;
    }
    return session.score;
}

// A session without a source counts as not editable, like one whose source is of another kind. The
// answer decides the wiring rules and whether source text, outcome note and wiring tool go with a
// prompt.
bool editable_source(const document::ScoreSession& session) {
    return session.source && session.source->kind == quova_source::model::SourceKind::Abc;
}

// Gathers what the model is told beside the transcript: score and selection, reply language,
// instrument programs and wiring. The wiring block is the preamble, a newline, the part map JSON,
// a blank line and the rules. The budget of 6144 bytes bounds the JSON alone, so the whole block
// is longer than that.
chat::ComposerContext request_context(AssistantState& state, AssistantHost& host, bool editable) {
    auto& d = host.documents();
    const auto& shell = host.document_host().shell();
    const bool page_view = shell.center_view == quova_app_shell::panels::CenterView::Page;
    auto context = document::composer_context_from_score_and_source_for_view(
        described_score(d.session), shell.selection ? &*shell.selection : nullptr, page_view);
    context.reply_language = vov::reply_language(state.config.reply_language, host.ui_spanish());
    // Unlike the described score, the programs come from the current compile, and a null pointer
    // is passed on when there is none.
    const auto* compile = d.session.compiled ? &*d.session.compiled : nullptr;
    context.instrument_context = vov::part_programs_block(compile);
    std::string wiring(kPartMapPreamble);
    wiring += '\n';
    wiring += host.part_map_json(kPartMapBudget);
    wiring += "\n\n";
    wiring += editable ? kEditableWiringRules : kReadOnlyWiringRules;
    context.wiring_context = std::move(wiring);
    return context;
}

/// The channel of a new request replaces the old one, whose worker then stops at its next send.
void start_request(AssistantState& state, vov::EventReceiver receiver, BackendKind kind, std::string model,
                   bool connection_test = false) {
    state.receiver = std::move(receiver);
    state.testing_connection = connection_test;
    // Kept apart from backend_kind because new settings can change that one while this request
    // still runs. Draining uses the kind stored here.
    state.request_kind = kind;
    state.request_model = std::move(model);
}

void test_connection(AssistantState& state, AssistantHost& host, const quova_llm::config::VovidarConfig& config) {
    const bool spanish = host.ui_spanish();
    // The ping counts against the session budget like a prompt. Checking before the cancel below
    // means that a refused test leaves a running request alone.
    if (auto refusal = vov::budget_refusal(config, state.vovidar.spent_micro_usd, spanish)) {
        state.settings_status = std::move(*refusal);
        return;
    }
    state.cancel_request();
    auto built = quova_llm::backend::build_backend(config);
    if (!built) {
        state.settings_status = error_line(spanish, built.error().message);
        return;
    }
    // The flag raised above belongs to the old request, and its worker may still hold it. The ping
    // needs a fresh one, or it would start out cancelled.
    state.cancel = std::make_shared<std::atomic<bool>>(false);
    vov::VovidarMessage ping{std::make_shared<const std::string>("ping"), vov::ChatRole::User};
    auto receiver = vov::spawn_worker(std::move(*built), vov::chat_request_from_messages({ping}), state.cancel);
    // The reply lands in the conversation shown, so that one stays in front until the ping has ended.
    state.vovidar.begin_request();
    start_request(state, std::move(receiver), config.backend, config.model_label(), true);
    state.settings_status = std::string(i18n::tr_in(spanish, kSentTestPing));
}

// Ignored while a request runs, because its events are folded into the conversation shown and
// would land in the wrong one after a switch. The pane is reset only when the switch really took
// place.
void switch_conversation(AssistantState& state, AssistantHost& host, std::uint64_t id) {
    if (state.request_running()) {
        return;
    }
    if (state.vovidar.switch_conversation(id)) {
        ++state.pane_reset;
        host.redraw_all();
    }
}

}  // namespace

// May be called after every drain: it does nothing unless a test was started and its receiver is
// gone. Clearing the flag first makes the result be reported once, so a later status line is not
// overwritten.
void settle_connection_test(AssistantState& state, bool spanish) {
    if (!state.testing_connection || state.request_running()) {
        return;
    }
    state.testing_connection = false;
    // The ping's reply, or its failure, is in the conversation shown; the page says which it was.
    if (const auto* failed = std::get_if<vov::status::Failed>(&state.vovidar.status)) {
        state.settings_status = error_line(spanish, failed->message);
    } else {
        state.settings_status = std::string(i18n::tr_in(spanish, kBackendReady));
    }
}

// The resolved kind can differ from the configured one, with the reason in the notice. All three
// fields are replaced together, so a problem from earlier settings disappears once the new ones
// resolve without a notice.
void resolve_active_backend(AssistantState& state) {
    auto resolved = quova_llm::backend::resolve_backend(state.config);
    state.backend = std::move(resolved.backend);
    state.backend_kind = resolved.kind;
    state.backend_problem = std::move(resolved.notice);
}

void install_settings(AssistantState& state, AssistantHost& host, quova_llm::config::VovidarConfig config) {
    const bool spanish = host.ui_spanish();
    // This raises the flag but keeps the receiver, so request_running stays true until the
    // worker's end has been drained.
    state.cancel_request();
    // Without this, the end of a cancelled connection test would later replace the status line
    // written below.
    state.testing_connection = false;
    state.config = std::move(config);
    std::optional<std::string> save_error;
    // Without a settings folder, or before the key store has been opened, nothing is written and
    // no error is shown. The settings then hold for this session.
    if (const auto path = host.settings_file(); path && state.keys) {
        if (auto saved = state.config.save_to(*path, *state.keys); !saved) {
            save_error = saved.error();
        }
    }
    resolve_active_backend(state);
    // The settings apply in memory either way; a file or key that could not be stored is said so.
    if (save_error) {
        state.settings_status = error_line(spanish, *save_error);
    } else if (state.backend_problem) {
        state.settings_status = state.backend_problem;
    } else {
        state.settings_status = std::string(i18n::tr_in(spanish, kBackendReady));
    }
}

void submit_prompt(AssistantState& state, AssistantHost& host, std::string prompt, std::vector<vov::SentImage> images) {
    auto& v = state.vovidar;
    // The budget is checked before the worker, the cancel flag or the receiver is touched. A
    // refused prompt therefore leaves the request state as it was and still shows up in the
    // transcript with the answer below it.
    if (auto refusal = vov::budget_refusal(state.config, v.spent_micro_usd, host.ui_spanish())) {
        // The refusal is a note of the transcript, not a failed reply: nothing was sent.
        enter_prompt(v, std::move(prompt), std::move(images));
        v.apply_event(vov::event::AssistantText{std::move(*refusal)});
        host.redraw_all();
        return;
    }
    // The wiring tool judges every call of the turn against the wiring as it is when the message is sent.
    auto wiring = host.wiring_tool(prompt);
    // The prompt is moved away here, so the wiring tool above has to be made first. The transcript
    // entries copied further down already contain this message, which is how it reaches the
    // worker.
    enter_prompt(v, std::move(prompt), std::move(images));
    // From here on cancel_request reaches the new request alone. The worker shares this flag
    // through inputs.cancel, so it must be replaced before the inputs are filled.
    state.cancel = std::make_shared<std::atomic<bool>>(false);

    auto& d = host.documents();
    const bool editable = editable_source(d.session);
    vov::ToolSessionInputs inputs;
    inputs.backend = state.backend;
    if (editable) {
        inputs.source = host.document_host().shell().source_panel.text;
        inputs.revision = host.document_host().shell().source_panel.compiled_revision;
    }
    inputs.context = request_context(state, host, editable);
    // The note is taken whatever the source is, but it is passed on only when the model can edit
    // the ABC.
    auto note = v.take_outcome_note(host.document_host().shell().source_panel.compiled_revision);
    if (editable) {
        inputs.note = std::move(note);
    }
    inputs.entries = v.active().entries;
    // Capabilities follow the resolved backend kind, not the configured one, and so does the model
    // label below. If the settings name a provider but resolve to the mock, the request carries
    // the mock's label.
    const auto capabilities = quova_llm::capabilities::request_capabilities(state.config, state.backend_kind);
    inputs.web_search = capabilities.web_search;
    inputs.image_input = capabilities.image_input;
    inputs.cancel = state.cancel;
    if (editable) {
        inputs.wiring = std::move(wiring);
    }

    v.begin_request();
    auto model = state.backend_kind == BackendKind::Mock ? std::string(quova_llm::config::kMockModelLabel)
                                                         : state.config.model_label();
    start_request(state, vov::spawn_shared_worker_wired(std::move(inputs)), state.backend_kind, std::move(model));
    host.redraw_all();
}

// The outcome is worked out before WiringClosed is applied, since the proposal is read through a
// reference into the state that this event closes.
void reject_wiring_proposal(AssistantState& state, AssistantHost& host) {
    auto& v = state.vovidar;
    if (!v.wiring_proposal) {
        return;
    }
    const auto& proposal = *v.wiring_proposal;
    // The turn's own score edit still waiting: the proposal was never judged against it, so it is simply rejected.
    const bool edits_pending = proposal.waits_for_edits && v.pending_change;
    // A proposal still waiting for edits when no change is pending has lost the edit it was made
    // with, so it is reported as not applied. If that edit is still pending, the same flag leads
    // to a plain rejection. With neither, a differing stamp or the invalidated mark decides.
    const bool stale = proposal.waits_for_edits || proposal.invalidated ||
                       quova_app_assistant_wiring::stamp_of(host.document_host().shell()) != proposal.stamp;
    vov::WiringOutcome outcome{vov::outcome_kind::Rejected{}};
    if (!edits_pending && stale) {
        outcome = vov::WiringOutcome::not_applied(vov::ProposalError::of(vov::ProposalError::Kind::WiringChanged),
                                                  host.ui_spanish() ? i18n::Lang::Spanish : i18n::Lang::English);
    }
    v.apply_event(vov::event::WiringClosed{});
    v.apply_event(vov::event::Outcome{vov::outcome::Wiring{std::move(outcome)}});
    host.redraw_all();
}

// The order matters where one frame holds several requests. Conversations are created, switched
// and deleted first, so that a prompt goes to the one then in front. Settings are installed before
// a test starts, so the status line ends up telling of the test.
void apply_assistant_requests(AssistantState& state, AssistantHost& host, vov::AssistantRequests r) {
    auto& v = state.vovidar;
    if (r.new_conversation && v.new_conversation()) {
        ++state.pane_reset;
        host.redraw_all();
    }
    if (r.switch_conversation) {
        switch_conversation(state, host, *r.switch_conversation);
    }
    if (r.delete_conversation && v.delete_conversation(*r.delete_conversation)) {
        ++state.pane_reset;
        host.redraw_all();
    }
    if (r.prompt) {
        submit_prompt(state, host, std::move(*r.prompt), std::move(r.prompt_images));
    }
    if (r.cancel_prompt) {
        state.cancel_request();
    }
    if (r.keep_applied_change) {
        v.apply_event(vov::event::ForgetAppliedChange{});
        host.redraw_all();
    }
    // A rollback stops the audio and rewinds, so the request is dropped during playback rather
    // than queued for later.
    if (r.roll_back_applied_change && host.document_host().shell().transport != quova_app_shell::Transport::Playing) {
        rollback_vovidar_source_change(state, host);
    }
    if (r.reveal_measure) {
        auto& studio = host.document_host().shell().studio_view;
        studio.pending_measure_reveal = r.reveal_measure;
        studio.reveal_shows_studio = true;
        host.redraw_all();
    }
    if (r.apply_wiring_proposal) {
        apply_wiring_proposal(state, host);
    }
    if (r.reject_wiring_proposal) {
        reject_wiring_proposal(state, host);
    }
    if (r.config) {
        install_settings(state, host, std::move(*r.config));
    }
    if (r.test_connection) {
        test_connection(state, host, *r.test_connection);
    }
    // Moving the value out of r.config leaves the optional engaged, so this test still sees that
    // settings were installed.
    if (r.config || r.test_connection) {
        host.redraw_all();
    }
}

}  // namespace quova_app_control::assistant
