/*
 * Turns the text of stats.json into feature statistics, lists of column names and index ranges.
 * The parser takes the top-level fields one after another through small readers that check the
 * JSON type before they use a value. The first fault is returned as an error that names the field
 * where it can, and no partly filled result gets out. A last check across fields ties the output
 * names to the statistics, so it has to follow both.
 */
#include "quova/virtuoso/weights/stats.h"

#include <fmt/format.h>

#include "base/json.h"

namespace quova_virtuoso::stats {

namespace {

using Outcome = base::Result<void, StatsError>;

StatsError invalid(std::string message) {
    return StatsError{StatsErrorKind::InvalidJson, std::move(message), {}};
}

base::Result<double, StatsError> number(const base::JsonValue& value, std::string_view field) {
    if (!value.is_number()) {
        return base::fail(invalid(fmt::format("invalid type for `{}`, expected a number", field)));
    }
    // The fallback of 0.0 is not reached, as the value is known to be a number here.
    return value.number_or(0.0);
}

base::Result<KeyStats, StatsError> key_stats(const base::JsonValue& value, std::string_view name) {
    // Statistics come in two forms, the pair [mean, stds] or an object with those two members.
    // [64, 12] and {"mean": 64, "stds": 12} give the same result.
    if (const auto* pair = value.if_array()) {
        if (pair->size() != 2) {
            return base::fail(
                invalid(fmt::format("invalid length {} for `{}`, expected [mean, stds]", pair->size(), name)));
        }
        // Position decides the meaning in the pair form, so the mean has to come first.
        return KeyStats{TRY(number((*pair)[0], "mean")), TRY(number((*pair)[1], "stds"))};
    }
    if (value.if_object() == nullptr) {
        return base::fail(invalid(fmt::format("invalid type for `{}`, expected statistics", name)));
    }
    // The two members may stand in either order, and further members of the object are ignored.
    const auto* mean = value.member("mean");
    if (mean == nullptr) {
        return base::fail(invalid("missing field `mean`"));
    }
    const auto* stds = value.member("stds");
    if (stds == nullptr) {
        return base::fail(invalid("missing field `stds`"));
    }
    return KeyStats{TRY(number(*mean, "mean")), TRY(number(*stds, "stds"))};
}

base::Result<std::vector<std::string>, StatsError> names(const base::JsonObject& top, std::string_view field,
                                                         bool required) {
    const auto* value = top.find(field);
    // An absent optional list counts as empty, but one that is present must still be a list of
    // strings; being optional does not excuse a wrong type.
    if (value == nullptr) {
        if (required) {
            return base::fail(invalid(fmt::format("missing field `{}`", field)));
        }
        return std::vector<std::string>{};
    }
    const auto* list = value->if_array();
    if (list == nullptr) {
        return base::fail(invalid(fmt::format("invalid type for `{}`, expected a sequence", field)));
    }
    std::vector<std::string> result;
    for (const auto& item : *list) {
        const auto* text = item.if_string();
        if (text == nullptr) {
            return base::fail(invalid(fmt::format("invalid type in `{}`, expected a string", field)));
        }
        // The order of the file is kept, and so are repeated names, because the lists stand for
        // ordered columns.
        result.push_back(*text);
    }
    return result;
}

Outcome read_key_to_dim(const base::JsonValue& value, Stats& out) {
    const auto* groups = value.if_object();
    if (groups == nullptr) {
        return base::fail(invalid("invalid type for `key_to_dim`, expected a map"));
    }
    for (const auto& [group, members] : *groups) {
        const auto* features = members.if_object();
        if (features == nullptr) {
            return base::fail(invalid(fmt::format("invalid type for `key_to_dim.{}`, expected a map", group)));
        }
        // Indexing creates the group at once, so a group without features still appears in the
        // result, with an empty map.
        auto& dims = out.key_to_dim[group];
        for (const auto& [feature, bounds] : *features) {
            const auto* pair = bounds.if_array();
            // The null pointers chain: the second bound is looked at only if the first was found,
            // and the first only in an array of exactly two. A non-null second bound therefore
            // proves the whole form, so [0, 78] passes while [0], [0, -1] and [0, 78.5] fail.
            const auto* first =
                pair != nullptr && pair->size() == 2 ? std::get_if<std::uint64_t>(&(*pair)[0].storage()) : nullptr;
            const auto* second = first != nullptr ? std::get_if<std::uint64_t>(&(*pair)[1].storage()) : nullptr;
            if (second == nullptr) {
                return base::fail(invalid(
                    fmt::format("invalid value for `key_to_dim.{}.{}`, expected [first, end]", group, feature)));
            }
            dims[feature] = {*first, *second};
        }
    }
    return {};
}

}  // namespace

std::string StatsError::message() const {
    switch (kind) {
        case StatsErrorKind::Read:
            return fmt::format("cannot read {}: {}", subject, detail);
        case StatsErrorKind::InvalidJson:
            return fmt::format("invalid stats JSON: {}", subject);
        case StatsErrorKind::Missing:
            return fmt::format("stats are missing {}", subject);
    }
    // Reached only if kind holds a value outside the enumeration.
    return subject;
}

base::Result<Stats, StatsError> Stats::from_json(std::string_view text) {
    auto parsed = base::parse_json(text);
    if (!parsed) {
        return base::fail(invalid(parsed.error().display()));
    }
    // The pointers taken from here on lead into the parsed document, which stays alive until the
    // function returns; what goes into the result is copied.
    const auto* top = parsed->if_object();
    if (top == nullptr) {
        return base::fail(invalid("invalid type, expected a map"));
    }
    Stats result;
    const auto* stats = top->find("stats");
    if (stats == nullptr) {
        return base::fail(invalid("missing field `stats`"));
    }
    if (stats->if_object() == nullptr) {
        return base::fail(invalid("invalid type for `stats`, expected a map"));
    }
    // Each entry is read in full, even if none of the name lists mentions it.
    for (const auto& [name, value] : *stats->if_object()) {
        result.stats[name] = TRY(key_stats(value, name));
    }
    result.input_keys = TRY(names(*top, "input_keys", true));
    result.output_keys = TRY(names(*top, "output_keys", true));
    result.measure_keys = TRY(names(*top, "measure_keys", false));
    result.graph_keys = TRY(names(*top, "graph_keys", false));
    // Without this field the map stays empty, which is not an error.
    if (const auto* dims = top->find("key_to_dim")) {
        TRY(read_key_to_dim(*dims, result));
    }
    // Only output names are checked against the statistics. An input, measure or graph name
    // without an entry passes, so code that looks one up has to allow for its absence.
    for (const auto& key : result.output_keys) {
        if (!result.stats.contains(key)) {
            return base::fail(StatsError{
                StatsErrorKind::Missing, fmt::format("normalization of output {}", base::json_string_text(key)), {}});
        }
    }
    return result;
}

}  // namespace quova_virtuoso::stats
