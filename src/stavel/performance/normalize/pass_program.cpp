/*
 * Reads a comma-separated pass list piece by piece and appends its numbers to the caller's pool,
 * returning the run they occupy. Numbers are pushed before the whole list is known to be good, so
 * a failure part-way cuts the pool back to its starting length and leaves earlier runs intact.
 */
#include "stavel/performance/normalize/pass_program.h"

#include "base/checked.h"
#include "stavel/performance/navigation/metadata.h"

namespace stavel_performance::normalize {

NormalizedPassProgram compile_pass_program(std::optional<std::string_view> text, std::vector<std::uint32_t>& pool,
                                           std::uint32_t pool_limit, bool& overflowed) {
    if (!text) {
        return {};
    }
    const std::size_t start = pool.size();
    const auto reject = [&] {
        pool.resize(start);
        return NormalizedPassProgram{NormalizedPassProgram::Kind::Invalid, {}};
    };
    std::size_t at = 0;
    while (true) {
        const std::size_t comma = text->find(',', at);
        const std::string_view piece = text->substr(at, comma == std::string_view::npos ? text->npos : comma - at);
        // One piece read as a list of one: trimmed, a positive 32-bit number with an optional "+".
        const auto number = navigation::normalize_navigation_filter(piece);
        // The size test keeps the first number from being compared with the last one of an earlier
        // run; "2, 2" fails here on its second piece.
        if (!number || (pool.size() > start && number->front() <= pool.back())) {
            return reject();
        }
        if (pool.size() >= pool_limit) {
            overflowed = true;
            return reject();
        }
        pool.push_back(number->front());
        if (comma == std::string_view::npos) {
            break;
        }
        at = comma + 1;
    }
    return {NormalizedPassProgram::Kind::Passes,
            {base::saturating_cast<std::uint32_t>(start), base::saturating_cast<std::uint32_t>(pool.size() - start)}};
}

}  // namespace stavel_performance::normalize
