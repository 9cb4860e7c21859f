/*
 * Works out, without changing the session, how a bank template would land on the parts of the open
 * score. preview() gathers the parts that may join, pairs them with the template's slots, and
 * records lines, assignments, leftovers and the first reason that blocks the change. Names are
 * compared through a folded key, so case, accents and spacing do not decide a match.
 * change_set_at() then turns an unblocked result into one wiring change, built from the
 * assignments stored at preview time and tied to the revisions its caller passes in.
 */
#include "quova/app/banks/template_preview.h"

#include <algorithm>
#include <array>
#include <span>

#include "base/text_case.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "quova/app/racks/bank_numbering.h"
#include "quova/app/racks/part_map/part_map.h"
#include "quova/app/wiring/bank_labels.h"
#include "quova/app/wiring/group_preview.h"
#include "quova/app/wiring/planner.h"

namespace quova_app_banks {

namespace wiring = quova_app_wiring;
using quova_app_support::i18n::tr_fmt_in;
using quova_app_support::i18n::tr_in;
using RefusalKind = wiring::WiringRefusal::Kind;

namespace {

struct Fold {
    char to;
    std::u32string_view from;
};
// Holds lower-case letters only, so text must be lower-cased before the lookup. A letter missing
// here, such as ß or ł, stays as it is.
constexpr std::array<Fold, 14> kFolds{{
    {'a', U"àáâãäåāăą"},
    {'c', U"çćĉċč"},
    {'d', U"ďđ"},
    {'e', U"èéêëēĕėęě"},
    {'g', U"ĝğġģ"},
    {'i', U"ìíîïĩīĭįı"},
    {'n', U"ñńņň"},
    {'o', U"òóôõöøōŏő"},
    {'r', U"ŕř"},
    {'s', U"śŝşš"},
    {'t', U"ţť"},
    {'u', U"ùúûüũūŭůűų"},
    {'y', U"ýÿ"},
    {'z', U"źżž"},
}};

/// The words lower-cased and folded, joined by single spaces.
std::string name_key(std::string_view text) {
    std::string out;
    bool in_word = false;
    // Lower-casing comes first because the fold table has no capitals: É becomes é here and e in
    // fold_accent().
    const std::string lower = base::to_lowercase(text);
    for (const char32_t c : base::CodePoints(lower)) {
        if (base::is_white_space(c)) {
            in_word = false;
            continue;
        }
        // The space is written when a new word starts, not when white space is met, so blanks at
        // either end leave nothing: "  Violín   I " gives "violin i", and a blank text gives an
        // empty key.
        if (!in_word && !out.empty()) {
            out += ' ';
        }
        in_word = true;
        base::append_utf8(out, fold_accent(c));
    }
    return out;
}

std::string slot_display_name(const TemplateSlot& slot) {
    if (!slot.part_name.empty()) {
        return slot.part_name;
    }
    return slot.label.value_or("");
}

/// The parts the template may take, in part order: the chosen ones (else every part), each once, without the
/// parts a shared rack plays or that are frozen, which are listed as skipped with the reason.
std::vector<std::size_t> candidate_parts(Lang lang, const wiring::WiringState& state,
                                         const std::optional<std::vector<std::size_t>>& chosen,
                                         std::vector<std::pair<std::string, std::string>>& skipped) {
    std::vector<std::size_t> order;
    // A chosen list that is present but empty yields no candidates, while an absent one takes
    // every part.
    if (chosen) {
        order = *chosen;
    } else {
        for (std::size_t i = 0; i < state.parts.size(); ++i) {
            order.push_back(i);
        }
    }
    std::vector<std::size_t> candidates;
    for (const std::size_t part : order) {
        // The bounds test must stay ahead of the indexing below. An index past the end is dropped
        // without a skipped entry.
        if (part >= state.parts.size() || std::ranges::find(candidates, part) != candidates.end()) {
            continue;
        }
        const std::string& name = state.parts[part].name;
        const auto* rack = wiring::rack_playing(state, part);
        // A dedicated rack does not keep its part out: the part stays a candidate, and
        // list_matches() names the instrument it would lose. This test runs before the frozen one,
        // so a part that fails both gets the shared-rack reason.
        if (rack != nullptr && !rack->has_dedicated_shape()) {
            skipped.emplace_back(
                name, wiring::WiringRefusal{RefusalKind::RemoveFirst, name, wiring::rack_bank_label(lang, *rack), 0}
                          .message_in(lang));
        } else if (state.is_frozen(part)) {
            skipped.emplace_back(name, wiring::WiringRefusal{RefusalKind::PartFrozen, name, {}, 0}.message_in(lang));
        } else {
            candidates.push_back(part);
        }
    }
    // The order in which parts were chosen is dropped here, so ties in match_slots() go to the
    // lowest part index.
    std::ranges::sort(candidates);
    return candidates;
}

// Tests a single rule; match_slots() sets the order of the rules. same_name() refuses blank names,
// so a slot without a part name cannot pair with an unnamed part.
bool slot_matches(MatchBasis basis, const TemplateSlot& slot, const wiring::WiringPart& part) {
    switch (basis) {
        case MatchBasis::PartName:
            return same_name(slot.part_name, part.name);
        case MatchBasis::Instrument:
            return slot.instrument_name && part.instrument && same_name(*slot.instrument_name, *part.instrument);
        case MatchBasis::ScoreChannel:
            return part.score_channel == slot.channel;
    }
    return false;
}

/// Which candidate each slot takes and on what grounds, and which candidates were taken.
struct SlotMatches {
    std::vector<std::optional<std::pair<std::size_t, MatchBasis>>> assigned;  // a part index, by slot
    std::vector<bool> used;                                                   // by candidate
};

/// Slots take parts by name first, then by instrument, then by score channel; among the parts that match a slot
/// alike, the one the score already puts on the slot's channel wins, else the first.
SlotMatches match_slots(std::span<const TemplateSlot> slots, std::span<const std::size_t> candidates,
                        const wiring::WiringState& state) {
    SlotMatches matches{std::vector<std::optional<std::pair<std::size_t, MatchBasis>>>(slots.size()),
                        std::vector<bool>(candidates.size(), false)};
    // The rule is the outer loop, so a strong match on a late slot beats a weak one on an early
    // slot. With slot 0 unnamed on channel 1 and slot 1 named "Oboe", an Oboe part on score
    // channel 1 goes to slot 1 in the first pass, and slot 0 then finds it used.
    for (const MatchBasis basis : {MatchBasis::PartName, MatchBasis::Instrument, MatchBasis::ScoreChannel}) {
        for (std::size_t s = 0; s < slots.size(); ++s) {
            if (matches.assigned[s]) {
                continue;
            }
            std::optional<std::size_t> pick;
            for (std::size_t c = 0; c < candidates.size(); ++c) {
                const wiring::WiringPart& part = state.parts[candidates[c]];
                if (matches.used[c] || !slot_matches(basis, slots[s], part)) {
                    continue;
                }
                // For a slot "Violin" on channel 2 and two Violin parts on score channels 1 and 2,
                // the first part is only a provisional pick and the second replaces it and ends
                // the search.
                if (part.score_channel == slots[s].channel) {
                    pick = c;
                    break;
                }
                if (!pick) {
                    pick = c;
                }
            }
            if (pick) {
                // pick indexes candidates, while assigned stores the index into state.parts;
                // mixing the two would wire the wrong part whenever some part was left out.
                matches.used[*pick] = true;
                matches.assigned[s] = std::pair{candidates[*pick], basis};
            }
        }
    }
    return matches;
}

/// A line and an assignment for every matched slot, with the unmatched slots and parts beside them.
void list_matches(const wiring::WiringState& state, const wiring::Catalog& catalog, std::span<const TemplateSlot> slots,
                  std::span<const std::size_t> candidates, const SlotMatches& matches, TemplatePreview& out) {
    for (std::size_t s = 0; s < slots.size(); ++s) {
        const TemplateSlot& slot = slots[s];
        if (!matches.assigned[s]) {
            out.unmatched_slots.emplace_back(slot.channel, slot_display_name(slot));
            continue;
        }
        const auto [part, basis] = *matches.assigned[s];
        std::optional<std::string> replaces;
        // Parts on shared racks were removed by candidate_parts(), so a rack found here is a
        // dedicated one that the template would displace.
        if (const auto* rack = wiring::rack_playing(state, part); rack != nullptr && rack->has_dedicated_shape()) {
            replaces = quova_app_racks_part_map::rack_product_name(*rack, catalog);
        }
        out.lines.push_back(
            {slot_display_name(slot), state.parts[part].name, std::move(replaces), part, basis, slot.channel});
        // Pushed together with the line, so lines and assignments keep the same length and order.
        // The assignment carries the slot's raw label, which may be absent, not the display name.
        out.assignments.push_back({slot.label, slot.output_bus, part, slot.channel});
    }
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        if (!matches.used[c]) {
            out.unmatched_parts.push_back(state.parts[candidates[c]].name);
        }
    }
}

}  // namespace

char32_t fold_accent(char32_t c) {
    for (const Fold& fold : kFolds) {
        if (fold.from.find(c) != std::u32string_view::npos) {
            return static_cast<char32_t>(fold.to);
        }
    }
    return c;
}

bool same_name(std::string_view a, std::string_view b) {
    const std::string first = name_key(a);
    // Testing one side for emptiness is enough: two blank names fail here, and a single blank one
    // differs from the other key.
    return !first.empty() && first == name_key(b);
}

TemplatePreview preview(Lang lang, const wiring::WiringState& state, const wiring::Catalog& catalog,
                        const std::variant<NewBankPlugin, std::string>& resolved, const BankTemplate& bank_template,
                        const std::optional<std::vector<std::size_t>>& chosen) {
    TemplatePreview out;
    out.template_id = bank_template.id;
    out.plugin_name = bank_template.plugin.product;
    out.bank_name = bank_template.bank_name;
    out.shared_output = bank_template.shared_output;

    const auto number = quova_app_racks::lowest_free_bank_number({state.racks.begin(), state.racks.end()},
                                                                 {state.parked.begin(), state.parked.end()});
    // Without a free number the preview still needs a label, so a generic one stands in while the
    // check below blocks the change.
    out.bank_label =
        number ? wiring::bank_label(lang, *number, bank_template.bank_name) : std::string(tr_in(lang, "New bank"));
    if (const auto* refusal = std::get_if<std::string>(&resolved)) {
        out.blocked = *refusal;
    } else {
        out.resolved_plugin = std::get<NewBankPlugin>(resolved);
        out.plugin_name = out.resolved_plugin->product;
    }
    // Keeps the first reason only, so the order of the checks is their priority: the resolver's
    // refusal, no free number, running playback, and last no matching part.
    const auto block = [&](RefusalKind kind) {
        if (!out.blocked) {
            out.blocked = wiring::WiringRefusal{kind, {}, {}, 0}.message_in(lang);
        }
    };
    if (!number) {
        block(RefusalKind::NoBankNumbers);
    }
    if (state.playing) {
        block(RefusalKind::PlaybackRunning);
    }

    // Matching runs even when the preview is already blocked, so lines and leftovers are filled in
    // beside the reason.
    const std::vector<std::size_t> candidates = candidate_parts(lang, state, chosen, out.skipped_parts);
    const SlotMatches matches = match_slots(bank_template.slots, candidates, state);
    list_matches(state, catalog, bank_template.slots, candidates, matches, out);
    if (out.lines.empty() && !out.blocked) {
        out.blocked = std::string(tr_in(lang, "No part matches this template's channels."));
    }
    // A template without stored state skips this check. The refusal is kept apart from blocked,
    // and change_set_at() does not consult it.
    if (bank_template.state_bytes != 0) {
        std::vector<std::size_t> parts;
        parts.reserve(out.lines.size());
        for (const auto& line : out.lines) {
            parts.push_back(line.part);
        }
        if (auto refusal = wiring::template_state_refusal(lang, state, parts, bank_template.state_bytes)) {
            out.state_refusal = refusal->message_in(lang);
        }
    }
    return out;
}

std::optional<wiring::WiringChangeSet> TemplatePreview::change_set_at(
    std::uint64_t wiring_revision, std::uint64_t parts_revision,
    std::optional<quova_app_racks::SharedPluginState> state) const {
    if (blocked || lines.empty() || !resolved_plugin) {
        return std::nullopt;
    }
    // The preview is const and its fields are copied, so it can produce another change set later
    // with other revisions; only the state argument is moved.
    auto apply = std::make_shared<wiring::TemplateApply>();
    apply->template_id = template_id;
    apply->plugin = *resolved_plugin;
    apply->assignments = assignments;
    apply->bank_name = bank_name;
    apply->state = std::move(state);
    apply->shared_main_output = shared_output;
    return wiring::WiringChangeSet{{wiring::op::ApplyTemplate{std::move(apply)}}, wiring_revision, parts_revision};
}

std::vector<std::string> TemplatePreview::replaced_dedicated(Lang lang) const {
    std::vector<std::string> out;
    for (const auto& line : lines) {
        if (line.replaces_dedicated) {
            out.push_back(tr_fmt_in(lang, "{} · {}", {line.part_name, *line.replaces_dedicated}));
        }
    }
    return out;
}

}  // namespace quova_app_banks
