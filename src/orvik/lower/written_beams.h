// Which notes an ABC text writes together. ABC beams notes written with nothing but marks between them ("AB",
// "A>B", "A-B") and breaks the beam where a space stands between two notes ("A B"); the lowering records which
// notes were written joined so that the writer can beam them as written.
#pragma once

#include <vector>

#include "orvik/model/timeline.h"
#include "orvik/syntax/music.h"

namespace orvik_core::lower {

/// Marks `written_joined` on each note, chord and rest of the timelines that its music line writes right after the
/// note, chord or rest before it in the same measure, with no white space between the two; a line that ends with a
/// backslash goes on in the next music line, so a note there can be joined to the last one before the backslash.
void mark_written_joins(std::vector<model::VoiceTimeline>& timelines,
                        const std::vector<syntax::music::MusicLine>& lines);

}  // namespace orvik_core::lower
