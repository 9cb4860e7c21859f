/*
 * Drives a chat backend through as many rounds as one user request needs and presents them to the
 * outer sink as a single reply. In each round the backend's events pass through a RoundRecorder,
 * which keeps what the next request needs, then a CancelWatch, then the sink. drive_chat only
 * resumes paused turns; drive_chat_with_tools also runs tools, reminds the model after an empty
 * reply and forces a closing round at the limit. The request grows by the recorded turns between
 * rounds, and Drive holds the totals that outlive a round.
 */
#include "quova/llm/tools/tool_loop.h"

#include <limits>
#include <utility>

#include "base/overloaded.h"
#include "base/unicode.h"
#include "base/utf8.h"

namespace quova_llm::tools {

using base::Result;
using chat::ChatEvent;
using chat::LlmError;
using chat::StopReason;
namespace event = chat::event;

namespace {

// Sent as a user message, at most once per drive.
constexpr std::string_view kNudge =
    "Your last reply was empty. If the request requires changing the document, apply the change NOW using the "
    "tools; otherwise answer in text.";
// Added as the last user message of the closing round, in which tool calls are ignored.
constexpr std::string_view kRoundLimit =
    "Tool round limit reached. Answer now with a brief summary; no more tool calls.";

/// Eight ordinary rounds at most: seven continuations after the first.
constexpr std::uint32_t kMaxContinuations = 7;
/// A provider may pause a long turn; the fourth pause of one drive is not continued.
constexpr std::uint32_t kMaxPauses = 3;
// Counted in decoded characters, not bytes.
constexpr std::size_t kPreviewCharacters = 100;

// The result text for a call that was recorded but not executed. A missing stop reason is treated
// like Completed and falls to the general wording.
std::string_view unexecuted_text(std::optional<StopReason> stop) {
    switch (stop.value_or(StopReason::Completed)) {
        case StopReason::MaxTokens:
            return "not run — the reply hit the output-token cap";
        case StopReason::Repetition:
            return "not run — the provider cut the reply because the model started repeating itself";
        case StopReason::ContentFilter:
            return "not run — the provider's content filter stopped the reply";
        default:
            return "not run — the reply ended before the call completed";
    }
}

/// The stop reason a whole drive reports: a cut reply says why, everything else completed.
StopReason drive_stop(std::optional<StopReason> last) {
    if (last == StopReason::MaxTokens || last == StopReason::Repetition || last == StopReason::ContentFilter) {
        return *last;
    }
    return StopReason::Completed;
}

// Adds without wrapping and stops at the 32-bit maximum: 4294967290 plus 10 gives 4294967295. The
// second operand is capped before the sum, because a huge 64-bit value could otherwise overflow
// the addition itself.
std::uint32_t saturating_add(std::uint32_t used, std::uint64_t more) {
    constexpr std::uint64_t top = std::numeric_limits<std::uint32_t>::max();
    const std::uint64_t sum = static_cast<std::uint64_t>(used) + (more > top ? top : more);
    return static_cast<std::uint32_t>(sum > top ? top : sum);
}

/// What every drive keeps across its rounds.
struct Drive {
    const chat::ChatBackend& backend;
    chat::ChatEventSink& sink;
    // Sum of the counts stream_chat returned, reported in Finished and as the drive's result.
    std::uint64_t total = 0;
    // Counted over the whole drive, so tool rounds in between do not reset it.
    std::uint32_t pauses = 0;
    // Handed to each new recorder, so a later round's Started event is not shown as a second
    // beginning.
    bool started_forwarded = false;

    /// A drive that ends because the user stopped it tells the sink so exactly once: a backend that noticed the
    /// request mid-stream has already said it, one whose stream ended first has not.
    Result<std::uint64_t, LlmError> end_cancelled(bool cancelled_forwarded) {
        // Cancellation is a normal end: the caller gets the total so far, not an error, unless the
        // sink itself fails.
        if (!cancelled_forwarded) {
            TRY(sink.emit(event::Cancelled{}));
        }
        return total;
    }
};

/// Forwards events to the outer sink and notes whether one of them was the cancellation.
class CancelWatch final : public chat::ChatEventSink {
  public:
    // Holds a reference, so the outer sink must outlive it. A new watch is made for each round,
    // which makes forwarded() speak of that round alone.
    explicit CancelWatch(chat::ChatEventSink& outer) : outer_(outer) {}
    Result<void, LlmError> emit(ChatEvent event) override {
        if (std::holds_alternative<event::Cancelled>(event)) {
            forwarded_ = true;
        }
        return outer_.emit(std::move(event));
    }
    bool is_cancelled() const override { return outer_.is_cancelled(); }
    [[nodiscard]] bool forwarded() const { return forwarded_; }

  private:
    chat::ChatEventSink& outer_;
    bool forwarded_ = false;
};

// Moves the thinking, text and continuation out of the recorder, so call it only once the round's
// text is no longer needed. The calls are passed separately because a paused round is stored
// without any.
AssistantRound round_turn(RoundRecorder& round, std::vector<ToolCallRecord> calls) {
    return AssistantRound{std::move(round.thinking), std::move(round.text), std::move(calls),
                          std::move(round.continuation)};
}

// A pause can be resumed only with the provider's own blocks to send back. With pauses at 0, 1 or
// 2 the turn continues; at 3 it does not.
bool may_continue_pause(const RoundRecorder& round, std::uint32_t pauses) {
    return round.stop == StopReason::PauseTurn && round.continuation.has_value() && pauses < kMaxPauses;
}

}  // namespace

// Sorts each event into recorded, forwarded or both. The variant is visited as a mutable value so
// that handlers can move its contents, and anything to be recorded must be taken before the event
// moves on. The generic last handler forwards the kinds that need no recording.
Result<void, LlmError> RoundRecorder::emit(ChatEvent incoming) {
    return std::visit(base::overloaded{
                          [&](event::Started& e) -> Result<void, LlmError> {
                              // The flag starts from the drive's value, so only the first Started
                              // of all rounds gets through.
                              if (started_forwarded_) {
                                  return {};
                              }
                              started_forwarded_ = true;
                              return outer_.emit(std::move(e));
                          },
                          [&](event::TextDelta& e) -> Result<void, LlmError> {
                              text += e.text;
                              return outer_.emit(std::move(e));
                          },
                          [&](event::ReasoningBlock& e) -> Result<void, LlmError> {
                              // Reasoning blocks are kept for replay in later requests and not
                              // passed to the sink.
                              thinking.push_back(std::move(e.block));
                              return {};
                          },
                          [&](event::ToolCallStarted& e) -> Result<void, LlmError> {
                              // In the closing round a call is neither announced nor recorded, so
                              // the sink is not left waiting for a result.
                              if (final_round_) {
                                  return {};
                              }
                              return outer_.emit(std::move(e));
                          },
                          [&](event::ToolCall& e) -> Result<void, LlmError> {
                              if (final_round_) {
                                  return {};
                              }
                              tool_calls.push_back(e.call);
                              return outer_.emit(std::move(e));
                          },
                          [&](event::Usage& e) -> Result<void, LlmError> {
                              // Added up, since a round may report usage more than once; the drive
                              // carries the sum into the next request.
                              web_search_requests += e.web_search_requests;
                              return outer_.emit(e);
                          },
                          [&](event::Continuation& e) -> Result<void, LlmError> {
                              // A later continuation replaces an earlier one.
                              continuation = std::move(e.blocks);
                              return {};
                          },
                          [&](event::Finished& e) -> Result<void, LlmError> {
                              // Withheld from the sink, because the end of a round need not be the
                              // end of the drive. The drive sends its own Finished with the total
                              // over all rounds.
                              stop = e.stop;
                              return {};
                          },
                          [&](event::Failed& e) -> Result<void, LlmError> {
                              // Recorded as well as forwarded: the sink sees the failure at once,
                              // and the drive turns it into its error result when the stream
                              // returns.
                              failure = e.message;
                              return outer_.emit(std::move(e));
                          },
                          [&](auto& e) -> Result<void, LlmError> { return outer_.emit(std::move(e)); },
                      },
                      incoming);
}

// The first line of a tool's output, cut to 100 characters. Only a cut within that line adds the
// ellipsis; dropped further lines leave no mark.
std::string tool_result_preview(std::string_view content) {
    std::string_view line = content.substr(0, content.find('\n'));
    // The line is shorter than the content only when a newline was found, so "ok\r\nmore" gives
    // "ok", while a lone trailing carriage return stays.
    if (line.size() < content.size() && !line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    std::size_t at = 0;
    std::size_t characters = 0;
    while (at < line.size() && characters < kPreviewCharacters) {
        // Advances by whole decoded characters, so the cut cannot split a multi-byte one.
        at += base::decode_utf8(line, at).length;
        ++characters;
    }
    std::string preview(line.substr(0, at));
    if (at < line.size()) {
        preview += "…";
    }
    return preview;
}

Result<std::uint64_t, LlmError> drive_chat(const chat::ChatBackend& backend, chat::ChatRequest request,
                                           chat::ChatEventSink& sink) {
    Drive drive{backend, sink};
    while (true) {
        // Declared before the recorder, which keeps a reference to it.
        CancelWatch watch(sink);
        RoundRecorder round(watch, drive.started_forwarded, false);
        drive.total += TRY(backend.stream_chat(request, round));
        drive.started_forwarded = round.started_forwarded();
        // Tested before the failure, so a user's stop ends the drive as cancelled even if the
        // broken stream also reported an error.
        if (sink.is_cancelled()) {
            return drive.end_cancelled(watch.forwarded());
        }
        if (round.failure) {
            return base::fail(LlmError{*round.failure});
        }
        // The backend sent no Finished, so none is made up for it.
        if (!round.stop) {
            return drive.total;
        }
        if (may_continue_pause(round, drive.pauses)) {
            // Searches already made are carried forward so that the resumed request accounts for
            // them.
            request.web_searches_used = saturating_add(request.web_searches_used, round.web_search_requests);
            request.turns.emplace_back(round_turn(round, {}));
            ++drive.pauses;
            continue;
        }
        TRY(sink.emit(event::Finished{drive.total, drive_stop(round.stop)}));
        return drive.total;
    }
}

namespace {

/// Runs the round's calls in order, reporting each result, and appends the round and its answers to the request.
Result<void, LlmError> run_tools(chat::ChatRequest& request, RoundRecorder& round, ToolExecutor& executor,
                                 chat::ChatEventSink& sink) {
    ToolResults answers;
    for (const ToolCallRecord& call : round.tool_calls) {
        // Calls run one after another, in the order the model made them. A tool's own error does
        // not stop the loop; it goes back to the model as an answer marked is_error.
        ToolOutput output = executor.execute(call.name, call.arguments);
        // The sink gets a short preview, while the model gets the full content. The preview has to
        // be taken first, because the next statement moves the content away.
        TRY(sink.emit(event::ToolResult{call.id, call.name, tool_result_preview(output.content), !output.is_error}));
        answers.results.push_back(ToolResultRecord{call.id, call.name, std::move(output.content), output.is_error});
    }
    std::vector<ToolCallRecord> calls = std::move(round.tool_calls);
    // The round goes in before its answers: each answer refers by id to a call in the turn just
    // ahead of it. If the sink fails earlier, neither turn is added.
    request.turns.emplace_back(round_turn(round, std::move(calls)));
    request.turns.emplace_back(std::move(answers));
    return {};
}

// Every call still recorded here was announced but not run, so each gets a failed result before
// Finished closes the reply.
Result<std::uint64_t, LlmError> finish_drive(Drive& drive, const RoundRecorder& round) {
    for (const ToolCallRecord& call : round.tool_calls) {
        TRY(drive.sink.emit(event::ToolResult{call.id, call.name, std::string(unexecuted_text(round.stop)), false}));
    }
    TRY(drive.sink.emit(event::Finished{drive.total, drive_stop(round.stop)}));
    return drive.total;
}

// One extra round after the ordinary ones, with the recorder set to discard tool calls. There is
// thus nothing to run and no unexecuted call to report, whatever the model answers.
Result<std::uint64_t, LlmError> final_round(Drive& drive, chat::ChatRequest request) {
    request.final_round = true;
    request.turns.emplace_back(ChatMessage{ChatRole::User, std::string(kRoundLimit), {}});
    CancelWatch watch(drive.sink);
    RoundRecorder round(watch, drive.started_forwarded, true);
    const std::uint64_t count = TRY(drive.backend.stream_chat(std::move(request), round));
    if (round.failure) {
        return base::fail(LlmError{*round.failure});
    }
    drive.total += count;
    if (drive.sink.is_cancelled()) {
        return drive.end_cancelled(watch.forwarded());
    }
    TRY(drive.sink.emit(event::Finished{drive.total, drive_stop(round.stop)}));
    return drive.total;
}

}  // namespace

// Each pass sends the grown request and then either appends turns and goes round again or returns.
// Tool rounds, resumed pauses and the reminder all draw on the same allowance of continuations.
Result<std::uint64_t, LlmError> drive_chat_with_tools(const chat::ChatBackend& backend, chat::ChatRequest request,
                                                      ToolExecutor& executor, chat::ChatEventSink& sink) {
    Drive drive{backend, sink};
    std::uint32_t continuations = 0;
    bool nudged = false;
    while (true) {
        CancelWatch watch(sink);
        RoundRecorder round(watch, drive.started_forwarded, false);
        drive.total += TRY(backend.stream_chat(request, round));
        drive.started_forwarded = round.started_forwarded();
        // Done for every round, before any branch, so tool rounds and the closing round also see
        // the searches used so far.
        request.web_searches_used = saturating_add(request.web_searches_used, round.web_search_requests);
        if (sink.is_cancelled()) {
            return drive.end_cancelled(watch.forwarded());
        }
        if (round.failure) {
            return base::fail(LlmError{*round.failure});
        }

        // Both conditions matter: calls recorded under another stop reason may belong to a cut
        // reply and are not executed, and a ToolUse stop without calls has nothing to run.
        if (round.stop == StopReason::ToolUse && !round.tool_calls.empty()) {
            TRY(run_tools(request, round, executor, sink));
        } else if (may_continue_pause(round, drive.pauses)) {
            request.turns.emplace_back(round_turn(round, {}));
            ++drive.pauses;
        } else if (round.stop == StopReason::Repetition || round.stop == StopReason::ContentFilter) {
            // Ends here even when the text is blank, so a reply the provider stopped does not get
            // the reminder below.
            return finish_drive(drive, round);
        } else if (base::is_blank(round.text) && !nudged) {
            // An empty reply gets one reminder; whatever it had recorded is dropped.
            request.turns.emplace_back(ChatMessage{ChatRole::User, std::string(kNudge), {}});
            // A second blank reply therefore falls through to finish_drive instead of repeating
            // the reminder.
            nudged = true;
        } else {
            return finish_drive(drive, round);
        }

        // Compared before the increment: the counter is 0 after the first round and 7 after the
        // eighth, which leads to the closing round. Tools asked for in the eighth round have
        // already run, so the closing round can use their answers.
        if (continuations == kMaxContinuations) {
            return final_round(drive, std::move(request));
        }
        ++continuations;
    }
}

}  // namespace quova_llm::tools
