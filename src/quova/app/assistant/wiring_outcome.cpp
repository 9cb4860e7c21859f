/*
 * Turns wiring changes into text, both the lines of a proposal before it is applied and the report
 * of what happened afterwards. Two part maps, before and after, are compared by voice key into a
 * capped list of effects, each holding labels copied from the routes, so the text can be produced
 * later in any language. An outcome wraps such a list or a reason, and is worded twice: in English
 * as a note to the model, and in a chosen language for the musician.
 */
#include "quova/app/assistant/wiring_outcome.h"

#include <algorithm>

#include "base/unicode.h"

namespace quova_app_assistant {

namespace {

namespace i18n = quova_app_support::i18n;
namespace map = quova_app_racks_part_map;

// Joins several lambdas into one visitor, so std::visit picks the one matching the held
// alternative. An alternative that no lambda accepts is a compile error, which shows where a new
// kind still needs its wording.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};

std::string number_text(std::uint64_t n) {
    return std::to_string(n);
}

std::string join(const std::vector<std::string>& texts, std::string_view separator) {
    std::string out;
    for (const auto& text : texts) {
        // The test is on the text so far, not on the position, so empty leading entries add no
        // separator: "", "a", "b" with "; " gives "a; b".
        if (!out.empty()) {
            out += separator;
        }
        out += text;
    }
    return out;
}

std::vector<std::string> effect_texts(const std::vector<WiringEffect>& effects, Lang lang) {
    std::vector<std::string> texts;
    texts.reserve(effects.size());
    for (const auto& e : effects) {
        texts.push_back(e.text_in(lang));
    }
    return texts;
}

/// Whether two route labels tell the musician of a different sound; a channel known on one side only is none.
bool differ(const RouteLabel& a, const RouteLabel& b) {
    // Any difference in the sound counts, even on the same channel. With equal sounds, channels 3
    // and 5 differ, but 3 and no channel do not.
    if (a.sound != b.sound) {
        return true;
    }
    return a.channel && b.channel && *a.channel != *b.channel;
}

// Parts without a voice key never match. The result points into m.parts, so it is valid only while
// that map lives unchanged; null means the key is not there.
const map::PartRoute* route_with_key(const map::PartMap& m, const std::string& key) {
    const auto at = std::find_if(m.parts.begin(), m.parts.end(),
                                 [&](const map::PartRoute& r) { return r.voice_key && *r.voice_key == key; });
    return at == m.parts.end() ? nullptr : &*at;
}

// Tells what became of the sound of a part that is gone from the score: route comes from the map
// before, and its bank is looked up in the map after. The route must have a voice key, since it is
// dereferenced for the unplaced check; wiring_effects calls this only for routes that have one.
effect::RemovedFate fate_of(const map::PartRoute& route, const map::PartMap& after) {
    const auto* bank = std::get_if<map::sound::Bank>(&route.sound);
    if (std::holds_alternative<map::sound::Dedicated>(route.sound)) {
        return effect::fate::InstrumentParked{std::get<map::sound::Dedicated>(route.sound).product};
    }
    // General MIDI has nothing to park or free, and without a wired channel there is no number to
    // report as kept or free, so the old route is simply described.
    if (bank == nullptr || !route.wired_channel) {
        return effect::fate::Plain{RouteLabel::of(route)};
    }
    const auto summary = std::find_if(after.banks.begin(), after.banks.end(),
                                      [&](const map::BankSummary& b) { return b.number == bank->number; });
    // The bank itself is gone afterwards, so no statement about its channel would hold.
    if (summary == after.banks.end()) {
        return effect::fate::Plain{RouteLabel::of(route)};
    }
    // Tested before the unplaced list, so a parked bank is reported as parked even when it still
    // lists this part.
    if (summary->parked) {
        return effect::fate::BankParked{summary->product, summary->name, summary->number};
    }
    // A bank keeps the channel of a member whose part left the score, waiting for it to come back.
    if (std::find(summary->unplaced.begin(), summary->unplaced.end(), *route.voice_key) != summary->unplaced.end()) {
        return effect::fate::ChannelKept{summary->name, summary->number, *route.wired_channel};
    }
    // The bank is still in use and no longer lists the part. A part that was on channel 3 of bank
    // 2 is reported as leaving channel 3 of bank 2 free.
    return effect::fate::ChannelFree{summary->name, summary->number, *route.wired_channel};
}

}  // namespace

// A label of blanks only counts as no label, and others are trimmed: " Strings " with number 2
// gives "Strings (Bank 2)", while no label gives "Bank 2".
std::string bank_text_in(Lang lang, std::uint16_t number, const std::optional<std::string>& label) {
    if (label && !base::is_blank(*label)) {
        return i18n::tr_fmt_in(lang, "{} (Bank {})", {base::trim(*label), number_text(number)});
    }
    return i18n::tr_fmt_in(lang, "Bank {}", {number_text(number)});
}

// A missing channel is shown as a dash, so lines that place a channel after a separator keep their
// shape.
std::string channel_text_in(Lang lang, std::optional<std::uint8_t> channel) {
    if (channel) {
        return i18n::tr_fmt_in(lang, "Ch {}", {number_text(*channel)});
    }
    return std::string(i18n::tr_in(lang, "Ch –"));
}

// The action's type only selects the sentence; the names, bank and channels come from the fields
// of the change itself. The argument order must follow the placeholders of each template.
std::string ProposedChange::line_in(Lang lang) const {
    const std::string bank_text = bank_text_in(lang, bank.number, bank.label);
    const std::string after = channel_text_in(lang, channel_after);
    const std::string before = channel_text_in(lang, channel_before);
    return std::visit(
        Overloaded{
            [&](const proposed::AssignBank&) {
                return i18n::tr_fmt_in(lang, "{} → {} ({}) · {}", {part_name, bank_text, bank.product, after});
            },
            [&](const proposed::SetChannel&) {
                return i18n::tr_fmt_in(lang, "{}: {} {} → {}", {part_name, bank_text, before, after});
            },
            [&](const proposed::RemoveFromBank&) {
                // Either the whole bank is parked, or it stays and only the part's former channel
                // is released, which is why the second sentence uses the channel before the
                // change: "Flute leaves Bank 2 and plays General MIDI; Ch 3 becomes free".
                if (parked) {
                    return i18n::tr_fmt_in(lang, "{} leaves {} and plays General MIDI; {} is parked with its state",
                                           {part_name, bank_text, bank_text});
                }
                return i18n::tr_fmt_in(lang, "{} leaves {} and plays General MIDI; {} becomes free",
                                       {part_name, bank_text, before});
            },
            [&](const proposed::NewBank&) {
                return i18n::tr_fmt_in(lang, "{} → new {} ({}) · {}", {part_name, bank_text, bank.product, after});
            },
        },
        action.kind);
}

// Copies what the text needs out of the route, so the label does not depend on the part map's
// lifetime. The lambdas spell out SoundLabel as return type because std::visit requires the same
// type from every branch.
RouteLabel RouteLabel::of(const map::PartRoute& route) {
    RouteLabel label;
    label.channel = route.wired_channel;
    label.sound =
        std::visit(Overloaded{
                       [](const map::sound::GeneralMidi&) -> SoundLabel { return sound_label::GeneralMidi{}; },
                       [](const map::sound::Dedicated& d) -> SoundLabel { return sound_label::Instrument{d.product}; },
                       [](const map::sound::Bank& b) -> SoundLabel {
                           return sound_label::Bank{b.product, b.name, b.number};
                       },
                   },
                   route.sound);
    return label;
}

// The channel always comes last, after the sound: a General MIDI route on channel 4 reads "GM · Ch
// 4" in English, and one without a channel ends in the dash.
std::string RouteLabel::text_in(Lang lang) const {
    const std::string ch = channel_text_in(lang, channel);
    return std::visit(
        Overloaded{
            [&](const sound_label::GeneralMidi&) { return std::string(i18n::tr_in(lang, "GM")) + " · " + ch; },
            [&](const sound_label::Instrument& i) { return i.name + " · " + ch; },
            [&](const sound_label::Bank& b) {
                return bank_text_in(lang, b.number, b.label) + " · " + b.product + " · " + ch;
            },
        },
        sound);
}

std::string WiringEffect::text_in(Lang lang) const {
    return std::visit(
        Overloaded{
            [&](const effect::Added& a) {
                return i18n::tr_fmt_in(lang, "Added {} ({})", {a.part, a.route.text_in(lang)});
            },
            [&](const effect::Removed& r) {
                // A removal holds a second variant, the fate chosen by fate_of, so it needs a
                // visit of its own to find the wording.
                return std::visit(
                    Overloaded{
                        [&](const effect::fate::Plain& f) {
                            return i18n::tr_fmt_in(lang, "Removed {} ({})", {r.part, f.route.text_in(lang)});
                        },
                        [&](const effect::fate::ChannelFree& f) {
                            return i18n::tr_fmt_in(
                                lang, "Removed {}; {} Ch {} is now free",
                                {r.part, bank_text_in(lang, f.number, f.label), number_text(f.channel)});
                        },
                        [&](const effect::fate::ChannelKept& f) {
                            return i18n::tr_fmt_in(
                                lang, "Removed {}; {} keeps Ch {} reserved for it",
                                {r.part, bank_text_in(lang, f.number, f.label), number_text(f.channel)});
                        },
                        [&](const effect::fate::BankParked& f) {
                            return i18n::tr_fmt_in(lang, "Removed {}; {} ({}) is parked until it returns",
                                                   {r.part, bank_text_in(lang, f.number, f.label), f.product});
                        },
                        [&](const effect::fate::InstrumentParked& f) {
                            return i18n::tr_fmt_in(lang, "Removed {}; its {} is parked until it returns",
                                                   {r.part, f.name});
                        },
                    },
                    r.fate);
            },
            [&](const effect::Changed& c) {
                return i18n::tr_fmt_in(lang, "{}: {} → {}", {c.part, c.before.text_in(lang), c.after.text_in(lang)});
            },
            [&](const effect::More& m) { return i18n::tr_fmt_in(lang, "…and {} more", {number_text(m.count)}); },
        },
        kind);
}

// Lists removals first, in the order of the old map, then additions and changes in the order of
// the new one. Parts are matched by voice key and not by name, so a renamed part with the same
// route yields no effect, and parts without a key are left out.
std::vector<WiringEffect> wiring_effects(const map::PartMap& before, const map::PartMap& after) {
    std::vector<WiringEffect> effects;
    for (const auto& route : before.parts) {
        if (route.voice_key && !route_with_key(after, *route.voice_key)) {
            effects.push_back({effect::Removed{route.name, fate_of(route, after)}});
        }
    }
    for (const auto& route : after.parts) {
        if (!route.voice_key) {
            continue;
        }
        const auto* was = route_with_key(before, *route.voice_key);
        if (!was) {
            effects.push_back({effect::Added{route.name, RouteLabel::of(route)}});
            continue;
        }
        // Both sides are reduced to labels before comparing, so only what the musician would read
        // can count as a change.
        const RouteLabel old_label = RouteLabel::of(*was);
        const RouteLabel new_label = RouteLabel::of(route);
        if (differ(old_label, new_label)) {
            effects.push_back({effect::Changed{route.name, old_label, new_label}});
        }
    }
    // One slot of the limit goes to the closing "more" entry, so the list never exceeds it. Were
    // the limit 8, ten effects would give dropped = 10 - 7 = 3: seven are kept and the eighth says
    // "…and 3 more". The count has to be taken before the resize.
    if (effects.size() > kMaxShownEffects) {
        const std::size_t dropped = effects.size() - (kMaxShownEffects - 1);
        effects.resize(kMaxShownEffects - 1);
        effects.push_back({effect::More{dropped}});
    }
    return effects;
}

WiringOutcome WiringOutcome::incomplete(std::vector<WiringEffect> effects, std::size_t done, std::size_t total,
                                        std::optional<std::string> refusal) {
    // Something did change if a step was done or an effect is visible, and then the outcome must
    // not claim that the wiring is unchanged. Only with neither does it become NotApplied.
    if (done > 0 || !effects.empty()) {
        return {outcome_kind::Incomplete{std::move(effects), std::move(refusal), done, total}};
    }
    constexpr std::string_view kRefusedWhenApplied = "the wiring change was refused when it was applied";
    // The same English sentence serves as the model's text and as the translation key for the
    // user. A specific refusal, when there is one, reaches only the user's text.
    std::string user = refusal ? *refusal : std::string(i18n::tr(kRefusedWhenApplied));
    return {outcome_kind::NotApplied{std::string(kRefusedWhenApplied), std::move(user)}};
}

// Both wordings are fixed here, because the outcome keeps the texts and not the error.
WiringOutcome WiringOutcome::not_applied(const ProposalError& error, Lang lang) {
    return {outcome_kind::NotApplied{error.message_in(Lang::English), error.message_in(lang)}};
}

std::string WiringOutcome::lines_in(const std::vector<WiringEffect>& effects, Lang lang) {
    return join(effect_texts(effects, lang), "\n");
}

std::string WiringOutcome::model_note() const {
    // Effects are joined with semicolons to fit inside one sentence, whereas lines_in gives the
    // musician one effect per line.
    const auto effects = [](const std::vector<WiringEffect>& list) {
        return join(effect_texts(list, Lang::English), "; ");
    };
    return std::visit(
        Overloaded{
            [&](const outcome_kind::AfterEdits& o) {
                return "after your score edits applied, Quova wired the parts like this (software setup, not score "
                       "content): " +
                       effects(o.effects) + ".";
            },
            [&](const outcome_kind::Applied& o) {
                return "the user applied your wiring proposal: " + effects(o.effects) + ".";
            },
            [&](const outcome_kind::NotApplied& o) {
                // States plainly that nothing changed, so that the model does not go on as if its
                // proposal were in place.
                return "your wiring proposal was NOT applied (" + o.model_text + "); the wiring is unchanged.";
            },
            [&](const outcome_kind::Incomplete& o) {
                // With done = 2 and total = 5 this begins "only 2 of the 5 changes"; the effects
                // that follow are those observed, and their number need not equal done.
                return "only " + number_text(o.done) + " of the " + number_text(o.total) +
                       " changes in your wiring proposal were applied; the rest was refused when its turn came. What "
                       "changed: " +
                       effects(o.effects) + ".";
            },
            [&](const outcome_kind::Rejected&) {
                return std::string(
                    "the user rejected your wiring proposal; the wiring is unchanged — do not propose it again unless "
                    "they ask.");
            },
        },
        kind);
}

std::string WiringOutcome::display_text_in(Lang lang) const {
    return std::visit(Overloaded{
                          [&](const outcome_kind::AfterEdits& o) { return lines_in(o.effects, lang); },
                          [&](const outcome_kind::Applied& o) {
                              return std::string(i18n::tr_in(lang, "Wiring applied:")) + "\n" +
                                     lines_in(o.effects, lang);
                          },
                          [&](const outcome_kind::NotApplied& o) {
                              // The user text was already put into a language when the outcome was
                              // made, so lang affects only the sentence around it.
                              return i18n::tr_fmt_in(lang, "Wiring not applied: {}", {o.user_text});
                          },
                          [&](const outcome_kind::Incomplete& o) {
                              std::string text = i18n::tr_fmt_in(lang, "Wiring only partly applied ({} of {} changes):",
                                                                 {number_text(o.done), number_text(o.total)});
                              // The refusal follows on the same line as the count and the effects
                              // start on a new one. Each is added only when present, since steps
                              // may be done without a visible effect or without a recorded reason.
                              if (o.refusal) {
                                  text += " " + *o.refusal;
                              }
                              if (!o.effects.empty()) {
                                  text += "\n" + lines_in(o.effects, lang);
                              }
                              return text;
                          },
                          [&](const outcome_kind::Rejected&) {
                              return std::string(i18n::tr_in(lang, "Wiring proposal rejected — nothing changed"));
                          },
                      },
                      kind);
}

}  // namespace quova_app_assistant
