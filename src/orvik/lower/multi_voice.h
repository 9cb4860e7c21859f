// The body lowering of one tune: one voice state per voice, the current voice, and the routing of every music
// item, inline field and carrier to the voice it belongs to.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "orvik/lower/diagnostics.h"
#include "orvik/lower/voice/state.h"
#include "orvik/model/voices.h"
#include "orvik/syntax/fields.h"
#include "orvik/syntax/lyric.h"
#include "orvik/syntax/music.h"

namespace orvik_core::lower {

using VoiceDefinition = parse::field::Spanned<parse::field::VoiceDefinition>;

/// A w: line with the voice that was current where it was met.
struct VoicedLyricLine {
    std::string voice;
    syntax::lyric::LyricLineSyntax line;
};

/// An s: line with the voice that was current where it was met.
struct VoicedSymbolLine {
    std::string voice;
    syntax::lyric::SymbolLineSyntax line;
};

class MultiVoiceLowering {
  public:
    /// Finds the voice with the definition's id, merging the definition's properties in, or creates it.
    std::size_t ensure_voice(VoiceDefinition definition);
    /// Makes the voice current; a later definition that changes an existing voice's clef adds a clef change.
    std::size_t switch_voice(VoiceDefinition definition);
    /// The current voice's state; music before any voice goes to voice "1".
    voice::LoweringState& current_state();

    void apply_music_line(const syntax::music::MusicLine& line);
    void apply_tempo_change(std::string_view text, diagnostic::Span span);
    /// The id of a cross-voice slur pair number: both ends share it, counted per tune from 1000000.
    std::uint32_t xvoice_slur_pair_id(std::uint32_t pair);
    void push_implicit_regular_barline(std::size_t start, std::size_t end);
    void apply_current_voice_key_change(const parse::field::KeySignature& key, diagnostic::Span span);
    void apply_current_voice_meter_change(const parse::field::Meter& meter, diagnostic::Span span);
    void apply_current_voice_key_properties(const parse::field::VoiceProperties& properties);

    std::vector<voice::LoweringState> states;                     ///< in order of creation
    std::map<std::string, std::size_t, std::less<>> state_index;  ///< voice id to its place in `states`
    std::string current_voice;
    std::vector<VoicedLyricLine> lyric_lines;
    std::vector<VoicedSymbolLine> symbol_lines;
    std::vector<diagnostic::Diagnostic> diagnostics;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> xvoice_pairs;  ///< (pair number, id)
    std::optional<parse::field::KeySignature> header_key;
    std::optional<std::string> header_key_text;
    std::optional<std::string> header_meter_text;
    std::uint32_t unit_numerator = 1;
    std::uint32_t unit_denominator = 8;
    std::set<std::string> warned_names;  ///< long carrier spellings already reported
    std::optional<model::Fraction> measure_duration;
    std::uint32_t next_ordinal = 0;
    std::uint32_t next_xvoice_pair = 1000000;
    bool compound_meter = false;
    bool carriers_enabled = false;
    /// Measures that multi-measure rests may still fill in this tune.
    std::uint32_t rest_measures_left = diagnostics::most_multirest_measures_per_tune;

  private:
    [[nodiscard]] std::uint32_t take_ordinal();
    [[nodiscard]] std::optional<std::size_t> find_state(std::string_view id) const;
    void run_boundary(voice::LoweringState& state);
    void apply_multi_measure_rest(const syntax::music::MultiMeasureRestSyntax& rest, std::uint64_t line);
    void apply_barline(const syntax::music::BarlineSyntax& barline, std::uint64_t line);
    void apply_inline_field(const syntax::music::InlineFieldSyntax& field);
    void apply_instruction(const syntax::music::InlineFieldSyntax& field);
    [[nodiscard]] bool should_warn(std::string_view name) const;
};

/// The model of a voice definition's properties: names decoded, clef and octave texts as written.
[[nodiscard]] model::VoicePropertiesModel voice_properties_model(const VoiceDefinition& definition);

/// Only the clef-type properties of a K: field: clef, octave, transpose and middle.
[[nodiscard]] model::VoicePropertiesModel key_clef_properties_model(const parse::field::VoiceProperties& properties);

/// Overlays the present values of `source` on `target`, spans included.
void merge_voice_properties(model::VoicePropertiesModel& target, const model::VoicePropertiesModel& source);

/// The implicit voice "1" for music written before any voice is defined.
[[nodiscard]] VoiceDefinition default_voice_definition(std::size_t start, std::size_t end);

}  // namespace orvik_core::lower
