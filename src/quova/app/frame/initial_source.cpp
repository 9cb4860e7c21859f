#include "quova/app/frame/initial_source.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "quova/app/source/source_sync.h"
#include "quova/source/orvik.h"

namespace quova_app_frame {

namespace {

std::optional<std::string> read_bounded(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text;
    char chunk[65536];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        if (text.size() + static_cast<std::size_t>(in.gcount()) > kMaxInitialSourceBytes)
            return std::nullopt;
        text.append(chunk, static_cast<std::size_t>(in.gcount()));
    }
    return text;
}

}  // namespace

void open_initial_source(quova_app_shell::ShellState& shell) {
    using quova_source::model::SourceKind;
    const char* path = std::getenv("QUOVA_ABC");
    SourceKind kind = SourceKind::Abc;
    if (!path) {
        path = std::getenv("QUOVA_MUSICXML");
        kind = SourceKind::MusicXml;
    }
    if (!path || !*path)
        return;
    auto text = read_bounded(path);
    if (!text) {
        std::fprintf(stderr, "quova: cannot open %s (missing, unreadable or larger than 64 MiB)\n", path);
        return;
    }
    quova_source::model::SourceDocument document{std::move(*text), 1, kind};
    auto result = quova_source::orvik::SourceCompiler{document.text, document.revision, kind}.compile(std::nullopt);
    quova_app_source::SessionSource session;
    session.document = &document;
    session.diagnostics = &result.diagnostics;
    session.compiled = result.compiled();
    session.compile = session.compiled ? quova_app_source::SessionSource::Compile::Clean
                                       : quova_app_source::SessionSource::Compile::Failed;
    quova_app_source::sync_shell_source_from_session(shell, session);
}

}  // namespace quova_app_frame
