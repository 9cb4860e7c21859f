/*
 * Turns a playback style into its label and its parameter record, and a typed name into a style,
 * all from constant tables. The label and value tables are indexed by the enum's number, so their
 * rows must stay in the order of `PlaybackStyle`. Names are first brought to one normal form and
 * then compared exactly with a list of accepted spellings. There is no changing state, so the
 * three public functions can be called in any order.
 */
#include "quova/performer/style.h"

#include <string>
#include <vector>

#include "base/text_case.h"
#include "base/unicode.h"
#include "base/utf8.h"

namespace quova_performer::style {

namespace {

/// What sets one style apart; everything else is shared by all styles (the member values of `HumanizeOptions`).
struct StyleValues {
    // The rows below fill these members by position, so a member that is moved or inserted needs
    // the same change in every row. Neighbouring doubles would otherwise swap values without a
    // compile error.
    double default_level, hairpin_depth;
    // Filled by the inner braces of each row, again by position, in the member order of
    // `RuleWeights`.
    RuleWeights rules;
    double legato_percent, staccato_percent, accent_gain, strong_accent_gain;
    double final_ritard_ratio, final_ritard_exponent, final_ritard_quarters;
    bool final_ritard;
    double swing_ratio;
    bool swing, swing_follows_tempo, inegales;
    double timing_jitter_ms, downbeat_jitter_scale;
    double phrase_tempo_depth, phrase_dynamics_db, phrase_sub_weight, phrase_peak;
    bool phrase_tempo;
    std::uint32_t velocity_jitter_range;
    bool pedal;
};

constexpr StyleValues kDefault{72,    18,    {0, 0, 0, 0, 0, 1, 1, 1, 1, 12, 0, 0, 0, 1, 0},
                               100,   50,    1.2,
                               1.5,   0.65,  2,
                               8,     false, 1.5,
                               false, false, false,
                               4,     0.35,  0.06,
                               4,     0.5,   0.4,
                               false, 4,     true};

// The size of 9 rejects a surplus row but not a missing one: later styles would then move up by
// one and the last would get value-initialised members. The first and last rows both copy
// `kDefault`, so an edit there changes Default and AiPianist together.
constexpr std::array<StyleValues, 9> kStyles{{
    kDefault,
    // Medieval
    {64,    8,     {0, 0, 0, 1.5, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0},
     95,    50,    1.1,
     1.5,   0.7,   2,
     4,     true,  1.5,
     false, false, false,
     4,     0.5,   0.04,
     2.5,   0.5,   0.4,
     true,  2,     false},
    // Renaissance
    {66,    12,    {0.3, 0.3, 0.8, 1.3, 0.8, 0.5, 1, 1.2, 0.4, 0, 1, 0, 0, 1, 0},
     98,    50,    1.1,
     1.5,   0.7,   2,
     6,     true,  1.5,
     false, false, false,
     5,     0.5,   0.05,
     4,     0.5,   0.4,
     true,  2,     false},
    // Baroque
    {70,    8,     {0.7, -0.6, 0.5, 1.5, 1.3, 1.8, 1.2, 0.5, 0.8, 8, 0.5, 0, 0, 1, 0},
     82,    45,    1.25,
     1.5,   0.75,  2,
     4,     true,  1.5,
     true,  false, true,
     3,     0.4,   0.06,
     2,     0.5,   0.4,
     false, 2,     false},
    // Classical
    {70,    16,    {1.2, 1, 1, 1.2, 1.4, 1.4, 1, 1, 1.2, 15, 0.8, 0, 0, 1, 0},
     92,    50,    1.2,
     1.5,   0.75,  2,
     6,     true,  1.5,
     false, false, false,
     4,     0.4,   0.06,
     5,     0.5,   0.4,
     true,  3,     true},
    // Romantic
    {72,    24,    {0.5, 0.5, 1.2, 1.8, 1.2, 0.6, 0.8, 1.5, 1.8, 25, 2, 0, 0, 1, 0},
     100,   50,    1.3,
     1.6,   0.6,   2.5,
     8,     true,  1.5,
     false, false, false,
     6,     0.3,   0.14,
     7,     0.6,   0.35,
     true,  4,     true},
    // Pop / Rock
    {82,    6,     {0, 0, 0, 0, 0, 0.5, 1, 0.5, 1, 0, 0, 0, 0, 1, 0},
     100,   50,    1.25,
     1.5,   0.65,  2,
     8,     false, 1.5,
     false, false, false,
     3,     0.6,   0.06,
     2,     0.5,   0.4,
     false, 3,     false},
    // Jazz / Swing
    {72,    14,    {0, 0, 0, 0, 0, 0.8, 1, 0.8, 1.2, 0, 0.3, 1, 1, 1, 25},
     100,   50,    1.2,
     1.5,   0.65,  2,
     8,     false, 1.9,
     true,  true,  false,
     8,     0.6,   0.06,
     3,     0.5,   0.4,
     false, 4,     false},
    kDefault,  // the AI pianist's own shaping replaces the rules where it plays
}};

// In enum order. Each label must also normalise to a name in `kNames` if it is to read back: "Jazz
// / Swing" becomes "jazz-swing" and "AI Pianist" becomes "ai-pianist".
constexpr std::array<std::string_view, 9> kLabels{"Default",  "Medieval",   "Renaissance",  "Baroque",   "Classical",
                                                  "Romantic", "Pop / Rock", "Jazz / Swing", "AI Pianist"};

struct NameEntry {
    std::string_view name;
    PlaybackStyle style;
};

// The names must be written as `normalised_name` returns them, in lower case with single hyphens,
// or they can never match. Normalising does not remove a separator inside a name, which is why
// "poprock" and "pop-rock" both have an entry.
constexpr std::array<NameEntry, 24> kNames{{
    {"none", PlaybackStyle::Default},           {"default", PlaybackStyle::Default},
    {"modern", PlaybackStyle::Default},         {"medieval", PlaybackStyle::Medieval},
    {"mid-age", PlaybackStyle::Medieval},       {"mid-ages", PlaybackStyle::Medieval},
    {"middle-ages", PlaybackStyle::Medieval},   {"renaissance", PlaybackStyle::Renaissance},
    {"renaisance", PlaybackStyle::Renaissance}, {"baroque", PlaybackStyle::Baroque},
    {"barroque", PlaybackStyle::Baroque},       {"classical", PlaybackStyle::Classical},
    {"romantic", PlaybackStyle::Romantic},      {"pop", PlaybackStyle::PopRock},
    {"rock", PlaybackStyle::PopRock},           {"poprock", PlaybackStyle::PopRock},
    {"pop-rock", PlaybackStyle::PopRock},       {"jazz", PlaybackStyle::JazzSwing},
    {"swing", PlaybackStyle::JazzSwing},        {"jazz-swing", PlaybackStyle::JazzSwing},
    {"ai", PlaybackStyle::AiPianist},           {"ai-pianist", PlaybackStyle::AiPianist},
    {"virtuoso", PlaybackStyle::AiPianist},     {"virtuosonet", PlaybackStyle::AiPianist},
}};

bool is_separator(char32_t c) {
    return c == U'_' || c == U'/' || c == U'-' || base::is_white_space(c);
}

/// Lower case, separators collapsed to single hyphens: "Pop / Rock" becomes "pop-rock".
std::string normalised_name(std::string_view name) {
    const std::string lowered = base::to_lowercase(base::trim(name));
    std::string out;
    std::string piece;
    // Ends the current piece. The hyphen goes in only between two non-empty pieces, so a run of
    // separators gives one hyphen and separators at either end give none. In "pop / rock" the
    // first blank flushes "pop", while the slash and the second blank find nothing to flush.
    auto flush = [&] {
        if (!piece.empty()) {
            if (!out.empty()) {
                out += '-';
            }
            out += piece;
            piece.clear();
        }
    };
    for (const char32_t c : base::CodePoints(lowered)) {
        if (is_separator(c)) {
            flush();
        } else {
            base::append_utf8(piece, c);
        }
    }
    // The last piece has no separator after it; without this call "jazz" would come back empty.
    flush();
    return out;
}

// Starts from a default `HumanizeOptions`, so an option that `StyleValues` lacks keeps its own
// default in every style. A member added to `StyleValues` has no effect until it is copied here.
HumanizeOptions record_of(const StyleValues& v) {
    HumanizeOptions o;
    o.default_level = v.default_level;
    o.hairpin_depth = v.hairpin_depth;
    o.rules = v.rules;
    o.legato_percent = v.legato_percent;
    o.staccato_percent = v.staccato_percent;
    o.accent_gain = v.accent_gain;
    o.strong_accent_gain = v.strong_accent_gain;
    o.final_ritard_ratio = v.final_ritard_ratio;
    o.final_ritard_exponent = v.final_ritard_exponent;
    o.final_ritard_quarters = v.final_ritard_quarters;
    o.final_ritard = v.final_ritard;
    o.swing_ratio = v.swing_ratio;
    o.swing = v.swing;
    o.swing_follows_tempo = v.swing_follows_tempo;
    o.inegales = v.inegales;
    o.timing_jitter_ms = v.timing_jitter_ms;
    o.downbeat_jitter_scale = v.downbeat_jitter_scale;
    o.phrase_tempo_depth = v.phrase_tempo_depth;
    o.phrase_dynamics_db = v.phrase_dynamics_db;
    o.phrase_sub_weight = v.phrase_sub_weight;
    o.phrase_peak = v.phrase_peak;
    o.phrase_tempo = v.phrase_tempo;
    o.velocity_jitter_range = v.velocity_jitter_range;
    o.pedal = v.pedal;
    return o;
}

}  // namespace

std::string_view label(PlaybackStyle style) {
    // The enum value is the index itself, with no range check, so the caller must pass one of the
    // nine enumerators.
    return kLabels[static_cast<std::size_t>(style)];
}

std::optional<PlaybackStyle> from_name(std::string_view name) {
    const std::string key = normalised_name(name);
    for (const NameEntry& entry : kNames) {
        if (entry.name == key) {
            return entry.style;
        }
    }
    return std::nullopt;
}

HumanizeOptions options(PlaybackStyle style) {
    // Builds a new record on each call, so a caller may adjust its copy without changing the
    // style; the index has the same precondition as in `label`.
    return record_of(kStyles[static_cast<std::size_t>(style)]);
}

}  // namespace quova_performer::style
