/*
 * Turns a score's direction marks into per-note context in stages that share and modify the
 * Document. sorted_directions must come first: it yields position order and gives wedge stops the
 * kind by which the keyword lists find them. apply_directions_to_notes then filters by keyword,
 * separates governing from relative marks, writes each relative mark's end into its Direction, and
 * looks up or sweeps the marks at each note's start. tempo_change_positions reads that result.
 * Marks travel as indices, since splitting "fp" can grow document.directions and invalidate
 * references.
 */
#include "quova/virtuoso/score/directions.h"

#include <algorithm>
#include <compare>
#include <limits>
#include <map>
#include <queue>
#include <set>
#include <tuple>

#include "base/text_case.h"
#include "base/utf8.h"
#include "quova/virtuoso/score/positions.h"

namespace quova_virtuoso::score::directions {

namespace {

using musicxml::Direction;
using musicxml::Document;
using Indices = std::vector<std::size_t>;

// Infinity lets p < end hold for every finite note position, so a mark without a stop needs no
// special case in the sweep.
constexpr double unending = std::numeric_limits<double>::infinity();

bool has_kind(const Direction& direction, std::string_view kind) {
    return direction.kind && *direction.kind == kind;
}

bool has_content(const Direction& direction, std::string_view content) {
    return direction.content && *direction.content == content;
}

bool is_wedge(const Direction& direction) {
    return !std::holds_alternative<musicxml::NotAWedge>(direction.wedge_number);
}

bool is_hairpin_kind(const Direction& direction) {
    return has_kind(direction, "crescendo") || has_kind(direction, "diminuendo");
}

bool is_spanner_kind(const Direction& direction) {
    return has_kind(direction, "pedal") || is_hairpin_kind(direction);
}

// std::strong_order keeps the comparison consistent even with a NaN among the positions, which
// plain < would not. Stability keeps marks at one position in the order they were collected.
void sort_by_position(const Document& document, Indices& indices) {
    std::ranges::stable_sort(indices, [&](std::size_t a, std::size_t b) {
        return std::strong_order(document.directions[a].position, document.directions[b].position) < 0;
    });
}

std::vector<double> positions_of(const Document& document, std::span<const std::size_t> indices) {
    std::vector<double> positions;
    positions.reserve(indices.size());
    for (const std::size_t index : indices) {
        positions.push_back(document.directions[index].position);
    }
    return positions;
}

/// Index of the next absolute mark after the one in force at `position`, when there is one.
std::optional<std::size_t> next_absolute(std::span<const double> absolute_positions, double position) {
    if (absolute_positions.empty()) {
        return std::nullopt;
    }
    const std::size_t next = positions::binary_index(absolute_positions, position) + 1;
    if (next >= absolute_positions.size()) {
        return std::nullopt;
    }
    return next;
}

/// The indices taken out of the relative lists, in any order, for quick membership.
std::set<std::size_t> as_set(std::span<const std::size_t> indices) {
    return {indices.begin(), indices.end()};
}

void remove_all_of(Indices& list, const std::set<std::size_t>& removed) {
    std::erase_if(list, [&](std::size_t index) { return removed.contains(index); });
}

// ---- dynamics ----

struct DynamicMarks {
    Indices plain;     // absolute dynamics in force from their position on
    Indices relative;  // relative dynamics acting over a span (words, wedge and pedal starts)
};

/// "fp", "ffp" and "sfp" are a loud attack followed by a soft "p" a tenth of a division later.
void split_loud_soft(Document& document, std::size_t index, Indices& absolute) {
    struct LoudSoft {
        std::string_view mark;
        std::string_view loud;
    };
    static constexpr LoudSoft loud_soft[] = {{"fp", "f"}, {"ffp", "ff"}, {"sfp", "sf"}};
    for (const auto& [mark, loud] : loud_soft) {
        if (!has_content(document.directions[index], mark)) {
            continue;
        }
        // The original entry becomes the loud half in place, so indices to it stay valid. The soft
        // half is copied into a local first because push_back may reallocate document.directions.
        document.directions[index].content = std::string(loud);
        Direction soft = document.directions[index];
        soft.content.emplace(1, 'p');
        // For a mark at 10 the soft half stands at 10.1: after a note starting at 10 and before
        // one at 11, since note starts are whole divisions.
        soft.position += 0.1;
        document.directions.push_back(std::move(soft));
        absolute.push_back(document.directions.size() - 1);
        return;
    }
}

// Runs after split_loud_soft, so an "sfp" arrives as "sf" and counts as an accent, while its "p"
// half stays absolute.
bool is_accent_dynamic(const Direction& direction) {
    static constexpr std::string_view accents[] = {"sf", "fz", "rf", "sfz", "rfz", "sffz"};
    return direction.content && std::ranges::find(accents, *direction.content) != std::end(accents);
}

/// A pedal or wedge stop ends the nearest earlier start of its kind on its staff.
void merge_start_end(Document& document, std::span<const std::size_t> relative) {
    // Relies on position order: a new start replaces the stored one of its kind and staff, so a
    // stop finds the nearest. A stop with no earlier start is ignored. An absent staff is a key of
    // its own and pairs only with another absent staff.
    std::map<std::pair<std::string, std::optional<std::string>>, std::size_t> open_starts;
    for (const std::size_t index : relative) {
        const Direction& direction = document.directions[index];
        if (!is_spanner_kind(direction)) {
            continue;
        }
        const auto key = std::pair{*direction.kind, direction.staff};
        if (has_content(direction, "start")) {
            open_starts[key] = index;
        } else if (has_content(direction, "stop")) {
            if (const auto start = open_starts.find(key); start != open_starts.end()) {
                document.directions[start->second].end = direction.position;
            }
        }
    }
}

DynamicMarks dynamics(Document& document, std::span<const std::size_t> sorted) {
    const Indices absolute = extract_by_keywords(document, sorted, absolute_dynamic_keywords());
    Indices relative = extract_by_keywords(document, sorted, relative_dynamic_keywords());

    Indices absolute_kept;
    for (const std::size_t index : absolute) {
        if (!document.directions[index].content) {
            absolute_kept.push_back(index);
            continue;
        }
        split_loud_soft(document, index, absolute_kept);
        // An accent must not become the governing level, so it leaves the absolute list. The
        // filter further down keeps only words and spanners, so an "sf" of kind "dynamic" ends up
        // in neither result list.
        if (is_accent_dynamic(document.directions[index])) {
            relative.push_back(index);
        } else {
            absolute_kept.push_back(index);
        }
    }
    auto [plain, comparative] = split_relative_words(document.directions, absolute_kept);
    relative.insert(relative.end(), comparative.begin(), comparative.end());
    // Text matching both keyword lists stays absolute only: "f con fuoco" hits "f" and "con fuoco"
    // and leaves the relative list here.
    remove_all_of(relative, as_set(plain));
    sort_by_position(document, relative);
    merge_start_end(document, relative);

    // Stops have served merge_start_end and are dropped; the rest stay in position order, which
    // marks_acting requires.
    Indices acting;
    for (const std::size_t index : relative) {
        const Direction& direction = document.directions[index];
        if (has_kind(direction, "words") || (is_spanner_kind(direction) && !has_content(direction, "stop"))) {
            acting.push_back(index);
        }
    }

    // A relative dynamic lasts to its stop or to the next relative dynamic, and never past the next absolute one;
    // the last one without a stop lasts to the end.
    const std::vector<double> absolute_positions = positions_of(document, plain);
    // With absolutes at 0 and 12, a "cresc" at 4 without a stop, followed by a relative mark at
    // 16, first gets the end 16 and is then cut to 12; a hairpin stopped at 10 keeps 10.
    for (std::size_t j = 0; j < acting.size(); ++j) {
        Direction& direction = document.directions[acting[j]];
        if (!direction.end) {
            // The continue skips the cut below, so this one mark can outlast later absolute
            // dynamics; tempos has no such exception.
            if (j + 1 == acting.size()) {
                direction.end = unending;
                continue;
            }
            direction.end = document.directions[acting[j + 1]].position;
        }
        if (const auto next = next_absolute(absolute_positions, direction.position)) {
            if (absolute_positions[*next] < *direction.end) {
                direction.end = absolute_positions[*next];
            }
        }
    }
    return {std::move(plain), std::move(acting)};
}

// ---- tempo words ----

struct TempoMarks {
    Indices plain;     // absolute tempo words
    Indices relative;  // relative tempo words, in position order
};

/// "Tempo I" and its kin take the words of the first absolute tempo word.
void restore_tempo_primo(Document& document, std::span<const std::size_t> plain) {
    if (plain.empty()) {
        return;
    }
    // The front of plain is the opening tempo, possibly a lasting word that tempos put there. With
    // "Allegro" first, a later "Tempo I" gets the content "Allegro". The text is lowercased anew
    // for each keyword because the content may just have been replaced.
    for (const std::size_t index : plain) {
        for (const std::string_view keyword : tempo_primo_keywords()) {
            const std::string lower = base::to_lowercase(document.directions[index].content.value_or(""));
            if (lower.find(keyword) != std::string::npos) {
                document.directions[index].content = document.directions[plain.front()].content;
            }
        }
    }
}

TempoMarks tempos(Document& document, std::span<const std::size_t> sorted) {
    Indices absolute = extract_by_keywords(document, sorted, absolute_tempo_keywords());
    Indices relative = extract_by_keywords(document, sorted, relative_tempo_keywords());
    Indices lasting = extract_by_keywords(document, sorted, lasting_tempo_keywords());

    // A lasting word at the very start sets the opening tempo when no absolute word does.
    if (!lasting.empty() && document.directions[lasting.front()].position == 0.0 &&
        (absolute.empty() || document.directions[absolute.front()].position != 0.0)) {
        // Goes to the front to keep position order: an "animato" at 0 then governs until an
        // "allegro" at 8.
        absolute.insert(absolute.begin(), lasting.front());
    }
    const auto absolute_set = as_set(absolute);
    // Removal comes before the comparatives are added, so none enters twice: "allegro più mosso"
    // matches all three lists, leaves relative and lasting here and returns to each once.
    remove_all_of(relative, absolute_set);
    remove_all_of(lasting, absolute_set);
    auto [plain, comparative] = split_relative_words(document.directions, absolute);
    relative.insert(relative.end(), comparative.begin(), comparative.end());
    lasting.insert(lasting.end(), comparative.begin(), comparative.end());
    sort_by_position(document, relative);

    const std::vector<double> absolute_positions = positions_of(document, plain);
    restore_tempo_primo(document, plain);

    // The next relative word that also lasts, for each place in the relative list.
    const auto lasting_set = as_set(lasting);
    std::vector<std::optional<std::size_t>> next_lasting(relative.size());
    // Runs backwards so each place can reuse the answer of the next. For "più mosso", "rit" and
    // "stretto" in turn, the first two get "stretto" and the last none. An empty list fails the
    // test at once, so the wrapped j is never used.
    for (std::size_t j = relative.size(); j-- > 1;) {
        next_lasting[j - 1] = lasting_set.contains(relative[j]) ? std::optional(relative[j]) : next_lasting[j];
    }

    // A passing word lasts to the next relative word; a lasting word to the next lasting one; neither past the
    // next absolute tempo word.
    for (std::size_t j = 0; j < relative.size(); ++j) {
        Direction& direction = document.directions[relative[j]];
        if (!lasting_set.contains(relative[j])) {
            if (j + 1 < relative.size()) {
                direction.end = document.directions[relative[j + 1]].position;
            }
        } else if (next_lasting[j]) {
            direction.end = document.directions[*next_lasting[j]].position;
        }
        // With absolute words at 0 and 20, a "rit" at 16 whose next relative word is at 24 ends at
        // 20. A last word with no end yet is cut the same way, or else becomes unending.
        if (const auto next = next_absolute(absolute_positions, direction.position)) {
            if (!direction.end || *direction.end > absolute_positions[*next]) {
                direction.end = absolute_positions[*next];
            }
        }
        if (!direction.end) {
            direction.end = unending;
        }
    }
    return {std::move(plain), std::move(relative)};
}

// ---- per note ----

/// For each note position, the marks (in list order) with position ≤ p < end. The marks are in position order;
/// the notes are swept in position order, so each mark enters and leaves the active set once.
std::vector<Indices> marks_acting(const Document& document, std::span<const std::size_t> marks,
                                  std::span<const double> note_positions) {
    std::vector<std::size_t> order(note_positions.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) {
        return std::strong_order(note_positions[a], note_positions[b]) < 0;
    });
    using Ending = std::pair<double, std::size_t>;  // (end, place in marks)
    // std::greater puts the earliest end on top, so expired marks are found without scanning the
    // active ones.
    std::priority_queue<Ending, std::vector<Ending>, std::greater<>> by_end;
    std::set<std::size_t> active;
    std::size_t entered = 0;
    std::vector<Indices> acting(note_positions.size());
    for (const std::size_t note : order) {
        const double p = note_positions[note];
        while (entered < marks.size() && document.directions[marks[entered]].position <= p) {
            by_end.emplace(document.directions[marks[entered]].end.value_or(unending), entered);
            active.insert(entered);
            ++entered;
        }
        // Marks enter before expired ones leave, so one whose end is not after its start goes out
        // again at once and reaches no note. A mark from 4 to 8 covers a note at 6 but not one at
        // 8.
        while (!by_end.empty() && !(p < by_end.top().first)) {
            active.erase(by_end.top().second);
            by_end.pop();
        }
        for (const std::size_t place : active) {
            acting[note].push_back(marks[place]);
        }
    }
    return acting;
}

/// Where one staff's hairpins cross the other's, each staff keeps only those placed towards it.
void divide_cresc_staff(const Document& document, std::int64_t staff, Indices& relative_dynamics) {
    if (relative_dynamics.size() <= 1) {
        return;
    }
    const auto of_kind = [&](std::string_view kind) {
        return std::ranges::any_of(relative_dynamics,
                                   [&](std::size_t index) { return has_kind(document.directions[index], kind); });
    };
    // Only a note under both kinds at once is affected; a lone crescendo acts on both staves
    // whatever its placement.
    if (!of_kind("crescendo") || !of_kind("diminuendo")) {
        return;
    }
    // Staff 1 keeps hairpins placed above and staff 2 those below. Words, hairpins without a
    // placement and notes on other staves are left alone.
    std::erase_if(relative_dynamics, [&](std::size_t index) {
        const Direction& direction = document.directions[index];
        if (!is_hairpin_kind(direction) || !direction.placement) {
            return false;
        }
        return (*direction.placement == "above" && staff == 2) || (*direction.placement == "below" && staff == 1);
    });
}

}  // namespace

std::vector<std::size_t> sorted_directions(Document& document) {
    Indices sorted;
    for (const auto& part : document.parts) {
        for (const auto& measure : part.measures) {
            sorted.insert(sorted.end(), measure.directions.begin(), measure.directions.end());
        }
    }
    sort_by_position(document, sorted);

    // A wedge stop takes the kind of the nearest earlier wedge of its number that is a crescendo or diminuendo.
    std::map<musicxml::WedgeNumber, std::string> hairpin_kind_by_number;
    for (const std::size_t index : sorted) {
        Direction& direction = document.directions[index];
        if (!is_wedge(direction)) {
            continue;
        }
        // A stop arrives as "none", which is in no keyword list. Without the start's kind,
        // extract_by_keywords would drop it and merge_start_end could not set the start's end. A
        // "none" with no earlier hairpin of its number stays as it is.
        if (has_kind(direction, "none")) {
            if (const auto found = hairpin_kind_by_number.find(direction.wedge_number);
                found != hairpin_kind_by_number.end()) {
                direction.kind = found->second;
            }
        }
        if (is_hairpin_kind(direction)) {
            hairpin_kind_by_number[direction.wedge_number] = *direction.kind;
        }
    }
    return sorted;
}

std::vector<std::size_t> extract_by_keywords(const Document& document, std::span<const std::size_t> indices,
                                             std::span<const std::string_view> keywords) {
    const auto is_keyword = [&](std::string_view word) { return std::ranges::find(keywords, word) != keywords.end(); };
    const auto matches = [&](const Direction& direction) {
        if (!direction.kind) {
            return false;
        }
        // Marks other than words match by kind alone: "dynamic" is an absolute dynamic keyword,
        // "crescendo" and "diminuendo" relative ones.
        if (is_keyword(*direction.kind)) {
            return true;
        }
        if (*direction.kind != "words") {
            return false;
        }
        const std::string words = word_regularization(direction.content).value_or("");
        if (is_keyword(words)) {
            return true;
        }
        // Tests each piece between spaces as a whole, so a short keyword such as "p" is found in
        // "sempre p".
        std::size_t from = 0;
        while (true) {
            const std::size_t space = words.find(' ', from);
            const std::string_view piece =
                std::string_view(words).substr(from, space == std::string::npos ? std::string::npos : space - from);
            if (is_keyword(piece)) {
                return true;
            }
            if (space == std::string::npos) {
                break;
            }
            from = space + 1;
        }
        // Lets "poco più mosso" match "più mosso", which no single piece equals. Keywords of one
        // or two code points are left out, or "mp" would match "tempo" and "pp" would match
        // "appassionato".
        return std::ranges::any_of(keywords, [&](std::string_view keyword) {
            return base::code_point_count(keyword) > 2 && words.find(keyword) != std::string::npos;
        });
    };
    Indices kept;
    for (const std::size_t index : indices) {
        if (matches(document.directions[index])) {
            kept.push_back(index);
        }
    }
    return kept;
}

std::pair<std::vector<std::size_t>, std::vector<std::size_t>> split_relative_words(
    std::span<const Direction> directions, std::span<const std::size_t> indices) {
    static constexpr std::string_view markers[] = {"più", "meno", "plus", "moins", "mehr", "bewegter", "langsamer"};
    Indices plain;
    Indices relative;
    for (const std::size_t index : indices) {
        const std::string words = word_regularization(directions[index].content).value_or("");
        // A comparative can contain an absolute keyword, as "bewegter" contains "bewegt", and so
        // be extracted as absolute. The marker moves it to the relative list, since it asks for a
        // change from the tempo or level in force.
        const bool comparative = std::ranges::any_of(
            markers, [&](std::string_view marker) { return words.find(marker) != std::string::npos; });
        (comparative ? relative : plain).push_back(index);
    }
    return {std::move(plain), std::move(relative)};
}

std::string flatten_words(const Document& document, const std::optional<std::string>& base,
                          std::span<const std::size_t> indices) {
    std::string words = base.value_or("");
    for (const std::size_t index : indices) {
        const Direction& direction = document.directions[index];
        // The space is added even with no base, so a lone "rit" gives " rit".
        words += ' ';
        if (has_kind(direction, "words")) {
            words += direction.content.value_or("");
        } else if (direction.kind) {
            words += *direction.kind;
        }
    }
    return words;
}

std::vector<NoteDirections> apply_directions_to_notes(Document& document, std::span<const std::size_t> notes,
                                                      std::span<const std::size_t> sorted,
                                                      std::span<const musicxml::TimeSignature> time_signatures) {
    // dynamics and tempos both write Direction::end, and "smorzando" is in both relative lists.
    // tempos runs second, so both sweeps below read the end it leaves. dynamics can also grow
    // document.directions, so hold no reference into it across these calls.
    const DynamicMarks dynamic_marks = dynamics(document, sorted);
    const TempoMarks tempo_marks = tempos(document, sorted);

    const std::vector<double> dynamic_positions = positions_of(document, dynamic_marks.plain);
    const std::vector<double> tempo_positions = positions_of(document, tempo_marks.plain);
    std::vector<double> signature_positions;
    for (const auto& signature : time_signatures) {
        signature_positions.push_back(static_cast<double>(signature.position));
    }
    std::vector<double> note_positions;
    note_positions.reserve(notes.size());
    for (const std::size_t note : notes) {
        note_positions.push_back(static_cast<double>(document.notes[note].start));
    }

    const auto relative_dynamics = marks_acting(document, dynamic_marks.relative, note_positions);
    const auto relative_tempos = marks_acting(document, tempo_marks.relative, note_positions);

    std::vector<NoteDirections> result(notes.size());
    for (std::size_t n = 0; n < notes.size(); ++n) {
        const double p = note_positions[n];
        NoteDirections& at = result[n];
        if (!dynamic_marks.plain.empty()) {
            const Direction& dynamic =
                document.directions[dynamic_marks.plain[positions::binary_index(dynamic_positions, p)]];
            at.dynamic_word = dynamic.content;
            at.dynamic_position = dynamic.position;
        }
        if (!tempo_marks.plain.empty()) {
            const Direction& tempo =
                document.directions[tempo_marks.plain[positions::binary_index(tempo_positions, p)]];
            at.tempo_word = tempo.content;
            at.change_position = tempo.position;
        }
        if (!time_signatures.empty()) {
            const auto& signature = time_signatures[positions::binary_index(signature_positions, p)];
            at.numerator = signature.numerator;
            at.denominator = signature.denominator;
        }
        at.relative_dynamics = relative_dynamics[n];
        // Takes the latest start among the acting relative dynamics: a tempo word at 0 and a
        // crescendo at 12 give 12. It runs before divide_cresc_staff, so a hairpin dropped there
        // still counts.
        for (const std::size_t index : at.relative_dynamics) {
            at.change_position = std::max(at.change_position, document.directions[index].position);
        }
        divide_cresc_staff(document, document.notes[notes[n]].staff, at.relative_dynamics);
        at.relative_tempos = relative_tempos[n];
    }
    return result;
}

std::vector<double> tempo_change_positions(const Document& document, std::span<const std::size_t> notes,
                                           std::span<const NoteDirections> directions) {
    const std::size_t count = std::min(notes.size(), directions.size());
    std::vector<double> changes;
    std::optional<std::size_t> last_appended;
    for (std::size_t n = 0; n < count; ++n) {
        // Compares words by content and relative marks by index: repeating the same tempo word is
        // no change, but a "rit" starting or ending is. Notes at 0, 4 and 8 under allegro, allegro
        // and andante give 0, 8 and 8.1.
        const bool changed = !last_appended || directions[n].tempo_word != directions[*last_appended].tempo_word ||
                             directions[n].relative_tempos != directions[*last_appended].relative_tempos;
        if (!changed) {
            continue;
        }
        changes.push_back(static_cast<double>(document.notes[notes[n]].start));
        last_appended = n;
    }
    // Puts the closing value after the last onset, so the last stretch has a length above zero
    // even when the change falls on the last note; no notes give an empty list.
    if (count > 0) {
        changes.push_back(static_cast<double>(document.notes[notes[count - 1]].start) + 0.1);
    }
    return changes;
}

}  // namespace quova_virtuoso::score::directions
