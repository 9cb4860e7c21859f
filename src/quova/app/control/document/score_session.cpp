/*
 * Keeps a session's source text, its latest compile and the views derived from them in step.
 * Source edits share one path: the new text is compiled with the last good compile at hand, and
 * commit_compiled stores text and result, refreshing the derived views only on success.
 * prepare_source_replacement stops before that commit, so its result can still be dropped. In
 * native mode the typed score is a placeholder, and commits refresh only the studio timeline, its
 * labels and the metronome. SessionAccess forwards to a session and translates the outcomes for
 * its callers.
 */
#include "quova/app/control/document/score_session.h"

#include "base/unicode.h"
#include "quova/source/orvik.h"

namespace quova_app_control::document {

namespace projection = quova_score::projection;
using quova_score::document::ScoreDocument;

namespace {

// Has no parts; it fills the typed score's place in a native session and in the compile such a
// session is opened with.
ScoreDocument placeholder_document() {
    ScoreDocument score;
    score.metadata.title = std::string(kPlaceholderTitle);
    score.revision = 1;
    return score;
}

// A failed result may carry previous onward, which is where current_compiled finds the last good
// compile.
model::SourceCompileResult compile(const model::SourceDocument& document,
                                   std::optional<model::CompiledSource> previous) {
    return quova_source::orvik::SourceCompiler{document.text, document.revision, document.kind}.compile(
        std::move(previous));
}

// The compiler consumes its previous compile, while the session must keep its own until a commit
// replaces it.
std::optional<model::CompiledSource> copy_of(const model::CompiledSource* compiled) {
    if (compiled == nullptr) {
        return std::nullopt;
    }
    return *compiled;
}

// The message a replacement that did not compile is refused with.
std::string failure_message(const std::vector<model::SourceDiagnostic>& diagnostics) {
    // An error outranks a warning listed before it: warning A then error B gives B. With warnings
    // alone the first is used.
    for (const auto& d : diagnostics) {
        if (d.severity == model::SourceDiagnosticSeverity::Error) {
            return d.message;
        }
    }
    if (!diagnostics.empty()) {
        return diagnostics.front().message;
    }
    return "source did not compile";
}

/// A failed compile keeps the last good text, and with it the plan made from it.
void project_native_metronome(ScoreSession& session, const model::SourceCompileResult& result) {
    // Without MusicXML the plan is left alone, so the one apply_score_document made from the typed
    // score stands.
    if (const auto* compiled = result.compiled(); compiled && compiled->musicxml) {
        session.metronome = quova_app_playback::project_native_metronome_plan(*compiled->musicxml);
    }
}

bool is_blank_change(const quova_app_source::SourceChange& change) {
    // A range such as 5..5 or 6..5 counts as blank, so a pure insertion is refused, and so is a
    // deletion, whose text is blank. A change without a range is judged by its text alone.
    return base::is_blank(change.text) || (change.range && change.range->start >= change.range->end);
}

}  // namespace

void apply_lane_metadata(std::vector<projection::StudioPartTrack>& tracks,
                         const std::vector<quova_source::part_extract::LaneSpec>& lanes) {
    // Pairing is by position, so both lists must be in the same order. With three tracks and two
    // lanes the third track keeps its labels.
    std::size_t paired = std::min(tracks.size(), lanes.size());
    for (std::size_t i = 0; i < paired; ++i) {
        tracks[i].instrument_label = lanes[i].instrument;
        tracks[i].status_label = lanes[i].voices;
    }
}

ScoreSession ScoreSession::from_score_and_source(ScoreDocument score, std::uint32_t sample_rate,
                                                 std::optional<model::SourceDocument> source,
                                                 std::optional<model::SourceCompileResult> compiled) {
    ScoreSession s;
    // Everything derived reads score, so it is built before the move into s.score, and the plan
    // comes after the playback projection it is compiled from.
    s.playback = projection::build_playback_projection(score);
    s.studio = projection::build_studio_score_timeline_projection(score);
    s.page = projection::build_page_score_projection(score);
    s.plan = quova_audio::plan::PlaybackPlan::compile(s.playback, sample_rate);
    s.sync = quova_score::sync::ScoreSyncIndex::from_score(score);
    s.metronome = quova_app_playback::project_typed_metronome_plan(score);
    s.score = std::move(score);
    if (source) {
        s.source = std::make_shared<const model::SourceDocument>(std::move(*source));
    }
    s.compiled = std::move(compiled);
    s.native_mode = false;
    return s;
}

ScoreSession ScoreSession::from_musicxml_source(model::SourceDocument source) {
    auto result = compile(source, std::nullopt);
    const model::CompiledSource* compiled = result.compiled();
    // Source that does not compile still opens: the session keeps the text and diagnostics, so a
    // later edit can repair it.
    if (compiled == nullptr) {
        auto s =
            from_score_and_source(placeholder_document(), kSessionSampleRate, std::move(source), std::move(result));
        s.native_mode = true;
        return s;
    }
    // The session keeps the compile's text, MusicXML and notation model, but not its typed document: engraving
    // and playback start from the MusicXML text.
    ScoreDocument real = compiled->document;
    auto kept = model::CompiledSource::make(compiled->revision, placeholder_document(), std::string())
                    .with_abc(compiled->abc)
                    .with_diagnostics(compiled->diagnostics);
    kept.musicxml = compiled->musicxml;
    if (compiled->orvik_score) {
        kept = std::move(kept).with_orvik_score(compiled->orvik_score);
    }
    // Must precede the next line, which moves kept away.
    auto lanes = quova_source::part_extract::lane_specs(kept);
    model::SourceCompileResult outcome{model::Compiled{std::move(kept)}, result.diagnostics, result.revision};
    // This call fills every view from the placeholder, so the real metronome, studio timeline and
    // labels are set afterwards. Playback, page, plan and sync remain the placeholder's.
    auto s = from_score_and_source(placeholder_document(), kSessionSampleRate, std::move(source), std::move(outcome));
    s.native_mode = true;
    project_native_metronome(s, *s.compiled);
    s.studio = projection::build_studio_score_timeline_projection(real);
    apply_lane_metadata(s.studio.tracks, lanes);
    return s;
}

const model::CompiledSource* ScoreSession::current_compiled() const {
    if (!compiled) {
        return nullptr;
    }
    if (const auto* c = compiled->compiled()) {
        return c;
    }
    // After a failed edit this gives the compile from before it; null means no good compile is
    // known. The pointer leads into compiled and ends with the next commit.
    if (const auto* failed = std::get_if<model::Failed>(&compiled->outcome); failed && failed->previous) {
        return &*failed->previous;
    }
    return nullptr;
}

const model::CompiledSource* ScoreSession::last_good_compiled() const {
    return current_compiled();
}

// The result borrows pointers from the session, so it must be read before the next commit. Compile
// can be Failed while compiled is set, which then is the earlier good compile.
quova_app_source::SessionSource ScoreSession::source_state() const {
    using Compile = quova_app_source::SessionSource::Compile;
    quova_app_source::SessionSource state;
    state.document = source.get();
    if (!compiled) {
        return state;
    }
    state.compile = compiled->compiled() ? Compile::Clean : Compile::Failed;
    state.compiled = current_compiled();
    state.diagnostics = &compiled->diagnostics;
    return state;
}

// The return value says whether the source compiled, not whether it was stored: failing text and
// its diagnostics are stored too, and the views stay at the last good state.
bool ScoreSession::commit_compiled(model::SourceDocument document, model::SourceCompileResult result) {
    bool ok = result.compiled() != nullptr;
    if (ok) {
        // fresh refers into result, so all its uses come before result is moved below.
        const auto& fresh = *result.compiled();
        auto lanes = quova_source::part_extract::lane_specs(fresh);
        if (native_mode) {
            studio = projection::build_studio_score_timeline_projection(fresh.document);
        } else {
            // Also sets a metronome plan from the typed score, which project_native_metronome then
            // replaces when the compile has MusicXML.
            apply_score_document(fresh.document);
        }
        // Labels go on after the rebuild, which replaces the tracks and would lose them.
        apply_lane_metadata(studio.tracks, lanes);
        project_native_metronome(*this, result);
    }
    // A new object is made instead of changing the old one, so a holder of the previous pointer
    // keeps the text it took.
    source = std::make_shared<const model::SourceDocument>(std::move(document));
    compiled = std::move(result);
    return ok;
}

bool ScoreSession::update_source_text(std::string text) {
    if (!source) {
        return false;
    }
    // The revision rises even if the compile then fails: text at revision 7 becomes 8 either way.
    // False therefore means either no source, with nothing changed, or text stored that did not
    // compile.
    model::SourceDocument next{std::move(text), source->revision + 1, source->kind};
    auto result = compile(next, copy_of(current_compiled()));
    return commit_compiled(std::move(next), std::move(result));
}

void ScoreSession::apply_score_document(ScoreDocument next) {
    // Read before score is overwritten. The incoming revision is ignored: a session at 4 given a
    // document at 1 moves to 5.
    next.revision = score.revision + 1;
    score = std::move(next);
    playback = projection::build_playback_projection(score);
    studio = projection::build_studio_score_timeline_projection(score);
    page = projection::build_page_score_projection(score);
    plan = quova_audio::plan::PlaybackPlan::compile(playback, kSessionSampleRate);
    sync = quova_score::sync::ScoreSyncIndex::from_score(score);
    metronome = quova_app_playback::project_typed_metronome_plan(score);
}

base::Result<quova_app_source::PreparedSourceReplacement, SourceReplacementError>
ScoreSession::prepare_source_replacement(std::uint64_t base_revision, std::string text) const {
    if (!source) {
        return base::fail(SourceReplacementError{SourceReplacementError::Kind::NoSource, std::nullopt, {}});
    }
    // The patch carries the caller's base revision, so a replacement made against older text can
    // be refused here.
    auto patched = source->apply_patch(model::SourcePatch{std::nullopt, std::move(text), base_revision});
    if (!patched) {
        return base::fail(
            SourceReplacementError{SourceReplacementError::Kind::Patch, patched.error(), patched.error().message()});
    }
    auto result = compile(*patched, copy_of(current_compiled()));
    // Unlike an edit through update_source_text, a replacement that does not compile is refused,
    // and the session keeps its text.
    if (result.compiled() == nullptr) {
        return base::fail(SourceReplacementError{SourceReplacementError::Kind::Compile, std::nullopt,
                                                 failure_message(result.diagnostics.list())});
    }
    return quova_app_source::PreparedSourceReplacement{std::move(*patched), std::move(result), source->revision};
}

quova_app_source::ChangeApplied ScoreSession::apply_vovidar_source_change(
    const quova_app_source::SourceChange& change) {
    using Kind = quova_app_source::ChangeApplied::Kind;
    // Tested before the source, so a blank change reports NotApplicable even in a session without
    // one.
    if (is_blank_change(change)) {
        return {Kind::NotApplicable, {}};
    }
    if (!source) {
        return {Kind::NoDocument, {}};
    }
    model::SourcePatch patch;
    if (change.range) {
        patch.range = model::SourcePatch::ByteRange{change.range->start, change.range->end};
    }
    patch.text = change.text;
    patch.base_revision = change.base_revision;
    auto patched = source->apply_patch(patch);
    if (!patched) {
        // Only a revision mismatch is reported as SourceChanged; any other patch refusal becomes
        // RangeDoesNotFit.
        bool revision = std::holds_alternative<model::RevisionChanged>(patched.error().reason);
        return {revision ? Kind::SourceChanged : Kind::RangeDoesNotFit, patched.error().message()};
    }
    auto result = compile(*patched, copy_of(current_compiled()));
    // DidNotCompile does not mean rejected: the patched text is already the session's source by
    // then.
    bool ok = commit_compiled(std::move(*patched), std::move(result));
    return {ok ? Kind::CompiledCleanly : Kind::DidNotCompile, {}};
}

const model::SourceDocument* SessionAccess::document() const {
    return session_.source.get();
}

base::Result<quova_app_source::PreparedSourceReplacement, quova_app_source::PrepareError>
SessionAccess::prepare_source_replacement(std::uint64_t expected_revision, std::string text) const {
    using quova_app_source::PrepareError;
    auto prepared = session_.prepare_source_replacement(expected_revision, std::move(text));
    if (prepared) {
        return std::move(*prepared);
    }
    switch (prepared.error().kind) {
        case SourceReplacementError::Kind::NoSource:
            return base::fail(PrepareError{PrepareError::Kind::NoDocument, {}});
        // The patch has no range, so its refusal is passed on as a changed revision.
        case SourceReplacementError::Kind::Patch:
            return base::fail(PrepareError{PrepareError::Kind::RevisionChanged, prepared.error().message});
        case SourceReplacementError::Kind::Compile:
            break;
    }
    return base::fail(PrepareError{PrepareError::Kind::DidNotCompile, prepared.error().message});
}

// Stores the compile made during preparation without running it again.
bool SessionAccess::commit_compiled(quova_app_source::PreparedSourceReplacement prepared) {
    return session_.commit_compiled(std::move(prepared.document), std::move(prepared.result));
}

quova_app_source::SessionSource SessionAccess::source_state() const {
    return session_.source_state();
}

quova_app_source::ChangeApplied SessionAccess::apply_vovidar_source_change(
    const quova_app_source::SourceChange& change) {
    return session_.apply_vovidar_source_change(change);
}

void SessionAccess::update_source_text(std::string text) {
    // The result is dropped here; a caller that needs to know whether the text compiled reads
    // source_state.
    session_.update_source_text(std::move(text));
}

}  // namespace quova_app_control::document
