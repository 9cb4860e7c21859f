#include "quova/app/frame/initial_source.h"

#include <cstdio>
#include <cstdlib>

#include "quova/app/control/document/import.h"

namespace quova_app_frame {

std::optional<quova_source::model::SourceDocument> initial_source() {
    using quova_source::model::SourceKind;
    const char* path = std::getenv("QUOVA_ABC");
    SourceKind kind = SourceKind::Abc;
    if (!path) {
        path = std::getenv("QUOVA_MUSICXML");
        kind = SourceKind::MusicXml;
    }
    if (!path || !*path)
        return std::nullopt;
    quova_app_control::document::CancelFlag never{false};
    auto text = quova_app_control::document::read_text_file_bounded(path, never);
    if (!text) {
        std::fprintf(stderr, "quova: cannot open %s: %s\n", path, text.error().message().c_str());
        return std::nullopt;
    }
    return quova_source::model::SourceDocument{std::move(*text), 1, kind};
}

}  // namespace quova_app_frame
