/*
 * Turns a transcript into a chat request, runs it on a detached thread and reports the result as
 * events on a channel whose receiver goes back to the caller. A conversation turn passes through
 * spawn_shared_worker_wired to run_tool_session, which offers the source tools when there is an
 * ABC source and holds a plain chat when there is none. Images are paired with messages by
 * position, so they must be attached before any further system turn is inserted. With tools,
 * finish_tool_turn releases the model's edits only after a turn that neither failed nor was
 * cancelled.
 */
#include "quova/app/assistant/worker.h"

#include <string>

#include "base/thread.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "quova/llm/tools/tool_loop.h"

namespace quova_app_assistant {

namespace {

namespace chat = quova_llm::chat;

constexpr std::string_view kWorkerThread = "quova-vovidar";
// `filled` puts a count in place of the {} in this pattern and the next, so a new wording has to
// keep it.
constexpr std::string_view kEarlierImages = "[{} image(s) were attached to this message earlier — not re-sent]";
constexpr std::string_view kImagesOff = "[{} image(s) attached, but image input is off — not sent]";

constexpr std::size_t kSummaryChars = 240;
constexpr std::string_view kDefaultSummary = "Edited by Vovidar tool session";
constexpr std::string_view kDiscardedEdits = " (pending ABC edits were discarded)";
// Sent as the first turn when there is no source. The model gets no tools on that path, and this
// text tells it not to claim an edit.
constexpr std::string_view kNotEditableNote =
    "The open score is not an editable ABC source (it is kept as MusicXML), so you have no editing tools in this "
    "conversation and cannot change the score. If the user asks for changes, say plainly that Vovidar cannot edit "
    "this score and describe the change in words instead — never claim you changed it.";
constexpr std::string_view kStaffLayout =
    "Staff layout: `%%score` decides how voices map to staves, DAW lanes, and mixer strips — list distinct "
    "instruments PLAINLY (each gets its own staff and lane); `( )` overlays voices on ONE shared staff and `{ }` "
    "builds one keyboard grand staff, so never group distinct instruments with either. Call abc_help topic "
    "\"score\" before restructuring `%%score`.";
// The rules refer to the staff-layout notes "below", so tool_chat_request has to append
// kStaffLayout after this text.
constexpr std::string_view kInstrumentRules =
    "Instruments: Vovidar's only instrument capability is the General MIDI program of each part, declared in the "
    "SOURCE as `%%MIDI program <n>` directly under the part's `V:` line (n is 0-based, 0-127: 0 = Acoustic Grand "
    "Piano, 40 = Violin, 73 = Flute; call abc_help topic \"gm\" for the full table instead of guessing). A "
    "`%%orvik-musicxml-instrument` carrier's `program=` (same numbering) overrides the directive — when a part has "
    "one, change that too. Rules: change a program ONLY when the user explicitly asks for an instrument change, and "
    "only for the parts they name — never proactively, never as a side effect of another edit. When changing a "
    "part's instrument, keep its `V:` id (lanes, mixer strips, and lyrics hang off it) and its place in `%%score`, "
    "and update its display name (`name=`/`snm=`) to the new instrument unless the user says otherwise. Adding or "
    "removing parts on request is ordinary score editing (see the staff-layout notes below). Drum kits are not "
    "programs: General MIDI percussion is channel 10, so never switch a part between drums and a pitched "
    "instrument — tell the user to use the track's instrument picker, and do not claim the change was made. MIDI "
    "channels: a part's score MIDI channel (1-16) is score content, exported with the MusicXML. Change it ONLY "
    "when the user explicitly asks (for example to give every part its own channel), only for the parts they name, "
    "and in every place the part declares it: `%%MIDI channel <n>` under its `V:` line, the first number of a "
    "two-number `%%MIDI program <channel> <program>`, and a `%%orvik-musicxml-instrument` carrier's `channel=` "
    "(the carrier wins). Add a `%%MIDI channel <n>` line only when the part declares no channel. Never move a "
    "pitched part to channel 10 or a drum part off it, and do not put two parts on one channel unless the user "
    "asks for that. A score channel is not plug-in wiring: changing it never moves a part inside a bank. Never add "
    "or change `%%MIDI control`, bank selects, or anything about plug-ins (VST3/AU), banks, or plug-in MIDI "
    "routing: that is Quova's software setup, not score content — if asked, tell the user to use the track's "
    "instrument picker, or, when they explicitly ask to put a part in a bank or on another bank channel, propose "
    "it with propose_wiring (see the wiring rules). Playback re-derives the sound from the source once the user "
    "accepts your proposal.";

chat::ChatTurn system_turn(std::string text) {
    return chat::ChatMessage{chat::ChatRole::System, std::move(text), {}};
}

/// The reply, trimmed and cut to a length a change's summary can show.
std::string turn_summary(std::string_view reply) {
    const std::string_view trimmed = base::trim(reply);
    if (trimmed.empty()) {
        return std::string(kDefaultSummary);
    }
    if (base::code_point_count(trimmed) <= kSummaryChars) {
        return std::string(trimmed);
    }
    // Steps over whole characters so that the cut never splits a UTF-8 sequence: for 300 two-byte
    // characters it stops at byte 480, and the summary is 240 characters plus the ellipsis.
    std::size_t cut = 0;
    for (std::size_t i = 0; i < kSummaryChars; ++i) {
        cut = base::next_char_boundary(trimmed, cut);
    }
    return std::string(trimmed.substr(0, cut)) + "…";
}

/// A turn that delivers no change says whether the model's edits were lost.
event::Outcome ended_turn(bool edited) {
    if (edited) {
        return {outcome::ReplyEnded{}};
    }
    return {outcome::NoChanges{}};
}

// Runs one turn up to its closing event. It moves the context, the note and the wiring tool out of
// `in`, so the inputs serve a single call.
void run_tool_session(ToolSessionInputs& in, ChannelSink& sink) {
    // Gives the reference below something to bind to when there is no transcript; as both choices
    // are const lvalues, nothing is copied.
    const std::vector<VovidarEntry> none;
    const std::vector<VovidarEntry>& entries = in.entries ? *in.entries : none;
    const std::vector<VovidarMessage> messages = transcript_messages(entries);
    const std::vector<MessageImages> images = transcript_images(entries);
    if (in.source) {
        chat::ChatRequest request = tool_chat_request(messages, *in.source, in.revision);
        // Skips the one system turn that tool_chat_request puts first, so that turn 1 meets
        // images[0]. Inserting the note earlier would shift the turns and break this pairing.
        attach_message_images(request.turns, 1, images, in.image_input);
        request.capabilities = {in.web_search, in.image_input};
        request.context = std::move(in.context);
        if (in.note) {
            // The note goes directly before the latest user message: in [system, user, assistant,
            // user] it takes index 3 and the prompt moves to 4. Without a user message `at` stays
            // at the end and the note is appended.
            auto at = request.turns.end();
            for (auto it = request.turns.end(); it != request.turns.begin();) {
                --it;
                const auto* message = std::get_if<chat::ChatMessage>(&*it);
                if (message != nullptr && message->role == chat::ChatRole::User) {
                    at = it;
                    break;
                }
            }
            request.turns.insert(at, system_turn(std::move(*in.note)));
        }
        AbcToolHost host(*in.source, in.revision, std::move(in.wiring));
        auto result = quova_llm::tools::drive_chat_with_tools(*in.backend, std::move(request), host, sink);
        finish_tool_turn(result, std::move(host), sink);
        return;
    }
    chat::ChatRequest request = chat_request_from_messages(messages);
    // No system turn has been added yet, hence skip 0; inserting the note first would pair
    // messages with the wrong images.
    attach_message_images(request.turns, 0, images, in.image_input);
    request.turns.insert(request.turns.begin(), system_turn(std::string(kNotEditableNote)));
    request.capabilities = {in.web_search, in.image_input};
    request.context = std::move(in.context);
    auto result = quova_llm::tools::drive_chat(*in.backend, std::move(request), sink);
    // NotEditable follows success and failure alike, after the rest of the reply or the error.
    if (result) {
        (void)sink.flush_pending();
    } else {
        (void)sink.send_boundary(event::Backend{chat::event::Failed{result.error().message}});
    }
    (void)sink.send_boundary(event::Outcome{outcome::NotEditable{}});
}

/// Starts a worker thread that reports on a fresh channel; when no thread can start, the channel says so.
template <class Body>
EventReceiver spawn_reporting(Body body) {
    EventChannel channel = EventChannel::make();
    // A second sender stays here because the first moves into the thread's closure and could not
    // report that the thread failed to start.
    EventSender sender = channel.sender;
    auto started = base::spawn_detached(
        std::string(kWorkerThread),
        [body = std::move(body), sender = std::move(channel.sender)]() mutable { body(std::move(sender)); });
    if (!started) {
        VovidarEvent failed =
            event::Backend{chat::event::Failed{"could not start Vovidar worker: " + started.error().message()}};
        (void)sender.try_send(failed);
    }
    return std::move(channel.receiver);
}

// Replaces the first {} only. The pattern must hold one: otherwise find returns npos and replace
// throws std::out_of_range.
std::string filled(std::string_view pattern, std::uint64_t count) {
    std::string text(pattern);
    text.replace(text.find("{}"), 2, std::to_string(count));
    return text;
}

}  // namespace

// Entries of other kinds are skipped, so position k here is the same message as position k in
// transcript_images.
std::vector<VovidarMessage> transcript_messages(const std::vector<VovidarEntry>& entries) {
    std::vector<VovidarMessage> messages;
    for (const VovidarEntry& entry : entries) {
        if (const auto* message = std::get_if<VovidarMessage>(&entry)) {
            messages.push_back(*message);
        }
    }
    return messages;
}

// Each message opens a new record, and the image entries after it add to that record until the
// next message. A message, an Images entry with two images and an ImageCount of 3 give two images
// and earlier = 3.
std::vector<MessageImages> transcript_images(const std::vector<VovidarEntry>& entries) {
    std::vector<MessageImages> out;
    for (const VovidarEntry& entry : entries) {
        if (std::holds_alternative<VovidarMessage>(entry)) {
            out.emplace_back();
        } else if (out.empty()) {
            continue;  // images before the first message belong to none
        } else if (const auto* images = std::get_if<Images>(&entry); images != nullptr && images->images) {
            out.back().images.insert(out.back().images.end(), images->images->begin(), images->images->end());
        } else if (const auto* count = std::get_if<ImageCount>(&entry)) {
            out.back().earlier += count->count;
        }
    }
    return out;
}

// A message without text still yields a turn, with an empty string; dropping it would break the
// pairing by position in attach_message_images.
chat::ChatRequest chat_request_from_messages(const std::vector<VovidarMessage>& messages) {
    chat::ChatRequest request;
    request.turns.reserve(messages.size());
    for (const VovidarMessage& message : messages) {
        request.turns.emplace_back(chat::ChatMessage{message.role, message.text ? *message.text : std::string(), {}});
    }
    return request;
}

void attach_message_images(std::vector<chat::ChatTurn>& turns, std::size_t skip,
                           const std::vector<MessageImages>& images, bool image_input) {
    const auto is_user = [](const chat::ChatTurn& turn) {
        const auto* message = std::get_if<chat::ChatMessage>(&turn);
        return message != nullptr && message->role == chat::ChatRole::User;
    };
    std::optional<std::size_t> latest;
    // Searches backward for the last user turn. The condition compares before it decrements, so
    // the body sees indices down to `skip` and the loop also ends properly when `skip` is 0.
    for (std::size_t i = turns.size(); i-- > skip;) {
        if (is_user(turns[i])) {
            latest = i;
            break;
        }
    }
    // Turn skip + k belongs to images[k], so both indices advance on turns of other roles too. The
    // loop ends with the shorter list.
    for (std::size_t i = skip, k = 0; i < turns.size() && k < images.size(); ++i, ++k) {
        if (!is_user(turns[i])) {
            continue;
        }
        auto& message = std::get<chat::ChatMessage>(turns[i]);
        const MessageImages& attached = images[k];
        const bool is_latest = latest == i;
        if (image_input && is_latest && !attached.images.empty()) {
            for (const SentImage& image : attached.images) {
                message.images.push_back(chat::ImageInput{image.media_type, image.data});
            }
            continue;
        }
        // Images still held and those only counted are reported together: two held and earlier = 1
        // give a note about 3.
        const std::uint64_t n = attached.images.size() + attached.earlier;
        if (n == 0) {
            continue;
        }
        if (!message.text.empty()) {
            message.text += "\n\n";
        }
        message.text += filled(is_latest ? kImagesOff : kEarlierImages, n);
    }
}

// The source and both sets of rules share one system turn; run_tool_session relies on that when it
// skips exactly one turn for the images.
chat::ChatRequest tool_chat_request(const std::vector<VovidarMessage>& messages, std::string_view source,
                                    std::uint64_t revision) {
    chat::ChatRequest request = chat_request_from_messages(messages);
    std::string context = "Current ABC source (revision " + std::to_string(revision) + "):\n```abc\n";
    context += source;
    context += "\n```\n";
    context += kInstrumentRules;
    context += "\n";
    context += kStaffLayout;
    request.turns.insert(request.turns.begin(), system_turn(std::move(context)));
    request.tools = AbcToolHost::tool_defs();
    return request;
}

// Takes the host by value, so whatever is not moved into an event here goes away with it on
// return.
void finish_tool_turn(const base::Result<std::uint64_t, chat::LlmError>& result, AbcToolHost host, ChannelSink& sink) {
    const bool edited = host.edited();
    if (!result) {
        std::string text = result.error().message;
        if (edited) {
            text += kDiscardedEdits;
        }
        (void)sink.send_boundary(event::Backend{chat::event::Failed{std::move(text)}});
        (void)sink.send_boundary(ended_turn(edited));
        return;
    }
    // A successful result does not rule out a cancellation, so the flag is checked on its own,
    // before the host gives up a proposal or a change.
    if (sink.is_cancelled()) {
        (void)sink.send_boundary(ended_turn(edited));
        return;
    }
    // The wiring proposal has to be taken first, since into_source_change consumes the host. If no
    // source change follows it, WiringProposed is followed by NoChanges.
    if (auto proposal = host.take_wiring_proposal()) {
        (void)sink.send_boundary(event::WiringProposed{std::move(*proposal)});
    }
    if (auto change = std::move(host).into_source_change(turn_summary(sink.reply_text()))) {
        (void)sink.send_boundary(event::SourceEdited{std::move(*change)});
    } else {
        (void)sink.send_boundary(event::Outcome{outcome::NoChanges{}});
    }
}

// The unique_ptr to the wiring tool makes the inputs, and so this closure, move-only. The sink
// gets the cancel flag here, and finish_tool_turn asks the sink about cancellation.
EventReceiver spawn_shared_worker_wired(ToolSessionInputs inputs) {
    return spawn_reporting([inputs = std::move(inputs)](EventSender sender) mutable {
        ChannelSink sink(std::move(sender), inputs.cancel);
        run_tool_session(inputs, sink);
    });
}

// Unlike a conversation turn, this adds no outcome event: the channel carries what the stream
// reports, and a Failed event when the call fails.
EventReceiver spawn_worker(std::shared_ptr<const chat::ChatBackend> backend, chat::ChatRequest request,
                           CancelFlag cancel) {
    return spawn_reporting([backend = std::move(backend), request = std::move(request),
                            cancel = std::move(cancel)](EventSender sender) mutable {
        ChannelSink sink(std::move(sender), std::move(cancel));
        auto streamed = backend->stream_chat(std::move(request), sink);
        if (streamed) {
            (void)sink.flush_pending();
        } else {
            (void)sink.send_boundary(event::Backend{chat::event::Failed{streamed.error().message}});
        }
    });
}

}  // namespace quova_app_assistant
