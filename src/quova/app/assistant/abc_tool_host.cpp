/*
 * Gives a language model tools for reading, changing and checking the ABC source of a score.
 * execute parses the JSON arguments, picks the tool by name and returns either a result or a
 * failure text that the model can act on. Edits touch only the working copy in memory, and each
 * successful one is followed by a compile whose report goes back with the answer; a source that
 * has become invalid stays as it is. At the end into_source_change hands the edited text over as
 * one replacement of the whole document.
 */
#include "quova/app/assistant/abc_tool_host.h"

#include <array>

#include "base/json.h"
#include "base/text_case.h"
#include "base/unicode.h"
#include "orvik/help/topics.h"
#include "quova/app/assistant/gm_help.h"
#include "quova/source/orvik.h"
#include "quova/source/part_extract.h"

namespace quova_app_assistant {

namespace {

using base::JsonObject;
using base::JsonValue;
using quova_llm::tools::ToolDef;
using quova_llm::tools::ToolOutput;

// The flag tells an ordinary result from a failure, for which the function below sets it to true.
// Both carry text for the model to read.
ToolOutput ok(std::string text) {
    return {std::move(text), false};
}
ToolOutput failure(std::string text) {
    return {std::move(text), true};
}

JsonValue string_property(std::string_view description) {
    return JsonObject{{"type", "string"}, {"description", description}};
}

// Builds the JSON Schema object for a tool's arguments. The `required` member is written only when
// names are given: edit_abc demands `find` and `replace`, while abc_help describes `topic` without
// demanding it.
JsonValue schema(JsonObject properties, std::initializer_list<std::string_view> required = {}) {
    JsonObject out{{"type", "object"}, {"properties", std::move(properties)}};
    if (required.size() > 0) {
        base::JsonArray names;
        for (const std::string_view name : required) {
            names.emplace_back(name);
        }
        out.set("required", std::move(names));
    }
    return out;
}

/// Lines of a text: an empty piece after a final line feed does not count.
std::size_t line_count(std::string_view text) {
    // back() below may not be called on an empty view, so this case has to return first.
    if (text.empty()) {
        return 0;
    }
    const auto feeds = static_cast<std::size_t>(std::ranges::count(text, '\n'));
    // Two lines give 2 with or without a final line feed: one feed plus one, or two feeds as they
    // are.
    return text.back() == '\n' ? feeds : feeds + 1;
}

// Counts matches that do not overlap, since each search resumes behind the last match: \"aa\"
// occurs twice in \"aaaa\". `find` must not be empty, because the search would then find the same
// place for ever; edit rejects that case before it calls this.
std::size_t occurrences(std::string_view text, std::string_view find) {
    std::size_t count = 0;
    for (std::size_t at = text.find(find); at != std::string_view::npos; at = text.find(find, at + find.size())) {
        ++count;
    }
    return count;
}

// A missing member and one that is not a string both give null, so callers report the two alike.
const std::string* string_member(const JsonValue& value, std::string_view key) {
    const JsonValue* member = value.member(key);
    return member != nullptr ? member->if_string() : nullptr;
}

enum class HostTopic : std::uint8_t { Index, Score, Gm };

// Several aliases may lead to the same topic. They are compared without regard to ASCII case, so
// one spelling of each is enough.
struct HostAlias {
    std::string_view alias;
    HostTopic topic;
};
// The size has to be changed along with the entries: too small a number does not compile, and too
// large a number silently adds zero-filled entries at the end.
constexpr std::array<HostAlias, 20> kHostAliases = {{
    {"", HostTopic::Index},          {"help", HostTopic::Index},      {"list", HostTopic::Index},
    {"index", HostTopic::Index},     {"topics", HostTopic::Index},    {"score", HostTopic::Score},
    {"staves", HostTopic::Score},    {"%%score", HostTopic::Score},   {"grouping", HostTopic::Score},
    {"gm", HostTopic::Gm},           {"midi", HostTopic::Gm},         {"%%midi", HostTopic::Gm},
    {"program", HostTopic::Gm},      {"programs", HostTopic::Gm},     {"channel", HostTopic::Gm},
    {"channels", HostTopic::Gm},     {"midi-program", HostTopic::Gm}, {"midi-channel", HostTopic::Gm},
    {"general-midi", HostTopic::Gm}, {"general midi", HostTopic::Gm},
}};

// Help text for the model, returned as it stands. Its closing example makes six parts: five with
// one staff each, and one for the piano with two.
constexpr std::string_view kScoreTopic =
    "# score (host) — %%score staff grouping and how it maps to DAW lanes\n"
    "\n"
    "`%%score` lays voices out into parts and staves. Each PART is one DAW timeline lane and one mixer strip.\n"
    "\n"
    "- Bare voices (or `[ ]` brackets): every voice gets its own staff — its own part, lane, and mixer strip. THIS "
    "IS WHAT YOU WANT for separate instruments:\n"
    "%%score Lead Arp Pad Kick Bass\n"
    "- `( )` parentheses OVERLAY the voices on ONE staff of one part (one crowded staff, one lane). Only for true "
    "divisi sharing a staff — never for distinct instruments.\n"
    "- `{ }` braces build ONE part with a separate staff per member — a grand staff. Only for a single keyboard "
    "instrument's hands (piano RH/LH); never brace different instruments.\n"
    "- No `%%score` at all: every voice is its own single-staff part.\n"
    "\n"
    "Example — five instruments, five staves/lanes, plus one real piano:\n"
    "%%score Lead Arp Pad Kick Bass {RH LH}\n";

// The two host topics are written out by hand, while the library's topics are read from its list
// and appear without a change here. A new host topic needs a line here, an enumerator, its
// aliases, a case in abc_help and a place in that function's list of available topics.
std::string topic_index() {
    std::string text =
        "orvik ABC notation topics — call abc_help with a topic id:\n"
        "- score [host]: %%score staff grouping — how voices map to staves, DAW lanes, and mixer strips\n"
        "- gm [host]: General MIDI program per part (`%%MIDI program`, 0-based) with all 128 program names, and the "
        "score MIDI channel per part (`%%MIDI channel`)\n";
    for (const auto& topic : orvik_core::agent::agent_topics()) {
        text += "- " + std::string(topic.name) + " [" + std::string(topic.category) +
                "]: " + std::string(topic.summary) + "\n";
    }
    return text;
}

}  // namespace

// The names must agree with those that execute compares and with the list in its last message. The
// wiring tool is offered even when no wiring is attached; execute then answers with a failure that
// says what to tell the user.
std::vector<ToolDef> AbcToolHost::tool_defs() {
    return {
        {"read_abc",
         "Read the current ABC source of the open score (the working copy, including your own pending edits).",
         schema({})},
        {"edit_abc",
         "Replace one occurrence of `find` with `replace` in the ABC source. `find` must match exactly once; include "
         "enough surrounding context to make it unique. Returns validation diagnostics for the edited source.",
         schema({{"find", string_property("Exact text to replace; must occur exactly once")},
                 {"replace", string_property("Replacement text")}},
                {"find", "replace"})},
        {"write_abc",
         "Replace the entire ABC source. Prefer edit_abc for targeted changes. Returns validation diagnostics for "
         "the new source.",
         schema({{"text", string_property("Complete new ABC source")}}, {"text"})},
        {"validate_abc", "Compile the working ABC source and return diagnostics (line:column, severity, message).",
         schema({})},
        wiring_tool_def(),
        {"abc_help",
         "Reference for THIS ABC dialect's extensions (orvik's %%orvik-* / [I:orvik-*] carriers, %%score grouping, "
         "General MIDI programs (topic \"gm\"), and a syntax overview) — call it whenever plain ABC knowledge isn't "
         "enough. Without `topic` it returns the topic index; with `topic` (an id or alias from the index) the full "
         "explanation and a runnable ABC example.",
         schema({{"topic", string_property("Topic id or alias; omit for the index")}})},
    };
}

ToolOutput AbcToolHost::execute(std::string_view name, std::string_view arguments) {
    // Parsed before the tool is chosen, so even tools that take no arguments need valid JSON, such
    // as an empty object.
    auto parsed = base::parse_json(arguments);
    if (!parsed) {
        return failure("arguments are not valid JSON: " + parsed.error().display());
    }
    const JsonValue& args = *parsed;
    if (name == "read_abc") {
        // The first two lines are a header and not part of the source, so text for `find` has to
        // be copied from below them.
        return ok("revision: " + std::to_string(revision_) + "\nlines: " + std::to_string(line_count(working_)) + "\n" +
                  working_);
    }
    if (name == "edit_abc") {
        return edit(args);
    }
    if (name == "write_abc") {
        return write(args);
    }
    if (name == "validate_abc") {
        return ok(validation_status().second);
    }
    if (name == "propose_wiring") {
        if (!wiring_) {
            return failure(
                "wiring proposals are not available in this conversation; point the user to the track's bank and "
                "channel chip");
        }
        // The working copy is passed along, so a proposal is judged against the source with its
        // pending edits.
        return wiring_->call(args, working_);
    }
    if (name == "abc_help") {
        const std::string* topic = string_member(args, "topic");
        // A missing topic becomes an empty view and not a failure, in keeping with the tool's
        // description, where leaving it out asks for the index.
        return abc_help(topic != nullptr ? std::string_view(*topic) : std::string_view());
    }
    return failure("unknown tool `" + std::string(name) +
                   "`; available: read_abc, edit_abc, write_abc, validate_abc, propose_wiring, abc_help");
}

// Replaces one passage of the working copy. The checks come before the change, so a failure leaves
// the text untouched, and each message says what is wrong with `find` or which fields are needed.
ToolOutput AbcToolHost::edit(const JsonValue& args) {
    const std::string* find = string_member(args, "find");
    const std::string* replace = string_member(args, "replace");
    if (find == nullptr || replace == nullptr) {
        return failure("edit_abc requires string fields `find` and `replace`");
    }
    if (find->empty()) {
        return failure("`find` must not be empty");
    }
    const std::size_t count = occurrences(working_, *find);
    if (count == 0) {
        return failure("`find` matches 0 times; call read_abc and copy the text exactly");
    }
    if (count > 1) {
        return failure("`find` matches " + std::to_string(count) + " times; add surrounding context to make it unique");
    }
    // The count is 1 here, so the first match is the one that was counted.
    working_.replace(working_.find(*find), find->size(), *replace);
    // The compile follows the change and does not undo it: the answer may say that the edit was
    // applied and that the source is now invalid.
    const auto [status, report] = validation_status();
    return ok("edit applied — source " + status + "\n" + report);
}

ToolOutput AbcToolHost::write(const JsonValue& args) {
    const std::string* text = string_member(args, "text");
    if (text == nullptr) {
        return failure("write_abc requires a string field `text`");
    }
    // Text of nothing but white space is turned away as well, so a careless call cannot wipe the
    // score.
    if (base::is_blank(*text)) {
        return failure("refusing to write an empty ABC source");
    }
    working_ = *text;
    const auto [status, report] = validation_status();
    return ok("source replaced — source " + status + "\n" + report);
}

// Can be used once: the wiring is dropped after its proposal is taken, so a second call gives
// nothing and propose_wiring fails from then on. edited() is read at this moment, so the call
// belongs after the last edit.
std::optional<WiringProposal> AbcToolHost::take_wiring_proposal() {
    if (!wiring_) {
        return std::nullopt;
    }
    auto proposal = wiring_->take_proposal(edited());
    wiring_.reset();
    return proposal;
}

// Compiles the working copy afresh and returns the bare word \"valid\" or \"invalid\" with the
// full report. edit and write put the word into their first line; validate_abc uses only the
// report.
std::pair<std::string, std::string> AbcToolHost::validation_status() const {
    const quova_source::orvik::SourceCompiler compiler{working_, revision_, quova_source::model::SourceKind::Abc};
    const auto result = compiler.compile(std::nullopt);
    const auto* compiled = result.compiled();
    // Whether the compiler produced a document decides, not whether it had something to say: a
    // valid source may still come with diagnostics.
    std::string status = compiled != nullptr ? "valid" : "invalid";
    std::string report;
    if (result.diagnostics.empty()) {
        report = "source is " + status + "; no diagnostics";
    } else {
        report = "source is " + status;
        for (const auto& diagnostic : result.diagnostics) {
            const std::string location = diagnostic.line_columns
                                             ? std::to_string(diagnostic.line_columns->start_line) + ":" +
                                                   std::to_string(diagnostic.line_columns->start_column)
                                             : std::string("?:?");
            report += "\n" + location + " " + std::string(quova_source::model::severity_name(diagnostic.severity)) +
                      ": " + diagnostic.message;
        }
    }
    // Lanes can be read only from a compiled document. The list lets the model see whether its
    // grouping made the parts it meant, for example \"parts (3): Lead, Pad, Bass\".
    if (compiled != nullptr) {
        const auto lanes = quova_source::part_extract::lane_specs(*compiled);
        std::string names;
        for (const auto& lane : lanes) {
            names += (names.empty() ? "" : ", ") + lane.name;
        }
        report += "\nparts (" + std::to_string(lanes.size()) + "): " + names;
    }
    return {std::move(status), std::move(report)};
}

// May be called only on a host that is being given up, because the working text is moved out of
// it. A host without edits gives nothing. Otherwise the change covers the whole document, however
// small the edits were, and carries the revision along.
std::optional<quova_llm::teacher::SourceChange> AbcToolHost::into_source_change(std::string summary) && {
    if (!edited()) {
        return std::nullopt;
    }
    return quova_llm::teacher::SourceChange{quova_llm::teacher::WholeDocument{}, std::move(working_),
                                            std::move(summary), revision_};
}

// Looks the topic up in the host's aliases first and in the library's topics after that, so a host
// alias wins when both know a name. White space around the request and ASCII case do not matter
// for the aliases: \" GM \" finds the programs topic.
ToolOutput abc_help(std::string_view requested) {
    const std::string_view topic = base::trim(requested);
    for (const HostAlias& alias : kHostAliases) {
        if (base::equal_ignoring_ascii_case(topic, alias.alias)) {
            switch (alias.topic) {
                case HostTopic::Index:
                    return ok(topic_index());
                case HostTopic::Score:
                    return ok(std::string(kScoreTopic));
                case HostTopic::Gm:
                    return ok(gm_help_topic());
            }
        }
    }
    if (const auto* found = orvik_core::agent::find_agent_topic(topic)) {
        return ok("# " + std::string(found->name) + " (" + std::string(found->category) + ") — " +
                  std::string(found->summary) + "\n\n" + std::string(found->markdown));
    }
    std::string ids;
    for (const auto& known : orvik_core::agent::agent_topics()) {
        // Each name brings its own leading comma, because the list is joined onto \"score, gm\" in
        // the message below.
        ids += ", " + std::string(known.name);
    }
    return failure("unknown topic " + base::json_string_text(topic) + "; available: score, gm" + ids);
}

}  // namespace quova_app_assistant
