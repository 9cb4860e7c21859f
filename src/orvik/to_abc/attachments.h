// What stands around a note, chord, rest or spacer in a music line: grace groups, event carriers, slur openings,
// chord symbols, annotations and decorations before it; tie, slur closings and after-grace groups after it.
#pragma once

#include <string>

#include "orvik/model/score.h"

namespace orvik_core::to_abc {

[[nodiscard]] std::string event_prefix(const model::EventAttachments& attachments);
[[nodiscard]] std::string event_suffix(const model::EventAttachments& attachments);

/// One grace group in braces, with the slurs that open and close inside it.
[[nodiscard]] std::string grace_str(const model::GraceGroupAttachment& group);

/// A decoration: "." for the staccato dot, "!name!" otherwise.
[[nodiscard]] std::string decoration_str(const model::DecorationAttachment& decoration);

/// A decoration with its direction-placement carrier in front when it has a placement.
[[nodiscard]] std::string placed_decoration_str(const model::DecorationAttachment& decoration);

}  // namespace orvik_core::to_abc
