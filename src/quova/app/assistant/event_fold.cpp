// The fold of assistant events into the state, one at a time on the UI thread, in the order they arrive.
#include <algorithm>
#include <ranges>

#include "base/unicode.h"
#include "base/utf8.h"
#include "quova/app/assistant/state.h"
#include "quova/app/support/i18n.h"

namespace quova_app_assistant {

namespace {

namespace chat = quova_llm::chat;
using quova_app_support::i18n::tr;

constexpr std::size_t kTitleChars = 48;
constexpr std::string_view kNewChatTitle = "New chat";
constexpr std::string_view kMaxTokensNote =
    "(The reply hit the output-token cap before finishing. Raise \"Max reply tokens\" in Vovidar settings and ask "
    "again.)";
constexpr std::string_view kRepetitionNote =
    "(The provider cut this reply because the model started repeating itself. Ask again, or rephrase the request.)";
constexpr std::string_view kContentFilterNote =
    "(The provider's content filter stopped this reply. Rephrase the request and ask again.)";
constexpr std::string_view kNoTextNote =
    "(Vovidar ended this round after the tool calls without a text reply — ask again to continue.)";
constexpr std::string_view kRolledBackNote = "(Rolled back the applied source change.)";

// Tells whether a prompt is the conversation's first and so gives it its title; messages written
// as the assistant do not count.
bool has_user_message(const std::vector<VovidarEntry>& entries) {
    return std::ranges::any_of(entries, [](const VovidarEntry& entry) {
        const auto* message = std::get_if<VovidarMessage>(&entry);
        return message != nullptr && message->role == ChatRole::User;
    });
}

VovidarMessage assistant_message(std::string text) {
    return VovidarMessage{std::make_shared<const std::string>(std::move(text)), ChatRole::Assistant};
}

// A stream that stopped early lands what it had and closes the tool runs still open.
void close_stream(VovidarState& state, const std::string& open_runs) {
    // The reply text lands before its sources so that they follow it in the transcript. The
    // open_runs text, such as "cancelled", is the reason handed on for runs that never got a
    // result.
    state.flush_partial_assistant();
    state.land_pending_sources();
    state.reasoning.clear();
    state.resolve_running_tool_chips(open_runs);
}

// A tool's result lands on its own run, else as a run of its own.
void land_tool_result(VovidarState& state, chat::event::ToolResult& e) {
    const std::vector<VovidarEntry>& transcript = state.entries();
    // Searches from the end for a run with this id that is still open, so a run that already has
    // its result is not overwritten when an id comes back.
    for (std::size_t i = transcript.size(); i-- > 0;) {
        const auto* run = std::get_if<ToolRun>(&transcript[i]);
        if (run != nullptr && run->id == e.id && !run->result) {
            // The pointer found above leads into a list that snapshots may share, so the entry is
            // fetched again by its index from the writable transcript.
            auto& open = std::get<ToolRun>(state.active_entries_mut()[i]);
            open.result = e.ok;
            open.detail = std::move(e.preview);
            return;
        }
    }
    // The reply text so far goes in first, so that the new run stands after it.
    state.flush_partial_assistant_keep_streaming();
    state.active_entries_mut().emplace_back(ToolRun{std::move(e.id), std::move(e.name), std::move(e.preview), e.ok});
}

// A finished reply lands with a note on why the provider stopped it, when that was not the reply's own end.
void finish_stream(VovidarState& state, const chat::event::Finished& e) {
    // Taken before the partial reply is landed; text of nothing but white space counts as none.
    const bool had_text = state.partial_reply && !base::is_blank(*state.partial_reply);
    state.flush_partial_assistant();
    state.land_pending_sources();
    switch (e.stop) {
        case chat::StopReason::MaxTokens:
            state.active_entries_mut().emplace_back(assistant_message(std::string(kMaxTokensNote)));
            break;
        case chat::StopReason::Repetition:
            state.active_entries_mut().emplace_back(assistant_message(std::string(tr(kRepetitionNote))));
            break;
        case chat::StopReason::ContentFilter:
            state.active_entries_mut().emplace_back(assistant_message(std::string(tr(kContentFilterNote))));
            break;
        default:
            // The note is added only if the transcript's last entry is a tool run, so a reply
            // without text that directly follows a user message gets none.
            if (!had_text && !state.entries().empty() && std::holds_alternative<ToolRun>(state.entries().back())) {
                state.active_entries_mut().emplace_back(assistant_message(std::string(kNoTextNote)));
            }
            break;
    }
    state.reasoning.clear();
    state.resolve_running_tool_chips("not completed");
    state.status = status::Idle{};
}

// The stream events of the chat client; true when the conversation changed in a way the session stores.
bool fold_stream_event(VovidarState& state, chat::ChatEvent& streamed) {
    // The event is visited as non-const so that branches can move strings out of it, which leaves
    // it spent afterwards. The result decides whether apply_event calls touch: deltas, usage and
    // sources return false, so a long stream does not raise persisted_revision with every
    // fragment.
    return std::visit(
        [&]<class E>(E& e) -> bool {
            if constexpr (std::is_same_v<E, chat::event::Started>) {
                // Text left from an earlier round lands before partial_reply is replaced, or it
                // would be lost.
                state.flush_partial_assistant_keep_streaming();
                state.partial_reply = std::string();
                state.reasoning.clear();
                state.status = status::Streaming{std::move(e.model)};
                return true;
            } else if constexpr (std::is_same_v<E, chat::event::TextDelta>) {
                // The conditional yields a temporary string that takes over the old text before
                // emplace destroys the old value. A delta with no reply in progress starts from an
                // empty string, and later ones append.
                state.partial_reply.emplace(state.partial_reply ? std::move(*state.partial_reply) : std::string()) +=
                    e.text;
                return false;
            } else if constexpr (std::is_same_v<E, chat::event::ReasoningDelta>) {
                state.reasoning += e.text;
                return false;
            } else if constexpr (std::is_same_v<E, chat::event::ToolCallStarted>) {
                state.push_running_tool_chip(std::move(e.id), std::move(e.name));
                return true;
            } else if constexpr (std::is_same_v<E, chat::event::ToolCall>) {
                state.push_running_tool_chip(std::move(e.call.id), std::move(e.call.name));
                return true;
            } else if constexpr (std::is_same_v<E, chat::event::ToolResult>) {
                land_tool_result(state, e);
                return true;
            } else if constexpr (std::is_same_v<E, chat::event::Usage>) {
                state.input_tokens += e.input_tokens;
                state.output_tokens += e.output_tokens;
                state.web_search_requests += e.web_search_requests;
                return false;
            } else if constexpr (std::is_same_v<E, chat::event::Sources>) {
                for (chat::WebSource& source : e.sources) {
                    // The first source with a given url wins, also within one event: urls a, b, a
                    // add only a and b.
                    if (std::ranges::find(state.pending_sources, source.url, &chat::WebSource::url) ==
                        state.pending_sources.end()) {
                        state.pending_sources.push_back(std::move(source));
                    }
                }
                return false;
            } else if constexpr (std::is_same_v<E, chat::event::Finished>) {
                finish_stream(state, e);
                return true;
            } else if constexpr (std::is_same_v<E, chat::event::Cancelled>) {
                close_stream(state, "cancelled");
                state.status = status::Idle{};
                return true;
            } else if constexpr (std::is_same_v<E, chat::event::Failed>) {
                close_stream(state, "not completed");
                // The message is copied into the transcript here, because the status takes it by
                // move next.
                state.active_entries_mut().emplace_back(assistant_message("(Stream error: " + e.message + ")"));
                state.status = status::Failed{std::move(e.message)};
                return true;
            } else {
                return false;  // reasoning blocks and continuations travel back to the provider only
            }
        },
        streamed);
}

}  // namespace

std::string conversation_title(std::string_view text) {
    // A space is written only when another character follows a gap and words has already begun, so
    // leading and trailing white space vanish: "  fix   the key " becomes "fix the key".
    std::string words;
    bool gap = false;
    for (const char32_t c : base::CodePoints(text)) {
        if (base::is_white_space(c)) {
            gap = true;
            continue;
        }
        if (gap && !words.empty()) {
            words += ' ';
        }
        gap = false;
        base::append_utf8(words, c);
    }
    if (words.empty()) {
        return std::string(kNewChatTitle);
    }
    if (base::code_point_count(words) <= kTitleChars) {
        return words;
    }
    // Titles of up to 48 characters were returned above. For 49 or more the loop steps over 47, so
    // with the ellipsis the result is 48 long; moving by character boundaries keeps multi-byte
    // characters whole.
    std::size_t cut = 0;
    for (std::size_t i = 0; i + 1 < kTitleChars; ++i) {
        cut = base::next_char_boundary(words, cut);
    }
    return words.substr(0, cut) + "…";
}

// Marks a change the session stores: revision and persisted_revision rise together, while changes
// kept in memory raise revision alone. The active conversation's updated_at is stamped as well.
void VovidarState::touch() {
    ++revision;
    ++persisted_revision;
    active_mut().updated_at = unix_now();
}

void VovidarState::apply_event(VovidarEvent event) {
    const auto record = [this](const VovidarOutcome& outcome) {
        if (record_outcome(outcome)) {
            ++revision;
        }
    };

    // True makes touch run once after the branch has finished. The outcome and wiring branches
    // return false and raise revision themselves, which leaves persisted_revision as it was.
    const bool touched = std::visit(
        [&]<class E>(E& e) -> bool {
            if constexpr (std::is_same_v<E, event::Backend>) {
                return fold_stream_event(*this, e.event);
            } else if constexpr (std::is_same_v<E, event::UserPrompt>) {
                // A new prompt gives up the earlier applied change, so a later ChangeRolledBack
                // finds none to mark.
                applied.reset();
                reasoning.clear();
                pending_sources.clear();
                // The check and the title come before the append: afterwards has_user_message
                // would hold for every prompt, and the text would already have been moved out.
                if (!has_user_message(entries())) {
                    active_mut().title = std::make_shared<const std::string>(conversation_title(e.text));
                }
                active_entries_mut().emplace_back(
                    VovidarMessage{std::make_shared<const std::string>(std::move(e.text)), ChatRole::User});
                return true;
            } else if constexpr (std::is_same_v<E, event::Images>) {
                if (e.images && !e.images->empty()) {
                    active_entries_mut().emplace_back(Images{std::move(e.images)});
                }
                return true;
            } else if constexpr (std::is_same_v<E, event::AssistantText>) {
                flush_partial_assistant_keep_streaming();
                active_entries_mut().emplace_back(assistant_message(std::move(e.text)));
                return true;
            } else if constexpr (std::is_same_v<E, event::TeacherReply>) {
                if (pending_change) {
                    record(outcome::Superseded{});
                }
                // Copied rather than moved, since the whole response, its change included, goes
                // into teacher next.
                pending_change = e.response.source_change;
                teacher = std::move(e.response);
                last_apply_error.reset();
                return false;
            } else if constexpr (std::is_same_v<E, event::ApplyFailed>) {
                fail_pending_change(NotAppliedReason::Other, e.text);
                return false;
            } else if constexpr (std::is_same_v<E, event::ApplyRefused>) {
                fail_pending_change(e.reason, e.text);
                return false;
            } else if constexpr (std::is_same_v<E, event::SourceEdited>) {
                // A change still waiting is recorded as superseded before the new one takes its
                // place, so at most one is pending.
                if (pending_change) {
                    record(outcome::Superseded{});
                }
                pending_change = std::move(e.change);
                last_apply_error.reset();
                return false;
            } else if constexpr (std::is_same_v<E, event::ChangeApplied>) {
                pending_change.reset();
                // The outcome reads the revision before the applied change is moved away on the
                // next line.
                record(outcome::Applied{e.applied.revision});
                applied = std::move(e.applied);
                last_apply_error.reset();
                return false;
            } else if constexpr (std::is_same_v<E, event::ForgetAppliedChange>) {
                applied.reset();
                return false;
            } else if constexpr (std::is_same_v<E, event::ChangeRolledBack>) {
                if (applied) {
                    // The revision is saved first because the reset destroys the change that holds
                    // it. Without an applied change no outcome is marked, yet the note below is
                    // still written.
                    const std::uint64_t rolled = applied->revision;
                    applied.reset();
                    mark_rolled_back(rolled);
                }
                flush_partial_assistant_keep_streaming();
                active_entries_mut().emplace_back(assistant_message(std::string(kRolledBackNote)));
                return true;
            } else if constexpr (std::is_same_v<E, event::WiringProposed>) {
                wiring_proposal = std::move(e.proposal);
                ++revision;
                return false;
            } else if constexpr (std::is_same_v<E, event::WiringClosed>) {
                // A repeated WiringClosed finds no proposal and leaves revision as it was.
                if (wiring_proposal) {
                    ++revision;
                }
                wiring_proposal.reset();
                wiring_blocker.reset();
                return false;
            } else {
                // A new VovidarEvent alternative without its own branch stops compilation here,
                // whereas fold_stream_event lets chat events it does not list pass without effect.
                static_assert(std::is_same_v<E, event::Outcome>);
                record(e.outcome);
                return false;
            }
        },
        event);
    if (touched) {
        touch();
    }
}

}  // namespace quova_app_assistant
