// The compiled document of the open score: the editable source, the outcome of its last compile, and what the
// views and the audio side derive from it. A session never performs I/O and always exists: a source that does not
// compile still makes a session, which carries the diagnostics while the views keep the last good state. Every
// session built from text is authoritative by its compiled MusicXML; its typed score document is a placeholder,
// and only the studio timeline is built from the compile's own document.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "quova/app/playback/metronome_plan.h"
#include "quova/app/source/history_restore.h"
#include "quova/app/source/source_change.h"
#include "quova/app/source/source_sync.h"
#include "quova/audio/plan.h"
#include "quova/score/document.h"
#include "quova/score/projection.h"
#include "quova/score/sync.h"
#include "quova/source/model.h"
#include "quova/source/part_extract.h"

namespace quova_app_control::document {

namespace model = quova_source::model;

/// The audio side's rate for the session's own playback plan.
constexpr std::uint32_t kSessionSampleRate = 48'000;

/// The title of the empty score document a session built from text holds in place of a typed one.
inline constexpr std::string_view kPlaceholderTitle = "Imported MusicXML";

struct SourceReplacementError {
    enum class Kind : std::uint8_t { NoSource, Patch, Compile };
    Kind kind = Kind::NoSource;
    std::optional<model::SourcePatchError> patch;
    std::string message;
};

struct ScoreSession {
    std::shared_ptr<const model::SourceDocument> source;
    std::optional<model::SourceCompileResult> compiled;
    quova_score::document::ScoreDocument score;
    quova_score::projection::PlaybackProjection playback;
    quova_score::projection::StudioScoreTimelineProjection studio;
    quova_score::projection::PageScoreProjection page;
    quova_audio::plan::PlaybackPlan plan;
    quova_score::sync::ScoreSyncIndex sync;
    /// The metronome's measures, or why the score gives none: projected from the typed document when the session
    /// is built from one, else from the compiled MusicXML text.
    base::Result<quova_app_playback::ProjectedMetronomePlan, std::string> metronome =
        base::fail(std::string("the score has no authored measure ranges"));
    bool native_mode = false;

    /// Compiles a source of either kind; never fails.
    [[nodiscard]] static ScoreSession from_musicxml_source(model::SourceDocument source);
    /// A typed session: every derived field built from the score document.
    [[nodiscard]] static ScoreSession from_score_and_source(quova_score::document::ScoreDocument score,
                                                            std::uint32_t sample_rate,
                                                            std::optional<model::SourceDocument> source,
                                                            std::optional<model::SourceCompileResult> compiled);

    /// Replaces the text (revision + 1) and compiles it; true when it compiled. Without a source nothing changes.
    bool update_source_text(std::string text);
    /// Installs a document and its compile made elsewhere; true when it compiled.
    bool commit_compiled(model::SourceDocument document, model::SourceCompileResult result);
    /// Replaces the typed score document (revision + 1) and rebuilds every typed projection.
    void apply_score_document(quova_score::document::ScoreDocument score);
    /// Patches a copy of the source with the whole text at `base_revision` and compiles it; the session stays.
    [[nodiscard]] base::Result<quova_app_source::PreparedSourceReplacement, SourceReplacementError>
    prepare_source_replacement(std::uint64_t base_revision, std::string text) const;
    /// Validates, patches, compiles and commits an assistant's change.
    [[nodiscard]] quova_app_source::ChangeApplied apply_vovidar_source_change(
        const quova_app_source::SourceChange& change);

    /// The compiled source of the last compile, or the last good one a failed compile carries.
    [[nodiscard]] const model::CompiledSource* current_compiled() const;
    /// The last good compiled source, or none.
    [[nodiscard]] const model::CompiledSource* last_good_compiled() const;
    [[nodiscard]] quova_app_source::SessionSource source_state() const;
};

/// Pairs tracks and lanes by position: each track takes its lane's instrument, voices and score channel.
void apply_lane_metadata(std::vector<quova_score::projection::StudioPartTrack>& tracks,
                         const std::vector<quova_source::part_extract::LaneSpec>& lanes);

/// The session as the history restore and the assistant's changes see it.
class SessionAccess final : public quova_app_source::HistorySession, public quova_app_source::AssistantSession {
  public:
    explicit SessionAccess(ScoreSession& session) : session_(session) {}
    [[nodiscard]] const model::SourceDocument* document() const override;
    [[nodiscard]] base::Result<quova_app_source::PreparedSourceReplacement, quova_app_source::PrepareError>
    prepare_source_replacement(std::uint64_t expected_revision, std::string text) const override;
    bool commit_compiled(quova_app_source::PreparedSourceReplacement prepared) override;
    [[nodiscard]] quova_app_source::SessionSource source_state() const override;
    quova_app_source::ChangeApplied apply_vovidar_source_change(const quova_app_source::SourceChange& change) override;
    void update_source_text(std::string text) override;

  private:
    ScoreSession& session_;
};

}  // namespace quova_app_control::document
