/*
 * Reads tempo instructions out of score text and turns them, with the other tempo marks, into a
 * factor that can be asked for at any position. `classify` judges one text, `TempoMarks::merged`
 * gathers the marks of several parts, and the `TempoCurve` constructor walks them in time order to
 * lay down ramps and holds. Merging must come first: the curve bisects the dash ends and the
 * fermatas but does not sort them itself.
 */
#include "quova/performer/tempo_words.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "base/checked.h"
#include "quova/performer/words.h"

namespace quova_performer::tempo_words {

namespace {

constexpr std::array<std::string_view, 5> kATempoPhrases{"a tempo", "tempo i", "tempo primo", "tempo 1", "in tempo"};
constexpr std::array<std::string_view, 3> kSlowerAtOncePhrases{"meno mosso", "piu lento", "più lento"};
constexpr std::array<std::string_view, 2> kFasterAtOncePhrases{"piu mosso", "più mosso"};
constexpr std::array<std::string_view, 6> kDyingAwayPrefixes{"allarg", "slent", "moren", "calando", "smorz", "perdend"};
// "string" alone is the abbreviation of stringendo; a longer word must begin "stringe", so that a cue such as
// "Strings" is no accelerando.
constexpr std::array<std::string_view, 4> kHurryingPrefixes{"accel", "stringe", "affrett", "incalz"};

// Depths are the fraction by which the tempo changes at strength 1, and the strength multiplies
// the depth, not the tempo. A molto rit. thus reaches 1 - 0.22 × 1.6 = 0.648, and a poco accel. 1
// + 0.15 × 0.5 = 1.075.
constexpr double kRitenutoDepth = 0.15;
constexpr double kMenoMossoDepth = 0.12;
constexpr double kRitardandoDepth = 0.22;
constexpr double kAccelerandoDepth = 0.15;
constexpr double kPocoStrength = 0.5;
constexpr double kMoltoStrength = 1.6;
constexpr double kGradualMeasures = 2.0;
constexpr double kPocoAPocoMeasures = 4.0;

/// Within one quarter note before a fermata the tempo eases to this fraction of the curve's factor.
constexpr double kFermataSlowing = 0.85;

template <std::size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& phrases) {
    return std::ranges::any_of(phrases, [&](std::string_view p) { return text.find(p) != std::string_view::npos; });
}

template <std::size_t N>
bool begins_any(const std::vector<std::string>& words, const std::array<std::string_view, N>& prefixes) {
    return std::ranges::any_of(prefixes, [&](std::string_view p) { return any_word_begins(words, p); });
}

// One space between words lets the phrases of several words be found by a plain text search.
std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& w : words) {
        if (!text.empty()) {
            text += ' ';
        }
        text += w;
    }
    return text;
}

bool same_word(const TempoWord& a, const TempoWord& b) {
    return a == b;
}

bool less_by_position(double a, double b) {
    return base::FloatTotalLess{}(a, b);
}

void sort_and_thin(std::vector<double>& positions) {
    std::ranges::stable_sort(positions, base::FloatTotalLess{});
    std::vector<double> kept;
    kept.reserve(positions.size());
    for (double p : positions) {
        // Each position is compared with the last one kept, not with its direct neighbour, so a
        // chain of close positions does not collapse into one. The negated test also keeps a
        // position whose difference is NaN.
        if (kept.empty() || !(std::abs(p - kept.back()) < kSamePosition)) {
            kept.push_back(p);
        }
    }
    positions = std::move(kept);
}

}  // namespace

std::optional<TempoWord> classify(std::string_view raw) {
    const std::vector<std::string> words = lowercase_words(raw);
    const std::string text = joined(words);
    const bool poco_a_poco = text.find("poco a poco") != std::string::npos;
    double strength = 1.0;
    // In "poco a poco" the word stretches the change to four measures and must not halve it as
    // well. Where a plain "poco" stands beside "molto", "poco" wins.
    if (any_word_is(words, "poco") && !poco_a_poco) {
        strength = kPocoStrength;
    } else if (any_word_is(words, "molto") || any_word_is(words, "assai")) {
        strength = kMoltoStrength;
    }
    const double span = poco_a_poco ? kPocoAPocoMeasures : kGradualMeasures;

    // The tests run in order and the first match decides, so a text with both "rit." and "a tempo"
    // counts as a return to the written tempo.
    if (contains_any(text, kATempoPhrases)) {
        return ATempo{};
    }
    if (any_word_begins(words, "riten")) {
        return Sudden{1.0 - kRitenutoDepth * strength};
    }
    if (contains_any(text, kSlowerAtOncePhrases)) {
        return Sudden{1.0 - kMenoMossoDepth * strength};
    }
    if (contains_any(text, kFasterAtOncePhrases) || any_word_is(words, "animato")) {
        return Sudden{1.0 + kMenoMossoDepth * strength};
    }
    // "rit" has to be a whole word; as a prefix it would also take "ritmico" for a slowing.
    if (any_word_is(words, "rit") || any_word_begins(words, "ritar") || any_word_begins(words, "rall")) {
        return Gradual{1.0 - kRitardandoDepth * strength, span};
    }
    if (begins_any(words, kDyingAwayPrefixes)) {
        return Gradual{1.0 - kRitardandoDepth * strength, span};
    }
    if (any_word_is(words, "string") || begins_any(words, kHurryingPrefixes)) {
        return Gradual{1.0 + kAccelerandoDepth * strength, span};
    }
    return std::nullopt;
}

TempoMarks TempoMarks::merged(std::span<const TempoMarks> parts) {
    TempoMarks all;
    for (const TempoMarks& part : parts) {
        all.words.insert(all.words.end(), part.words.begin(), part.words.end());
        all.dash_ends.insert(all.dash_ends.end(), part.dash_ends.begin(), part.dash_ends.end());
        all.tempo_changes.insert(all.tempo_changes.end(), part.tempo_changes.begin(), part.tempo_changes.end());
        all.fermatas.insert(all.fermatas.end(), part.fermatas.begin(), part.fermatas.end());
    }
    // The sort is stable, so words at equal positions keep the order of the parts.
    std::ranges::stable_sort(all.words, less_by_position, &std::pair<double, TempoWord>::first);
    std::vector<std::pair<double, TempoWord>> kept;
    kept.reserve(all.words.size());
    for (auto& entry : all.words) {
        // Changes multiply in the curve, so a meno mosso written in two parts would otherwise give
        // 0.88 × 0.88 = 0.7744 instead of 0.88. Only the last kept entry is compared; different
        // words at one position all stay.
        if (!kept.empty() && std::abs(entry.first - kept.back().first) < kSamePosition &&
            same_word(entry.second, kept.back().second)) {
            continue;
        }
        kept.push_back(std::move(entry));
    }
    all.words = std::move(kept);
    sort_and_thin(all.dash_ends);
    sort_and_thin(all.tempo_changes);
    sort_and_thin(all.fermatas);
    return all;
}

TempoCurve::TempoCurve(const TempoMarks& marks, double measure_quarters) {
    std::vector<std::pair<double, TempoWord>> list = marks.words;
    // A tempo change acts as a return to factor 1, ending any earlier scaling. It is appended
    // after the words, so at an equal position the stable sort puts it last and it overrides the
    // word.
    for (double p : marks.tempo_changes) {
        list.emplace_back(p, ATempo{});
    }
    std::ranges::stable_sort(list, less_by_position, &std::pair<double, TempoWord>::first);

    // Keeps a zero, negative or NaN measure from giving a ramp without a usable length.
    const double measure = std::fmax(measure_quarters, kSamePosition);
    double factor = 1.0;
    std::vector<Segment> ramps;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const double p = list[i].first;
        const double next = i + 1 < list.size() ? list[i + 1].first : kInfinity;
        if (const auto* sudden = std::get_if<Sudden>(&list[i].second)) {
            factor *= sudden->scale;
            ramps.push_back({p, next, factor, factor});
        } else if (std::holds_alternative<ATempo>(list[i].second)) {
            factor = 1.0;
            ramps.push_back({p, next, 1.0, 1.0});
        } else {
            const auto& gradual = std::get<Gradual>(list[i].second);
            // The ramp ends at the earliest of the next mark, its own span and the first dash end
            // clearly after the word. With four-quarter measures, a rit. at 8 falls from 1 to 0.78
            // by 16, or by 12 if its dashes end there.
            const double target = factor * gradual.scale;
            double end = std::fmin(next, p + measure * gradual.span_measures);
            // The merged dash ends are sorted, so the first one after the word is found by bisection.
            auto dash = std::ranges::upper_bound(marks.dash_ends, p + kSamePosition);
            if (dash != marks.dash_ends.end()) {
                end = std::fmin(end, *dash);
            }
            ramps.push_back({p, end, factor, target});
            // Holds the reached tempo until the next mark, or without end after the last one.
            if (end < next) {
                ramps.push_back({end, next, target, target});
            }
            // A ramp cut short by the next mark is steeper but still arrives at its target, so the
            // next change starts from there.
            factor = target;
        }
    }
    for (const Segment& ramp : ramps) {
        // Empty segments and those at the written tempo are dropped; a gap between ramps therefore
        // means factor 1, and `is_flat` can simply test for emptiness.
        if (ramp.end > ramp.start && !(ramp.from_value == 1.0 && ramp.to_value == 1.0)) {
            ramps_.push_back(ramp);
        }
    }
    fermatas_ = marks.fermatas;
}

double TempoCurve::scale_at(double t) const {
    double factor = 1.0;
    // Finds the first ramp that ends after `t`. Where one segment ends and another starts, the
    // later one applies, so a sudden change takes effect exactly at its position.
    auto ramp = std::ranges::partition_point(ramps_, [t](const Segment& r) { return !(r.end > t); });
    if (ramp != ramps_.end() && ramp->start <= t) {
        if (std::isfinite(ramp->end)) {
            const double x = std::clamp((t - ramp->start) / (ramp->end - ramp->start), 0.0, 1.0);
            factor = ramp->from_value + x * (ramp->to_value - ramp->from_value);
        } else {
            factor = ramp->from_value;
        }
    }
    // Only a fermata strictly after `t` counts, so the slowing is over at the fermata itself. For
    // one at 8, position 7.5 gives 1 - 0.5 × 0.15 = 0.925, and the factor nears 0.85 just before
    // 8.
    auto fermata = std::ranges::upper_bound(fermatas_, t);
    if (fermata != fermatas_.end()) {
        const double distance = *fermata - t;
        if (distance < 1.0) {
            factor *= 1.0 + (1.0 - distance) * (kFermataSlowing - 1.0);
        }
    }
    return factor;
}

// The points come ramps first, then fermatas, neither sorted together nor thinned: touching ramps
// repeat their shared position, and a fermata within the first quarter gives a negative one.
std::vector<double> TempoCurve::breakpoints() const {
    std::vector<double> points;
    auto keep = [&](double p) {
        if (std::isfinite(p)) {
            points.push_back(p);
        }
    };
    for (const Segment& ramp : ramps_) {
        keep(ramp.start);
        keep(ramp.end);
    }
    for (double f : fermatas_) {
        keep(f - 1.0);
        keep(f);
    }
    return points;
}

}  // namespace quova_performer::tempo_words
