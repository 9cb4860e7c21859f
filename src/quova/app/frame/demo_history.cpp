/*
 * Fills the history list with made-up revisions of the open score. Each table row becomes the
 * current source text, with one extra line where the row has one, and joins a copy of the
 * document's rows; that copy then replaces the old history and the shell's list is rebuilt from
 * it.
 */
#include "quova/app/frame/demo_history.h"

#include <memory>
#include <string>
#include <string_view>

#include "quova/app/control/document/documents.h"
#include "quova/app/shell/source_panel.h"
#include "quova/app/shell/state.h"
#include "quova/app/source/history_restore.h"

namespace quova_app_frame {

namespace {

struct DemoRevision {
    std::string_view origin;
    std::string_view added_line;  // empty: the text is the open score as it stands
    std::int64_t seconds_ago;
};

// Ages fall from row to row to keep the history oldest first: 173'400 seconds is two days and ten
// minutes, 2'460 is 41 minutes. The rollback row repeats the first sketch line, so its text equals
// that earlier revision's.
constexpr DemoRevision kDemoRevisions[] = {
    {"import", "", 173'400},
    {"user", "% sketch: slower bridge", 10'800},
    {"vovidar", "% vovidar: voice leading", 2'460},
    {"rollback", "% sketch: slower bridge", 2'280},
    {"user", "% coda idea", 360},
    {"restore", "", 50},
};

std::string with_line(std::string_view base, std::string_view line) {
    std::string text(base);
    if (line.empty()) {
        return text;
    }
    // Without this break, a score lacking a final newline would have the added line run on from
    // its last one.
    if (!text.empty() && text.back() != '\n') {
        text += '\n';
    }
    text += line;
    text += '\n';
    return text;
}

}  // namespace

void seed_demo_history(quova_app_control::document::Documents& documents, quova_app_shell::ShellState& shell,
                       std::int64_t now) {
    const auto& source = documents.session.source;
    if (!source || source->text.empty()) {
        return;
    }
    auto rows = std::make_shared<quova_app_control::document::HistoryRows>(*documents.history);
    for (const DemoRevision& revision : kDemoRevisions) {
        quova_app_source::append_history_row_at(*rows, revision.origin, with_line(source->text, revision.added_line),
                                                now - revision.seconds_ago);
    }
    documents.history = std::move(rows);
    // Reads the history just installed, so it has to follow the swap.
    quova_app_shell::set_source_history(shell, quova_app_source::history_entries(*documents.history, source.get()));
    shell.changed = true;
}

}  // namespace quova_app_frame
