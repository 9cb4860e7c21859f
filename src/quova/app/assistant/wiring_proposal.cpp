/*
 * Reads the model's JSON arguments for one wiring change into a typed action, or into an error
 * whose wording message_in chooses by kind. The tool definition, the argument reader and the
 * action's text share the same four action names, so a new action has to be added in all three.
 * Separate helpers test whether the user's message speaks of wiring, match the named part in
 * passes from strict to loose, and shorten the message for quoting. The stamp hashes the part rows
 * so that a later comparison shows whether they moved. Nothing here changes the wiring or keeps
 * state between calls.
 */
#include "quova/app/assistant/wiring_proposal.h"

#include <algorithm>
#include <array>
#include <functional>

#include "base/siphash.h"
#include "base/text_case.h"
#include "base/unicode.h"
#include "base/utf8.h"

namespace quova_app_assistant {

namespace {

namespace i18n = quova_app_support::i18n;
using quova_app_wiring::WiringRefusal;

// Both limits are 64-bit because JSON integers are compared with them before narrowing. A bank of
// 70000 cast first would wrap to 4464 and pass as a real bank.
constexpr std::uint64_t kHighestBank = 65535;
constexpr std::uint64_t kHighestChannel = 16;
// Counted in code points, with the closing "…" included.
constexpr std::size_t kQuotedRequestChars = 140;
/// Instrument names and their words count only above this many characters, so that "Pad" or "EQ" in a plug-in
/// name does not open the gate on every message.
constexpr std::size_t kShortestNamedInstrument = 3;

/// Words that ask for a wiring change on their own, in English and Spanish: a word that begins with one counts.
constexpr std::array<std::string_view, 12> kWiringWordStarts{
    "bank", "banco", "channel", "canal", "wiring", "wire", "rewir", "conexionad", "cablead", "midi", "output", "salida",
};

// Written for the model, so message_in returns it as it stands whatever language is asked for.
constexpr std::string_view kNotAskedText =
    "the user's latest message does not ask for a bank, MIDI channel, output or wiring change, so nothing was "
    "proposed. Never propose wiring on your own initiative; if it seems useful, ask the user in your reply instead.";

std::string join(std::span<const std::string> names, std::string_view separator) {
    std::string out;
    for (const auto& name : names) {
        if (!out.empty()) {
            out += separator;
        }
        out += name;
    }
    return out;
}

/// Maximal runs of letters and digits, lower-cased.
std::vector<std::string> words_of(std::string_view text) {
    // Every other character ends a word, hyphens included: "MIDI-channel 3" gives "midi",
    // "channel" and "3".
    std::vector<std::string> words;
    std::string word;
    for (char32_t c : base::CodePoints(text)) {
        if (base::is_alphanumeric(c)) {
            base::append_utf8(word, c);
        } else if (!word.empty()) {
            words.push_back(base::to_lowercase(word));
            word.clear();
        }
    }
    // The last word has no separator after it to push it, so it is added here.
    if (!word.empty()) {
        words.push_back(base::to_lowercase(word));
    }
    return words;
}

/// The name's first run of letters that is long enough to stand for the instrument, lower-cased.
std::optional<std::string> naming_word(std::string_view name) {
    // Digits end a run here, unlike in words_of. "EQ Pad Kontakt 7" skips "EQ" (2 letters) and
    // "Pad" (3), then returns "kontakt". A name without a run of at least four letters gives none.
    std::string run;
    const auto long_enough = [&] { return base::code_point_count(run) > kShortestNamedInstrument; };
    for (char32_t c : base::CodePoints(name)) {
        if (base::is_alphabetic(c)) {
            base::append_utf8(run, c);
            continue;
        }
        if (long_enough()) {
            return base::to_lowercase(run);
        }
        run.clear();
    }
    if (long_enough()) {
        return base::to_lowercase(run);
    }
    return std::nullopt;
}

/// A channel argument: none when absent or null; refused unless an integer 1 to 16.
base::Result<std::optional<std::uint8_t>, ProposalError> channel_argument(const base::JsonValue& args) {
    // An explicit null counts as leaving the channel out, so a model that fills in each field is
    // not refused for it.
    const auto* value = args.member("channel");
    if (value == nullptr || value->is_null()) {
        return std::optional<std::uint8_t>{};
    }
    // The value must be held as an unsigned integer; the string "3" is refused just like 0 or 17,
    // not converted.
    const auto* channel = std::get_if<std::uint64_t>(&value->storage());
    if (channel == nullptr || *channel < 1 || *channel > kHighestChannel) {
        return base::fail(ProposalError::refused(WiringRefusal{WiringRefusal::Kind::ChannelOutOfRange}));
    }
    return std::optional<std::uint8_t>(static_cast<std::uint8_t>(*channel));
}

// A missing key, a value that is not a string and a blank string all come back empty, so callers
// need a single check. The view points into `args`, which must outlive it; callers copy what they
// keep.
std::string_view trimmed_string(const base::JsonValue& args, std::string_view key) {
    const auto* value = args.member(key);
    const auto* text = value ? value->if_string() : nullptr;
    return text ? base::trim(*text) : std::string_view();
}

base::JsonObject property(std::string_view type, std::string_view description) {
    base::JsonObject p;
    p.set("type", base::JsonValue(type));
    p.set("description", base::JsonValue(description));
    return p;
}

}  // namespace

// The channel is read first and TRY returns its error at once, so remove_from_bank with channel 17
// is refused although that action has no use for a channel. A valid channel given with it is
// dropped. The action name must match exactly, case included, after trimming.
base::Result<ProposedAction, ProposalError> ProposedAction::from_args(const base::JsonValue& args) {
    const auto channel = TRY(channel_argument(args));
    const std::string_view action = trimmed_string(args, "action");
    if (action == "remove_from_bank") {
        return ProposedAction{proposed::RemoveFromBank{}};
    }
    if (action == "assign_bank") {
        const auto* value = args.member("bank");
        const auto* bank = value ? std::get_if<std::uint64_t>(&value->storage()) : nullptr;
        // Checks the shape and range of the number alone; whether such a bank exists is not looked
        // at here. Zero is refused because it stands for an unknown bank in the labels.
        if (bank == nullptr || *bank < 1 || *bank > kHighestBank) {
            return base::fail(ProposalError::bad_argument("assign_bank needs `bank`: a bank number from the part map"));
        }
        return ProposedAction{proposed::AssignBank{static_cast<std::uint16_t>(*bank), channel}};
    }
    if (action == "set_channel") {
        // Here the channel is the whole change, so leaving it out is an error; assign_bank and
        // new_bank pass the empty optional on.
        if (!channel) {
            return base::fail(ProposalError::bad_argument("set_channel needs `channel` (1-16)"));
        }
        return ProposedAction{proposed::SetChannel{*channel}};
    }
    if (action == "new_bank") {
        const std::string_view product = trimmed_string(args, "product");
        if (product.empty()) {
            return base::fail(
                ProposalError::bad_argument("new_bank needs `product`: a bank-capable plug-in (e.g. \"Kontakt 7\")"));
        }
        return ProposedAction{proposed::NewBank{std::string(product), channel}};
    }
    return base::fail(
        ProposalError::bad_argument("`action` must be assign_bank, set_channel, remove_from_bank or new_bank"));
}

// The inverse of the name matching in from_args. With one overload per alternative and no
// catch-all, a new alternative in the variant does not compile until it is named here.
std::string_view ProposedAction::text() const {
    struct Texts {
        std::string_view operator()(const proposed::AssignBank&) const { return "assign_bank"; }
        std::string_view operator()(const proposed::SetChannel&) const { return "set_channel"; }
        std::string_view operator()(const proposed::RemoveFromBank&) const { return "remove_from_bank"; }
        std::string_view operator()(const proposed::NewBank&) const { return "new_bank"; }
    };
    return std::visit(Texts{}, kind);
}

// `text` stays empty for this kind, because message_in takes the wording from the stored refusal.
ProposalError ProposalError::refused(WiringRefusal refusal) {
    ProposalError error;
    error.kind = Kind::Refused;
    error.refusal = std::move(refusal);
    return error;
}

ProposalError ProposalError::bad_argument(std::string_view text) {
    return of(Kind::BadArgument, std::string(text));
}

// Sets the kind and text alone. Kinds that print `names` or `bank` need those filled in
// afterwards, as unknown_part does.
ProposalError ProposalError::of(Kind kind, std::string text) {
    ProposalError error;
    error.kind = kind;
    error.text = std::move(text);
    return error;
}

// Each kind reads just the fields its sentence needs. BadArgument and NotAsked ignore `lang`,
// since they address the model.
std::string ProposalError::message_in(Lang lang) const {
    switch (kind) {
        case Kind::Refused:
            return refusal.message_in(lang);
        case Kind::BadArgument:
            return text;
        case Kind::UnknownPart:
            return i18n::tr_fmt_in(lang, "No part matches \"{}\". Parts: {}", {text, join(names, ", ")});
        case Kind::NotInBank:
            return i18n::tr_fmt_in(lang, "{} is not in a bank.", {text});
        case Kind::BankParked:
            return i18n::tr_fmt_in(lang, "Bank {} is parked — restore it from View ▸ Banks first.",
                                   {std::to_string(bank)});
        case Kind::UnknownProduct:
            return i18n::tr_fmt_in(lang, "\"{}\" is not a bank-capable plug-in here. Available: {}",
                                   {text, join(names, ", ")});
        case Kind::NoBankProducts:
            return std::string(i18n::tr_in(lang, "No bank-capable plug-in is installed or enabled."));
        case Kind::TooManyChanges:
            return i18n::tr_fmt_in(lang, "One proposal holds at most {} changes.",
                                   {std::to_string(kMaxProposalChanges)});
        case Kind::PartNotInScore:
            return i18n::tr_fmt_in(lang, "{} is not in the score.", {text});
        case Kind::WiringChanged:
            return std::string(i18n::tr_in(lang, "Wiring changed since this proposal."));
        case Kind::WaitingForEdits:
            return std::string(i18n::tr_in(lang, "Waiting for Vovidar's score edits to apply."));
        case Kind::NotAsked:
            return std::string(kNotAskedText);
    }
    // Every enumerator returns above, so this is reached only by a value outside the enum. Leaving
    // out a default lets the compiler warn when a new kind is not handled.
    return text;
}

quova_llm::tools::ToolDef wiring_tool_def() {
    base::JsonObject action = property(
        "string",
        "assign_bank: join an existing bank; set_channel: move a bank member to another channel of its bank; "
        "remove_from_bank: leave the bank (plays General MIDI); new_bank: start a new bank on a bank-capable plug-in");
    action.set("enum", base::JsonArray{"assign_bank", "set_channel", "remove_from_bank", "new_bank"});
    base::JsonObject channel = property("integer",
                                        "Required for set_channel. Optional for assign_bank/new_bank: omitted, the "
                                        "part keeps its score channel when free, else the lowest free one");
    // These bounds tell the model what is valid; channel_argument still checks the value that
    // arrives.
    channel.set("minimum", 1);
    channel.set("maximum", 16);

    base::JsonObject properties;
    properties.set("part", property("string", "The part: its V: id, voice_key, or name"));
    properties.set("action", std::move(action));
    properties.set("bank", property("integer", "assign_bank: the bank number from the part map"));
    properties.set("channel", std::move(channel));
    properties.set("product", property("string", "new_bank: the plug-in (e.g. \"Kontakt 7\")"));

    base::JsonObject schema;
    schema.set("type", "object");
    schema.set("properties", std::move(properties));
    // Bank, channel and product depend on the action, so they are left optional here and from_args
    // demands them case by case.
    schema.set("required", base::JsonArray{"part", "action"});
    return {std::string(kProposeWiringTool),
            "PROPOSE one bank / MIDI-channel wiring change for one part — ONLY when the user explicitly asked for it "
            "in their message (e.g. \"put the Solo part in Bank 1\", \"move the viola to channel 4\"). Never call it "
            "on your own initiative, to tidy up, or as a side effect of a score edit. It changes nothing: the user "
            "sees one confirm card per turn and decides. Checked against the current wiring; returns the planned "
            "change or why it is refused. Several calls in one turn build one card (at most 8 changes; a later call "
            "for the same part replaces the earlier one).",
            base::JsonValue(std::move(schema))};
}

// Works byte by byte: UTF-8 bytes outside ASCII fail all three ranges and are dropped whole.
// "Kontakt 7" and "kontakt-7" both become "kontakt7"; a name with no ASCII letters or digits
// becomes empty.
std::string normalized(std::string_view text) {
    std::string out;
    for (char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            out.push_back(base::ascii_lower(c));
        }
    }
    return out;
}

bool asks_for_wiring(std::string_view message, std::span<const quova_app_catalog::InstrumentInfo> instruments) {
    const auto words = words_of(message);
    for (const auto& word : words) {
        // Must be the whole word: as a prefix it would also match "change" or "chord". "Ch 4"
        // splits into "ch" and "4" and passes.
        if (word == "ch") {
            return true;
        }
        for (std::string_view start : kWiringWordStarts) {
            if (word.starts_with(start)) {
                return true;
            }
        }
    }
    // Spaces and punctuation are gone from both sides, so "kontakt 7" in the message finds an
    // instrument written "Kontakt7". The length check below also stops an empty normalized name,
    // which would be found in every message.
    const std::string flat = normalized(message);
    for (const auto& instrument : instruments) {
        const std::string name = normalized(instrument.name);
        if (name.size() > kShortestNamedInstrument && flat.find(name) != std::string::npos) {
            return true;
        }
        // Catches a shortened name: "use kontakt" does not contain "kontakt7" but has the word
        // "kontakt". It also serves names in other scripts, which normalize to nothing. The word
        // must be equal, not merely contained.
        if (const auto word = naming_word(instrument.name);
            word && std::find(words.begin(), words.end(), *word) != words.end()) {
            return true;
        }
    }
    return false;
}

base::Result<std::string, ProposalError> part_argument(const base::JsonValue& args) {
    const std::string_view part = trimmed_string(args, "part");
    if (part.empty()) {
        return base::fail(ProposalError::bad_argument("`part` is required: a V: id, voice_key or part name"));
    }
    return std::string(part);
}

// The second trim removes a space after the prefix: "V: S1" becomes "S1". The prefix is matched
// with a capital V. The result is a view into the argument.
std::string_view part_query(std::string_view argument) {
    std::string_view query = base::trim(argument);
    if (query.starts_with("V:")) {
        query.remove_prefix(2);
    }
    return base::trim(query);
}

std::optional<std::size_t> find_part(std::span<const PartCandidate> candidates, std::string_view query) {
    // Without this check an empty query would match a candidate whose key or name is empty.
    if (query.empty()) {
        return std::nullopt;
    }
    const auto first_word = [](std::string_view key) { return key.substr(0, key.find(' ')); };
    // Walks the key one space-separated word at a time; a key without a space is compared once,
    // whole.
    const auto any_word = [&](std::string_view key) {
        while (!key.empty()) {
            const auto space = key.find(' ');
            if (key.substr(0, space) == query) {
                return true;
            }
            key = space == std::string_view::npos ? std::string_view() : key.substr(space + 1);
        }
        return false;
    };
    const std::string lowered = base::to_lowercase(query);
    // Key passes respect case; the name pass alone ignores it, using the lowered query.
    const std::array<std::function<bool(const PartCandidate&)>, 4> passes{
        [&](const PartCandidate& c) { return c.voice_key == query; },
        [&](const PartCandidate& c) { return first_word(c.voice_key) == query; },
        [&](const PartCandidate& c) { return any_word(c.voice_key); },
        [&](const PartCandidate& c) { return base::to_lowercase(c.name) == lowered; },
    };
    // Each pass covers all candidates before the next, looser one starts. With keys "S1 Solo" and
    // "S1", the query "S1" picks the second by its whole key, though the first would match by its
    // first word. Within a pass the earliest candidate wins.
    for (const auto& pass : passes) {
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            if (pass(candidates[i])) {
                return i;
            }
        }
    }
    return std::nullopt;
}

ProposalError unknown_part(std::string_view argument, std::span<const quova_app_racks_part_map::PartRow> parts) {
    ProposalError error = ProposalError::of(ProposalError::Kind::UnknownPart, std::string(argument));
    // Rows without a voice key are left out of the list, as they have no V: id to offer the model.
    for (const auto& part : parts) {
        if (part.voice_key) {
            error.names.push_back("V:" + *part.voice_key + " \"" + part.name + "\"");
        }
    }
    return error;
}

std::string quote_request(std::string_view message) {
    std::string out;
    std::string piece;
    // The space is written before a piece and not after it, so leading and trailing white space
    // leaves no trace and a run of it becomes one space.
    const auto flush = [&] {
        if (piece.empty()) {
            return;
        }
        if (!out.empty()) {
            out += ' ';
        }
        out += piece;
        piece.clear();
    };
    for (char32_t c : base::CodePoints(message)) {
        if (base::is_white_space(c)) {
            flush();
        } else {
            base::append_utf8(piece, c);
        }
    }
    flush();
    if (base::code_point_count(out) <= kQuotedRequestChars) {
        return out;
    }
    std::size_t cut = 0;
    // Advances 139 characters, leaving room for the "…" that makes 140. Moving by character
    // boundary keeps the cut from splitting a multi-byte character.
    for (std::size_t kept = 0; kept + 1 < kQuotedRequestChars; ++kept) {
        cut = base::next_char_boundary(out, cut);
    }
    return out.substr(0, cut) + "…";
}

// Rows are hashed in order, so the caller must pass them in a stable order for two stamps to
// compare equal. Part names are not hashed, so a rename alone leaves the hash as it was.
WiringStamp WiringStamp::of(std::uint64_t wiring_revision, std::span<const quova_app_racks_part_map::PartRow> parts) {
    constexpr std::uint8_t kKeyEnd = 255;
    base::SipHasher13 hasher(0, 0);
    for (const auto& part : parts) {
        // The 1 or 0 before each optional field keeps a missing value distinct from a present one.
        // The end byte 255 cannot occur in UTF-8 text, so it marks where a key stops and the bytes
        // that follow cannot be taken for part of it.
        hasher.update_u64(part.voice_key ? 1 : 0);
        if (part.voice_key) {
            hasher.update(*part.voice_key);
            hasher.update(std::span<const std::uint8_t>(&kKeyEnd, 1));
        }
        hasher.update_u64(part.score_channel ? 1 : 0);
        if (part.score_channel) {
            hasher.update(std::span<const std::uint8_t>(&*part.score_channel, 1));
        }
    }
    return {wiring_revision, hasher.finish()};
}

}  // namespace quova_app_assistant
