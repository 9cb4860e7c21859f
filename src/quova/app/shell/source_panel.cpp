/*
 * Moves source text, diagnostics and history into the shell and raises the revisions and the
 * changed mark that tell others about it. Text arrives by two routes: edits, which are refused
 * while the text is locked and leave the status Edited, and compile results, which replace the
 * whole panel state. The text is held by shared pointer, so whole replacements leave earlier
 * holders their old string, while the guarded range edit needs to be the only holder. The MusicXML
 * text is separate and gives up its old value through the retirement service.
 */
#include "quova/app/shell/source_panel.h"

#include "base/utf8.h"
#include "quova/app/shell/state.h"
#include "quova/app/support/source_retirement.h"

namespace quova_app_shell {

bool SourcePanelState::operator==(const SourcePanelState& o) const {
    // The same pointer settles it without reading the text; only different strings are compared by
    // content. A null text equals only another null.
    bool same_text = text == o.text || (text && o.text && *text == *o.text);
    return compiled_revision == o.compiled_revision && text_revision == o.text_revision && same_text &&
           status == o.status && status_before_edit == o.status_before_edit && diagnostics == o.diagnostics &&
           focus == o.focus;
}

namespace {

// Asked by the two edit routes only; compile results and history go in regardless.
bool text_locked(const ShellState& s) {
    return s.transport == Transport::Playing || s.source_read_only;
}

void set_compiled(ShellState& s, std::string text, std::uint64_t revision, std::vector<SourcePanelDiagnostic> d,
                  SourceStatus status) {
    SourcePanelState candidate;
    // Compared before the text is moved away. Recompiling the same text at text revision 7 leaves
    // it at 7; a different text makes it 8.
    bool differs = text != *s.source_panel.text;
    candidate.text = std::make_shared<const std::string>(std::move(text));
    candidate.text_revision = s.source_panel.text_revision + (differs ? 1 : 0);
    candidate.compiled_revision = revision;
    candidate.diagnostics = std::move(d);
    candidate.status = status;
    candidate.focus = 255;
    // Fields left unset above, such as status_before_edit, take part with their defaults, so a
    // covered-up status alone is enough to install the candidate.
    if (candidate == s.source_panel) {
        return;
    }
    s.source_panel = std::move(candidate);
    s.changed = true;
}

}  // namespace

void set_source_text(ShellState& s, std::string text) {
    if (text_locked(s) || text == *s.source_panel.text) {
        return;
    }
    auto& p = s.source_panel;
    p.text = std::make_shared<const std::string>(std::move(text));
    ++p.text_revision;
    p.status = SourceStatus::Edited;
    p.status_before_edit.reset();
    p.diagnostics.clear();
    p.focus = 255;
    s.history_notice.reset();
    s.changed = true;
}

void set_source_invalid(ShellState& s, std::string text, std::uint64_t revision,
                        std::vector<SourcePanelDiagnostic> diagnostics) {
    set_compiled(s, std::move(text), revision, std::move(diagnostics), SourceStatus::Invalid);
}

void set_source_clean_valid(ShellState& s, std::string text, std::uint64_t revision,
                            std::vector<SourcePanelDiagnostic> diagnostics) {
    set_compiled(s, std::move(text), revision, std::move(diagnostics), SourceStatus::CleanValid);
}

void set_source_history(ShellState& s, std::vector<SourceHistoryEntry> entries) {
    if (entries == s.source_history) {
        return;
    }
    s.source_history = std::move(entries);
    s.changed = true;
}

void set_source_history_notice(ShellState& s, std::optional<HistoryNotice> notice) {
    if (notice == s.history_notice) {
        return;
    }
    s.history_notice = std::move(notice);
    s.changed = true;
}

bool set_source_musicxml_shared(ShellState& s, std::shared_ptr<const std::string> text) {
    namespace rt = quova_app_support::source_retirement;
    // Compares pointers, not contents: an equal text in another string still counts as new. Asking
    // for the text already held also ends a pending retirement.
    if (text == s.musicxml_text) {
        s.musicxml_retirement_pending = false;
        return true;
    }
    if (s.musicxml_text && !s.musicxml_text->empty()) {
        // The permit is taken before anything is changed, while the shell still holds the text
        // whose address and size are charged. A refusal therefore leaves text and revision as they
        // were, and the call can be repeated.
        auto permit = rt::try_reserve_source_retirement_with_charge(
            {0, reinterpret_cast<std::uintptr_t>(s.musicxml_text->data()), s.musicxml_text->size()});
        if (!permit) {
            s.musicxml_retirement_pending = true;
            return false;
        }
        rt::retire_source_value(std::move(*permit), std::move(s.musicxml_text));
    }
    // A null text is stored as an empty string.
    s.musicxml_text = text ? std::move(text) : std::make_shared<const std::string>();
    ++s.musicxml_revision;
    s.musicxml_retirement_pending = false;
    s.changed = true;
    return true;
}

GuardedReplace try_replace_source_text_range_guarded_in_place(ShellState& s, std::size_t start, std::size_t end,
                                                              std::string_view replacement,
                                                              std::uint64_t expected_revision,
                                                              std::string_view expected_old) {
    auto& p = s.source_panel;
    const std::string& text = *p.text;
    // The order matters: the range is proved to lie inside the text before the boundary checks and
    // substr use it. Bytes 4 to 7 need an expected text of exactly 3 bytes.
    if (p.text_revision != expected_revision || start > end || end > text.size() ||
        !base::is_char_boundary(text, start) || !base::is_char_boundary(text, end) ||
        end - start != expected_old.size() || std::string_view(text).substr(start, end - start) != expected_old) {
        return GuardedReplace::Stale;
    }
    // Replacing a text by itself is refused too, so it neither raises the revision nor clears the
    // diagnostics.
    if (text_locked(s) || replacement == expected_old) {
        return GuardedReplace::Refused;
    }
    // Background indexers and the save job may hold the text; it is edited in place only when nobody does.
    if (p.text.use_count() != 1) {
        return GuardedReplace::Shared;
    }
    auto& owned = const_cast<std::string&>(*p.text);
    owned.replace(start, end - start, replacement);
    // The string object stays the same through the edit, so the revision, not the pointer, is what
    // shows readers that the text moved.
    ++p.text_revision;
    s.history_notice.reset();
    p.status = SourceStatus::Edited;
    p.status_before_edit.reset();
    p.diagnostics.clear();
    p.focus = 255;
    s.changed = true;
    return GuardedReplace::Replaced;
}

}  // namespace quova_app_shell
