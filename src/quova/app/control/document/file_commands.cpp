#include "quova/app/control/document/file_commands.h"

#include "quova/app/control/document/open.h"
#include "quova/app/support/i18n.h"

namespace quova_app_control::document {

namespace {

bool replaces_document(const FileCommand& c) {
    return c.kind == FileCommand::Kind::New || c.kind == FileCommand::Kind::Open ||
           c.kind == FileCommand::Kind::OpenPath;
}

void choose_and_open(Documents& d, DocumentHost& host) {
    auto* dialogs = host.dialogs();
    if (dialogs == nullptr) {
        d.file_notice = std::string(quova_app_support::i18n::tr("No file dialog can be shown on this desktop."));
        return;
    }
    auto chosen = dialogs->open_file(open_dialog_filters());
    if (!chosen) {
        d.file_notice = chosen.error().text;
        return;
    }
    if (*chosen)
        open_path(d, host, **chosen);
}

void run_guarded(Documents& d, DocumentHost& host, PendingGuarded guarded) {
    if (guarded.is_quit())
        host.quit();
    else
        handle_file_command(d, host, std::get<FileCommand>(std::move(guarded.operation)));
}

}  // namespace

std::vector<platform::FileFilter> open_dialog_filters() {
    return {{std::string(quova_app_support::i18n::tr("Scores & sessions")), {"qsn", "abc", "xml", "musicxml", "mxl"}}};
}

void handle_file_command(Documents& d, DocumentHost& host, FileCommand command) {
    d.file_notice.reset();
    switch (command.kind) {
        case FileCommand::Kind::New:
            load_document(d, host, model::SourceDocument{std::string(kNewDocumentTemplate), 1, model::SourceKind::Abc},
                          std::nullopt);
            break;
        case FileCommand::Kind::Open:
            choose_and_open(d, host);
            break;
        case FileCommand::Kind::OpenPath:
            open_path(d, host, command.path);
            break;
        case FileCommand::Kind::ClearRecent:
            d.recent.paths.clear();
            d.recent.save();
            break;
        case FileCommand::Kind::Save:
        case FileCommand::Kind::SaveAs:
        case FileCommand::Kind::Export:
            break;
    }
    host.request_redraw();
}

void request_file_command(Documents& d, DocumentHost& host, FileCommand command) {
    if (replaces_document(command) && document_dirty_now(d, host.shell())) {
        d.guarded = PendingGuarded{std::move(command)};
        host.request_redraw();
        return;
    }
    handle_file_command(d, host, std::move(command));
}

void apply_guard_choice(Documents& d, DocumentHost& host, GuardChoice choice) {
    if (!d.guarded)
        return;
    auto guarded = std::move(*d.guarded);
    d.guarded.reset();
    switch (choice) {
        case GuardChoice::Discard:
            run_guarded(d, host, std::move(guarded));
            break;
        case GuardChoice::Cancel:
            break;
        case GuardChoice::Save:
            break;
    }
    host.request_redraw();
}

void request_quit(Documents& d, DocumentHost& host) {
    if (d.guarded && d.guarded->is_quit())
        return;
    if (document_dirty_now(d, host.shell())) {
        d.guarded = PendingGuarded{};
        host.request_redraw();
        return;
    }
    host.quit();
}

}  // namespace quova_app_control::document
