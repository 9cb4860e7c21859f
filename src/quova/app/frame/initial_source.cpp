/*
 * Chooses the score the window opens with and loads its text. from_environment() gathers the
 * wishes into a plain struct, and initial_source() works from that struct alone, so the precedence
 * between the sources does not depend on the environment directly. Both MusicXML sources, the
 * named file and the built-in score, pass through the same conversion to ABC.
 */
#include "quova/app/frame/initial_source.h"

#include <cstdio>
#include <cstdlib>

#include "assets/bank_review_abc.h"
#include "assets/demonstration_abc.h"
#include "assets/demonstration_musicxml.h"
#include "base/utf8.h"
#include "quova/app/control/document/import.h"
#include "quova/app/views/banks/bank_review_scene.h"
#include "quova/source/orvik.h"

namespace quova_app_frame {

namespace {

using quova_source::model::SourceDocument;
using quova_source::model::SourceKind;

// The view borrows the asset's bytes and takes its length from the span, so no terminating zero is
// needed.
std::string_view text_of(std::span<const unsigned char> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A variable set to the empty string counts as set.
bool env_set(const char* name) {
    return std::getenv(name) != nullptr;
}

/// The part that the assistant's wiring demonstration reports it added: a solo flute doubling the melody, which
/// its proposal then puts in the scene's first bank.
constexpr std::string_view kWiringDemonstrationSolo = "V:Solo name=\"Solo\"\n%%MIDI program 73\ne2 d2 | c4 |]\n";

// MusicXML opens as its ABC text wherever the conversion succeeds, so that the source pane can edit it.
SourceDocument from_musicxml(std::string text) {
    // The conversion gets the text without giving it up, so on failure the whole original is still
    // there to open as MusicXML.
    if (auto abc = quova_source::orvik::musicxml_to_abc(text)) {
        return SourceDocument{std::move(*abc), 1, SourceKind::Abc};
    }
    return SourceDocument{std::move(text), 1, SourceKind::MusicXml};
}

}  // namespace

InitialSourceChoice InitialSourceChoice::from_environment() {
    InitialSourceChoice choice;
    choice.wiring_demonstration = quova_app_views_banks::bank_review_scene::wiring_demonstration();
    // The wiring demonstration turns the scene on by itself, because its extra part is appended
    // only in that branch of initial_source().
    choice.bank_review_scene =
        (env_set("QUOVA_SCREENSHOT") && env_set("QUOVA_SCREENSHOT_BANK_SCENE")) || choice.wiring_demonstration;
    choice.abc_demonstration = env_set("QUOVA_ABC");
    if (const char* path = std::getenv("QUOVA_MUSICXML")) {
        choice.musicxml_path = path;
    }
    return choice;
}

std::string_view demonstration_abc() {
    return text_of(quova_assets::demonstration_abc());
}

std::string_view demonstration_musicxml() {
    return text_of(quova_assets::demonstration_musicxml());
}

std::string_view bank_review_abc() {
    return text_of(quova_assets::bank_review_abc());
}

SourceDocument initial_source(const InitialSourceChoice& choice) {
    if (choice.bank_review_scene) {
        std::string text(bank_review_abc());
        if (choice.wiring_demonstration) {
            // The solo opens with a V: field, which ABC recognises only at the start of a line, so
            // the bank review text has to end with a newline.
            text += kWiringDemonstrationSolo;
        }
        return SourceDocument{std::move(text), 1, SourceKind::Abc};
    }
    if (choice.abc_demonstration) {
        return SourceDocument{std::string(demonstration_abc()), 1, SourceKind::Abc};
    }
    if (choice.musicxml_path) {
        // The reader wants a cancel flag; nothing raises this one, so the read is never cancelled.
        quova_app_control::document::CancelFlag never{false};
        auto text = quova_app_control::document::read_text_file_bounded(*choice.musicxml_path, never);
        if (text) {
            return from_musicxml(std::move(*text));
        }
        std::fprintf(stderr, "quova: could not read QUOVA_MUSICXML (%s): %s; using bundled score\n",
                     base::utf8_lossy(*choice.musicxml_path).c_str(), text.error().message().c_str());
    }
    return from_musicxml(std::string(demonstration_musicxml()));
}

}  // namespace quova_app_frame
