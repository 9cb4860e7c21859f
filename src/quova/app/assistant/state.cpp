/*
 * Keeps the conversations, the reply in progress and the queue of outcomes consistent with one
 * another. Reads go through active() and entries(), while changes go through writable(), which
 * yields a mutable list or transcript from the shared const one. Moving to another chat first
 * resolves a waiting outcome in the old one, then sets active_id, raises both revisions and resets
 * the transient state. record_outcome puts an outcome in the transcript and hands it to
 * queue_undelivered; take_outcome_note later turns the queue into text and removes what it has
 * read.
 */
#include "quova/app/assistant/state.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <set>

#include "base/unicode.h"

namespace quova_app_assistant {

namespace {

constexpr std::uint64_t kTop = std::numeric_limits<std::uint64_t>::max();

// Stays at the largest value instead of wrapping to 0, an id that restore_conversations rejects.
std::uint64_t saturating_next(std::uint64_t id) {
    return id == kTop ? kTop : id + 1;
}

// Compares the kind of outcome together with its fields, so a row holding Applied{7} does not
// match Applied{8}.
template <class T>
bool holds(const VovidarEntry& entry, const T& outcome) {
    const auto* row = std::get_if<Outcome>(&entry);
    return row != nullptr && row->outcome == VovidarOutcome(outcome);
}

}  // namespace

std::uint64_t unix_now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

std::shared_ptr<const ConversationList> VovidarState::initial_conversations() {
    return std::make_shared<ConversationList>(ConversationList{VovidarConversation::empty(1, 0)});
}

// The fallback to the first conversation needs a list that is not empty. The initial list holds
// one conversation, and deleting and restoring both put in a fresh one when nothing is left.
const VovidarConversation& VovidarState::active() const {
    const auto found = std::ranges::find(*conversations, active_id, &VovidarConversation::id);
    return found != conversations->end() ? *found : conversations->front();
}

const std::vector<VovidarEntry>& VovidarState::entries() const {
    return *active().entries;
}

VovidarConversation& VovidarState::active_mut() {
    ConversationList& list = writable(conversations);
    auto found = std::ranges::find(list, active_id, &VovidarConversation::id);
    return found != list.end() ? *found : list.front();
}

std::vector<VovidarEntry>& VovidarState::active_entries_mut() {
    return writable(active_mut().entries);
}

VovidarConversation* VovidarState::find(std::uint64_t id) {
    // Looks in the shared list first, so an unknown id does not request a writable one. The search
    // is then repeated because the caller needs a pointer into the mutable list.
    if (std::ranges::find(*conversations, id, &VovidarConversation::id) == conversations->end()) {
        return nullptr;
    }
    ConversationList& list = writable(conversations);
    return &*std::ranges::find(list, id, &VovidarConversation::id);
}

// Must run while the old conversation is still active and before reset_transient_state:
// record_outcome writes to the active transcript, and the reset drops pending_change.
void VovidarState::record_chat_switched() {
    if (pending_change && record_outcome(outcome::ChatSwitched{})) {
        ++revision;
    }
}

std::optional<std::uint64_t> VovidarState::new_conversation(std::uint64_t now) {
    if (busy() || conversations->size() >= kMaxConversations) {
        return std::nullopt;
    }
    record_chat_switched();
    const std::uint64_t id = next_id;
    next_id = saturating_next(next_id);
    writable(conversations).push_back(VovidarConversation::empty(id, now));
    active_id = id;
    ++revision;
    ++persisted_revision;
    reset_transient_state();
    return id;
}

bool VovidarState::delete_conversation(std::uint64_t id, std::uint64_t now) {
    const auto at = std::ranges::find(*conversations, id, &VovidarConversation::id);
    if (busy() || at == conversations->end()) {
        return false;
    }
    // Kept as an index because record_chat_switched may write to the list, after which the
    // iterator must not be used. Recording an outcome neither adds nor removes conversations, so
    // the index still fits.
    const auto position = static_cast<std::size_t>(at - conversations->begin());
    const bool was_active = &*at == &active();
    record_chat_switched();
    // Comes after record_chat_switched, which may have just queued an outcome for the conversation
    // being deleted.
    std::erase_if(undelivered, [&](const auto& queued) { return queued.first == id; });
    ConversationList& list = writable(conversations);
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(position));
    if (list.empty()) {
        list.push_back(VovidarConversation::empty(next_id, now));
        active_id = next_id;
        next_id = saturating_next(next_id);
    } else if (was_active) {
        // The conversation that moved into the freed place becomes active, or the new last one if
        // there is none. Deleting index 2 of three leaves two, and min(2, 1) selects index 1.
        active_id = list[std::min(position, list.size() - 1)].id;
    }
    ++revision;
    ++persisted_revision;
    reset_transient_state();
    return true;
}

bool VovidarState::switch_conversation(std::uint64_t id) {
    if (busy() || std::ranges::find(*conversations, id, &VovidarConversation::id) == conversations->end()) {
        return false;
    }
    record_chat_switched();
    active_id = id;
    ++revision;
    ++persisted_revision;
    reset_transient_state();
    return true;
}

void VovidarState::restore_conversations(std::vector<VovidarConversation> stored, std::uint64_t stored_active_id) {
    ConversationList kept;
    std::set<std::uint64_t> seen;
    for (VovidarConversation& conversation : stored) {
        // Id 0 is dropped, and of several conversations with the same id the first is kept. Stored
        // ids 3, 0, 3, 7 with active id 5 leave 3 and 7, make 3 active and set next_id to 8.
        if (conversation.id != 0 && seen.insert(conversation.id).second) {
            kept.push_back(std::move(conversation));
        }
    }
    if (kept.empty()) {
        kept.push_back(VovidarConversation::empty(1, 0));
    }
    active_id = seen.contains(stored_active_id) ? stored_active_id : kept.front().id;
    const std::uint64_t largest = std::ranges::max(kept, {}, &VovidarConversation::id).id;
    next_id = std::max<std::uint64_t>(saturating_next(largest), 2);
    conversations = std::make_shared<ConversationList>(std::move(kept));
    ++revision;
    ++persisted_revision;
    reset_transient_state();
    undelivered.clear();
}

// Moves the old values out and leaves fresh ones behind. The revisions grow rather than restart,
// so a reader comparing them notices the switch. Spend and token counts are not touched, as they
// belong to the run and not to the document.
TakenDocumentState VovidarState::take_document_state() {
    ++revision;
    ++persisted_revision;
    TakenDocumentState taken{
        std::exchange(status, status::Idle{}),         std::exchange(pending_change, std::nullopt),
        std::exchange(teacher, std::nullopt),          std::exchange(reasoning, std::string()),
        std::exchange(partial_reply, std::nullopt),    std::exchange(applied, std::nullopt),
        std::exchange(last_apply_error, std::nullopt), std::exchange(conversations, initial_conversations())};
    // These two ids must agree with initial_conversations, whose single conversation has id 1.
    active_id = 1;
    next_id = 2;
    request_running = false;
    undelivered.clear();
    wiring_proposal.reset();
    wiring_blocker.reset();
    return taken;
}

// Leaves the undelivered queue, request_running and the revisions alone. The methods here that
// call it raise the revisions themselves.
void VovidarState::reset_transient_state() {
    partial_reply.reset();
    pending_sources.clear();
    reasoning.clear();
    status = status::Idle{};
    teacher.reset();
    pending_change.reset();
    applied.reset();
    last_apply_error.reset();
    wiring_proposal.reset();
    wiring_blocker.reset();
}

void VovidarState::push_running_tool_chip(std::string id, std::string name) {
    const bool running = std::ranges::any_of(entries(), [&](const VovidarEntry& entry) {
        const auto* run = std::get_if<ToolRun>(&entry);
        // Only an unfinished run with this id blocks a new chip; a finished one with the same id
        // does not.
        return run != nullptr && run->id == id && !run->result;
    });
    if (running) {
        return;
    }
    // Text streamed so far goes into the transcript first, so that it stands above the tool that
    // follows it.
    flush_partial_assistant_keep_streaming();
    active_entries_mut().emplace_back(ToolRun{std::move(id), std::move(name), "running…", std::nullopt});
}

void VovidarState::resolve_running_tool_chips(const std::string& text) {
    const bool any = std::ranges::any_of(entries(), [](const VovidarEntry& entry) {
        const auto* run = std::get_if<ToolRun>(&entry);
        return run != nullptr && !run->result;
    });
    if (!any) {
        return;
    }
    for (VovidarEntry& entry : active_entries_mut()) {
        if (auto* run = std::get_if<ToolRun>(&entry); run != nullptr && !run->result) {
            // A run without a result counts as running, so setting false ends it as unsuccessful,
            // with the text as its detail.
            run->result = false;
            run->detail = text;
        }
    }
}

// Ends the partial reply in either case, and text that is blank is discarded instead of becoming
// an empty message.
void VovidarState::flush_partial_assistant() {
    if (partial_reply && !base::is_blank(*partial_reply)) {
        active_entries_mut().emplace_back(
            VovidarMessage{std::make_shared<const std::string>(std::move(*partial_reply)), ChatRole::Assistant});
    }
    partial_reply.reset();
}

// Differs from flush_partial_assistant in two ways: an empty reply stays present, and text made
// only of whitespace still becomes a message.
void VovidarState::flush_partial_assistant_keep_streaming() {
    if (!partial_reply || partial_reply->empty()) {
        return;
    }
    std::string text = std::move(*partial_reply);
    partial_reply.reset();
    active_entries_mut().emplace_back(
        VovidarMessage{std::make_shared<const std::string>(std::move(text)), ChatRole::Assistant});
}

void VovidarState::land_pending_sources() {
    if (pending_sources.empty()) {
        return;
    }
    auto sources = std::make_shared<std::vector<quova_llm::chat::WebSource>>(std::move(pending_sources));
    pending_sources.clear();
    active_entries_mut().emplace_back(Sources{std::move(sources)});
}

// Adds a row, or turns the newest waiting row into the given outcome when that outcome resolves
// it, so the transcript shows one row for the change and not two. A repeated NotEditable is
// ignored. The caller raises the revision when this returns true.
bool VovidarState::record_outcome(const VovidarOutcome& outcome) {
    const std::vector<VovidarEntry>& transcript = entries();
    if (std::holds_alternative<outcome::NotEditable>(outcome) &&
        std::ranges::any_of(transcript, [](const VovidarEntry& e) { return holds(e, outcome::NotEditable{}); })) {
        return false;
    }
    std::optional<std::size_t> waiting;
    // Counts down with the decrement inside the test, so the unsigned index does not wrap and an
    // empty transcript skips the loop.
    for (std::size_t i = transcript.size(); i-- > 0;) {
        const auto* row = std::get_if<Outcome>(&transcript[i]);
        if (row != nullptr && std::holds_alternative<outcome::Waiting>(row->outcome)) {
            waiting = i;
            break;
        }
    }
    const bool resolving = is_resolving(outcome);
    if (waiting && resolving) {
        if (std::get<Outcome>(transcript[*waiting]).outcome == outcome) {
            return false;
        }
        active_entries_mut()[*waiting] = Outcome{outcome};
        queue_undelivered(outcome);
        return true;
    }
    if (!waiting && (std::holds_alternative<outcome::Superseded>(outcome) ||
                     std::holds_alternative<outcome::ChatSwitched>(outcome))) {
        return false;  // nothing visible to supersede
    }
    flush_partial_assistant_keep_streaming();
    active_entries_mut().emplace_back(Outcome{outcome});
    queue_undelivered(outcome);
    return true;
}

void VovidarState::queue_undelivered(const VovidarOutcome& outcome) {
    if (std::holds_alternative<outcome::NotEditable>(outcome)) {
        return;
    }
    const std::uint64_t id = active().id;
    if (is_resolving(outcome)) {
        // A resolved change makes its queued waiting notice out of date, so the next note reports
        // just the result.
        std::erase_if(undelivered, [&](const auto& queued) {
            return queued.first == id && std::holds_alternative<outcome::Waiting>(queued.second);
        });
    }
    undelivered.emplace_back(id, outcome);
    const auto mine = std::ranges::count(undelivered, id, &std::pair<std::uint64_t, VovidarOutcome>::first);
    if (static_cast<std::size_t>(mine) > kMaxUndeliveredPerConversation) {
        // Removes the oldest outcome of this conversation when a fifth arrives; those of other
        // conversations keep their places.
        undelivered.erase(std::ranges::find(undelivered, id, &std::pair<std::uint64_t, VovidarOutcome>::first));
    }
}

void VovidarState::record_outcome_in(std::uint64_t id, const VovidarOutcome& outcome) {
    if (id == active().id) {
        if (record_outcome(outcome)) {
            ++revision;
        }
        return;
    }
    VovidarConversation* conversation = find(id);
    if (conversation == nullptr) {
        return;
    }
    // The conversation is not the active one, so record_outcome and queue_undelivered cannot be
    // used: both work on the active id. The row is appended and queued under the conversation's
    // own id.
    writable(conversation->entries).emplace_back(Outcome{outcome});
    undelivered.emplace_back(id, outcome);
}

std::optional<std::string> VovidarState::take_outcome_note(std::uint64_t current_revision) {
    const std::uint64_t id = active().id;
    std::string lines;
    // The predicate collects the lines while it selects what to erase. An outcome of this
    // conversation leaves the queue even when it yields no note, for it would otherwise be looked
    // at again on the next request.
    std::erase_if(undelivered, [&](const auto& queued) {
        if (queued.first != id) {
            return false;
        }
        if (const auto note = outcome_note(queued.second, current_revision)) {
            lines += (lines.empty() ? "- " : "\n- ") + *note;
        }
        return true;
    });
    if (lines.empty()) {
        return std::nullopt;
    }
    return "Score updates since your last reply, reported by the app (authoritative over anything said earlier in "
           "this chat):\n" +
           lines;
}

bool VovidarState::fail_pending_change(NotAppliedReason reason, const std::string& text) {
    bool recorded = false;
    if (pending_change) {
        // The error text is stored even when no change was pending; the return value tells only
        // whether the transcript changed.
        pending_change.reset();
        recorded = record_outcome(outcome::NotApplied{text, reason});
    }
    last_apply_error = text;
    return recorded;
}

void VovidarState::mark_rolled_back(std::uint64_t rolled) {
    const std::uint64_t id = active().id;
    // An unreported Applied for this revision is withdrawn, so the model is not told of both the
    // edit and its undoing. RolledBack is queued even if no matching row is found below.
    std::erase_if(undelivered, [&](const auto& queued) {
        return queued.first == id && queued.second == VovidarOutcome(outcome::Applied{rolled});
    });
    queue_undelivered(outcome::RolledBack{rolled});
    const std::vector<VovidarEntry>& transcript = entries();
    for (std::size_t i = transcript.size(); i-- > 0;) {
        if (holds(transcript[i], outcome::Applied{rolled})) {
            active_entries_mut()[i] = Outcome{outcome::RolledBack{rolled}};
            return;
        }
    }
}

}  // namespace quova_app_assistant
