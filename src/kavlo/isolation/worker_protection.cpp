/*
 * Decodes the policy text, checks its limits and sets them on the calling process with setrlimit.
 * apply_from_environment runs that chain and stops at the first failure. Decoding judges the form
 * of the text and validation the range of the values, so a policy filled in by code can be checked
 * as well. The flags and the unapplied limit are decoded, but apply_rlimits does not use them.
 */
#include "kavlo/isolation/worker_protection.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "base/utf8.h"

namespace kavlo_isolation::workerprotection {

namespace {

constexpr const char* kInvalid = "invalid authenticated worker protection policy";
constexpr const char* kNonzero = "the limit must be nonzero";
constexpr const char* kBelowInfinity = "the limit must be below RLIM_INFINITY";
// One less than 2^63 - 1, which is RLIM_INFINITY on macOS, so a finite limit cannot be taken for
// no limit.
constexpr std::uint64_t kLargestLimit = (std::uint64_t{1} << 63) - 2;

std::optional<bool> decode_flag(std::string_view field) {
    if (field == "0") {
        return false;
    }
    if (field == "1") {
        return true;
    }
    return std::nullopt;
}

/// "-" is no limit; otherwise a nonzero decimal number that fits 64 bits, with one optional "+" before it.
std::optional<std::optional<std::uint64_t>> decode_limit(std::string_view field) {
    // The outer optional says whether the field is well formed, the inner one whether there is a
    // limit: "-" gives a present outer and an empty inner, "abc" an empty outer.
    if (field == "-") {
        return std::optional<std::uint64_t>{};
    }
    // The size test leaves a lone "+" in place for the digit loop to refuse. "+5" becomes "5", and
    // "++5" fails on its second sign.
    if (field.size() > 1 && field.front() == '+') {
        field.remove_prefix(1);
    }
    if (field.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : field) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        // 18446744073709551615 still fits; with a last digit of 6 the multiplication passes and
        // the addition overflows, so the field is refused instead of wrapping to zero.
        if (__builtin_mul_overflow(value, 10, &value) ||
            __builtin_add_overflow(value, static_cast<std::uint64_t>(c - '0'), &value)) {
            return std::nullopt;
        }
    }
    if (value == 0) {
        return std::nullopt;
    }
    return std::optional<std::uint64_t>{value};
}

std::vector<std::string_view> split_fields(std::string_view text) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t colon = text.find(':', start);
        fields.push_back(text.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
        // An eighth field is enough to prove the text too long, so splitting stops there however
        // many colons follow. Empty fields are kept and counted.
        if (colon == std::string_view::npos || fields.size() > 7) {
            return fields;
        }
        start = colon + 1;
    }
}

}  // namespace

std::optional<WorkerProtectionPolicy> decode_policy(std::string_view text) {
    const auto fields = split_fields(text);
    // The count is tested first, which keeps the indexing here and below in range.
    if (fields.size() != 7 || fields[0] != "1") {
        return std::nullopt;
    }
    const auto first = decode_flag(fields[1]);
    const auto second = decode_flag(fields[2]);
    const auto third = decode_flag(fields[3]);
    const auto unapplied = decode_limit(fields[4]);
    const auto cpu = decode_limit(fields[5]);
    const auto descriptors = decode_limit(fields[6]);
    if (!first || !second || !third || !unapplied || !cpu || !descriptors) {
        return std::nullopt;
    }
    WorkerProtectionPolicy policy;
    policy.first_flag = *first;
    policy.second_flag = *second;
    policy.third_flag = *third;
    policy.unapplied_limit = *unapplied;
    // The text carries whole seconds only, so the fraction check in validate_resources matters
    // just for policies built in code.
    if (*cpu) {
        policy.cpu_time = CpuTime{**cpu, 0};
    }
    policy.open_descriptors = *descriptors;
    return policy;
}

base::Result<void, ValidationError> validate_resources(const WorkerProtectionPolicy& policy) {
    if (policy.unapplied_limit && *policy.unapplied_limit == 0) {
        return base::fail(ValidationError{Resource::Unapplied, kNonzero});
    }
    if (policy.cpu_time) {
        const CpuTime cpu = *policy.cpu_time;
        if (cpu.seconds == 0 && cpu.nanoseconds == 0) {
            return base::fail(ValidationError{Resource::CpuTime, kNonzero});
        }
        if (cpu.nanoseconds != 0) {
            return base::fail(
                ValidationError{Resource::CpuTime, "POSIX CPU limits must be an exact whole number of seconds"});
        }
        // decode_limit accepts anything up to 2^64 - 1, so this is the check that keeps a huge
        // number in the text from reaching setrlimit.
        if (cpu.seconds > kLargestLimit) {
            return base::fail(ValidationError{Resource::CpuTime, kBelowInfinity});
        }
    }
    if (policy.open_descriptors) {
        if (*policy.open_descriptors == 0) {
            return base::fail(ValidationError{Resource::OpenDescriptors, kNonzero});
        }
        if (*policy.open_descriptors > kLargestLimit) {
            return base::fail(ValidationError{Resource::OpenDescriptors, kBelowInfinity});
        }
    }
    if (policy.fourth_slot && *policy.fourth_slot == 0) {
        return base::fail(ValidationError{Resource::FourthSlot, kNonzero});
    }
    return {};
}

base::Result<void, ProtectionError> apply_rlimits(const WorkerProtectionPolicy& policy) {
    if (policy.cpu_time) {
        const std::uint64_t seconds = policy.cpu_time->seconds;
        const rlim_t limit = static_cast<rlim_t>(seconds < 1 ? 1 : seconds);
        // The hard limit is lowered together with the soft one, so an unprivileged process cannot
        // raise it again later.
        const rlimit cpu{limit, limit};
        if (::setrlimit(RLIMIT_CPU, &cpu) != 0) {
            return base::fail(ProtectionError{"setrlimit(RLIMIT_CPU)", errno});
        }
    }
    if (policy.open_descriptors) {
        const rlimit files{static_cast<rlim_t>(*policy.open_descriptors),
                           static_cast<rlim_t>(*policy.open_descriptors)};
        // By now the CPU limit is already in force, and a failure here does not undo it.
        if (::setrlimit(RLIMIT_NOFILE, &files) != 0) {
            return base::fail(ProtectionError{"setrlimit(RLIMIT_NOFILE)", errno});
        }
    }
    return {};
}

base::Result<void, ProtectionError> apply_from_environment() {
    const char* value = std::getenv(kPolicyVariable);
    if (value == nullptr) {
        return {};
    }
    const std::string_view text(value);
    if (!base::is_valid_utf8(text)) {
        return base::fail(ProtectionError{"non-UTF-8 worker policy"});
    }
    const auto policy = decode_policy(text);
    // Malformed text and out-of-range limits give the same message, and neither has changed any
    // limit at this point.
    if (!policy || !validate_resources(*policy)) {
        return base::fail(ProtectionError{kInvalid});
    }
    return apply_rlimits(*policy);
}

}  // namespace kavlo_isolation::workerprotection
