/*
 * Takes a batch of regions through sharing on both sides. The coordinator sorts its regions, fixes
 * their sizes, maps its own views and chooses a descriptor for each; the helper computes what it
 * expects, compares the manifest with that, checks the received files and maps them. Entries are
 * in ascending id order, so a position means the same region in manifests, descriptors and specs.
 * Each side asks for its activation specs first, where errors can still be reported, and then
 * converts its views into owners, a step that treats a failed check as a broken invariant.
 */
#include "tunla/regions/shared_batch.h"

#include <fcntl.h>

#include <algorithm>
#include <optional>
#include <set>

#include "base/invariant.h"

namespace tunla::regions {

namespace {

using session::AbsoluteDeadline;
using K = SharedBatchError::Kind;

// Leaves out F_SEAL_SEAL on purpose, because the seals against new writers have to be added later.
constexpr int kFixedSize = F_SEAL_SHRINK | F_SEAL_GROW;
// F_SEAL_FUTURE_WRITE refuses new writable mappings and writes but leaves an existing writable
// view working, whereas F_SEAL_WRITE would be refused while such a view exists. F_SEAL_SEAL then
// freezes the set of seals.
constexpr int kNoMoreWriters = F_SEAL_FUTURE_WRITE | F_SEAL_SEAL;

SharedBatchError batch_error(K kind) {
    return SharedBatchError{kind, {}};
}
SharedBatchError memory_failure(const PlatformMemoryError& e) {
    return SharedBatchError{K::Memory, e};
}

// Carries a result of the memory layer into this layer's error type, so that TRY can be used on it
// here. The void case is separate because it has no value to move out.
template <class T>
base::Result<T, SharedBatchError> or_memory_failure(base::Result<T, PlatformMemoryError> result) {
    if (!result) {
        return base::fail(memory_failure(result.error()));
    }
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return std::move(result).value();
    }
}

// Called at the start of an operation and again for each region in the longer loops, so a large
// batch stops soon after its deadline instead of running to the end.
base::Result<void, SharedBatchError> before(const AbsoluteDeadline& deadline) {
    if (deadline.is_expired()) {
        return base::fail(batch_error(K::DeadlineExpired));
    }
    return {};
}

bool zero_nonce(const ShareNonce& nonce) {
    return std::all_of(nonce.begin(), nonce.end(), [](uint8_t b) { return b == 0; });
}

}  // namespace

std::string SharedBatchError::message() const {
    switch (kind) {
        case K::InvalidBatch:
            return "The regions of a transfer batch cannot be shared as they are.";
        case K::InvalidSize:
            return "A shared region is larger than the session allows.";
        case K::DeadlineExpired:
            return "The deadline passed while shared regions were being prepared.";
        case K::WrongProvenance:
            return "A shared region does not come from this session's transfer.";
        case K::WrongObject:
            return "A shared region grants other access or another size than announced.";
        case K::GuardUnavailable:
            return "Guard pages could not be placed around a shared region that requires them.";
        case K::Memory:
            return memory.message();
    }
    return "The shared regions could not be transferred.";
}

base::Result<void, SharedBatchError> check_specs(const std::vector<ActiveRegionSpec>& specs) {
    // An empty batch is refused as well as one that is too large.
    if (specs.empty() || specs.size() > kLargestBatch) {
        return base::fail(batch_error(K::InvalidBatch));
    }
    for (size_t i = 0; i < specs.size(); ++i) {
        const ActiveRegionSpec& spec = specs[i];
        // Strictly ascending ids give both order and uniqueness: 3, 5, 9 passes, while 3, 3 and 5,
        // 3 fail.
        if ((i > 0 && !(specs[i - 1].id < spec.id)) || spec.length == 0 || spec.length > spec.mapped_length) {
            return base::fail(batch_error(K::WrongProvenance));
        }
    }
    return {};
}

// One region as the coordinator holds it while the transfer runs: the file itself, the descriptor the helper
// receives, and the coordinator's own view.
struct MixedDirectionBatch::Entry {
    RegionId id;
    ShareNonce nonce{};
    uint64_t length = 0;
    uint64_t mapped_length = 0;
    bool receiver_writes = false;
    // Kept open for identity and seal checks even when the helper receives `read_only` instead.
    MemoryFile file;
    std::optional<MemoryFile> read_only;  // what the helper receives of a region this side writes
    Mapping view;
    uint8_t guard_policy = kGuardWanted;
};

MixedDirectionBatch::MixedDirectionBatch(std::vector<Entry> entries, AbsoluteDeadline deadline)
    : entries_(std::move(entries)), deadline_(deadline) {}
// The move operations and the destructor are defined here because they need the complete `Entry`,
// which is defined just above.
MixedDirectionBatch::MixedDirectionBatch(MixedDirectionBatch&&) noexcept = default;
MixedDirectionBatch& MixedDirectionBatch::operator=(MixedDirectionBatch&&) noexcept = default;
MixedDirectionBatch::~MixedDirectionBatch() = default;

namespace {

/// The coordinator's read-only view of a region the helper writes, opened from a read-only descriptor so that it
/// can never be made writable again.
base::Result<Mapping, SharedBatchError> reader_view(const MemoryFile& file, uint64_t length, uint8_t policy) {
    MemoryFile read_only = TRY(or_memory_failure(file.reopen_read_only()));
    // The view outlives `read_only`, which is closed on return. `map` may succeed without guards,
    // so a required guard is checked separately.
    Mapping view = TRY(or_memory_failure(Mapping::map(read_only, length, ViewAccess::Read, policy != kGuardNone)));
    if (policy == kGuardRequired && !view.guarded()) {
        return base::fail(batch_error(K::GuardUnavailable));
    }
    return view;
}

}  // namespace

base::Result<MixedDirectionBatch, SharedBatchError> MixedDirectionBatch::prepare(TransferBatch batch,
                                                                                 uint32_t authority,
                                                                                 AbsoluteDeadline deadline) {
    TRY(before(deadline));
    if (authority != kMemoryFileAuthority) {
        return base::fail(batch_error(K::WrongProvenance));
    }
    std::vector<PreparedRegion> regions = std::move(batch).take_regions();
    if (regions.empty()) {
        return base::fail(batch_error(K::InvalidBatch));
    }
    // Gives the entries the order that the manifest and the helper use. Duplicates end up side by
    // side, where `validate_prepared_entries` finds them.
    std::sort(regions.begin(), regions.end(), [](const auto& a, const auto& b) { return a.id() < b.id(); });

    // Returning early releases the entries made so far and the regions not yet processed.
    std::vector<Entry> entries;
    for (PreparedRegion& region : regions) {
        TRY(before(deadline));
        if (region.id().is_zero() || zero_nonce(region.share_nonce()) || region.length() == 0 ||
            region.length() > region.mapped_length()) {
            return base::fail(batch_error(K::InvalidBatch));
        }
        Entry entry;
        entry.id = region.id();
        entry.nonce = region.share_nonce();
        entry.length = region.length();
        // Read before `take_memory`, because a region reports a mapped length of zero once its
        // view has been moved out.
        entry.mapped_length = region.mapped_length();
        entry.receiver_writes = region.receiver_writes();
        entry.guard_policy = region.guard_policy();
        // From here on the region no longer scrubs its memory, and an early return only unmaps and
        // closes it.
        auto [file, view] = std::move(region).take_memory();
        const uint64_t size = TRY(or_memory_failure(file.size()));
        // The view, the file and the announced length must agree exactly before the size is
        // sealed, since a seal cannot be taken back.
        if (view.length() != entry.mapped_length || size != entry.mapped_length) {
            PlatformMemoryError e;
            e.kind = PlatformMemoryError::Kind::InvalidViewSize;
            e.first = entry.mapped_length;
            e.second = size;
            return base::fail(memory_failure(e));
        }
        // Fixes the size before any descriptor can leave this process, so the other side cannot
        // truncate the file under a mapped view.
        TRY(or_memory_failure(file.add_seals(kFixedSize)));
        if (entry.receiver_writes) {
            // The helper writes this region, so it receives the file itself; this side reads it only.
            entry.view = TRY(reader_view(file, entry.mapped_length, entry.guard_policy));
        } else {
            // The unguarded view from allocation is kept as the fallback in case no guards can be
            // placed.
            entry.view = std::move(view);
            if (entry.guard_policy != kGuardNone) {
                // This second writable mapping has to be made before the seals below, which would
                // refuse it. Both views show the same file, so the application's bytes are already
                // visible through the new one.
                auto guarded = Mapping::map(file, entry.mapped_length, ViewAccess::ReadWrite, true);
                // Success alone is not enough, as `map` may return a plain view. With
                // `kGuardWanted`, a failure or a plain view leaves the fallback in place; with
                // `kGuardRequired`, it ends the preparation.
                if (guarded && guarded->guarded()) {
                    entry.view = std::move(guarded).value();
                } else if (entry.guard_policy == kGuardRequired) {
                    return base::fail(batch_error(K::GuardUnavailable));
                }
            }
            // Now that its writer has mapped it, nobody may map it writable again; the helper gets a descriptor
            // that opens it for reading only.
            TRY(or_memory_failure(file.add_seals(kNoMoreWriters)));
            // Reopened rather than duplicated, since the helper checks the access mode of what it
            // receives. The seals set through `file` hold for this descriptor too.
            entry.read_only = TRY(or_memory_failure(file.reopen_read_only()));
        }
        entry.file = std::move(file);
        entries.push_back(std::move(entry));
    }
    MixedDirectionBatch prepared(std::move(entries), deadline);
    // Finds what the loop does not look for: too many regions, repeated ids and two regions backed
    // by one file.
    TRY(prepared.validate_prepared_entries());
    return prepared;
}

base::Result<void, SharedBatchError> MixedDirectionBatch::validate_prepared_entries() const {
    if (entries_.empty() || entries_.size() > kLargestBatch) {
        return base::fail(batch_error(K::InvalidBatch));
    }
    // Device and inode identify a file whatever its descriptor number, so two descriptors of one
    // file count as a repetition.
    std::set<std::pair<uint64_t, uint64_t>> files;
    for (size_t i = 0; i < entries_.size(); ++i) {
        TRY(before(deadline_));
        const Entry& entry = entries_[i];
        auto identity = entry.file.identity();
        const bool sendable = entry.receiver_writes || (entry.read_only && entry.read_only->fd() >= 0);
        // The order of the tests matters: `identity` is dereferenced only after it is known to
        // hold a value. Inserting into `files` both records the file and reports whether it was
        // already there.
        if (entry.id.is_zero() || entry.file.fd() < 0 || !sendable || !identity || !files.insert(*identity).second ||
            (i > 0 && !(entries_[i - 1].id < entry.id)) || entry.length == 0 || entry.length > entry.mapped_length ||
            entry.mapped_length != entry.view.length()) {
            return base::fail(batch_error(K::WrongProvenance));
        }
    }
    return before(deadline_);
}

base::Result<std::vector<ActiveRegionSpec>, SharedBatchError> MixedDirectionBatch::activation_specs() const {
    TRY(before(deadline_));
    // Repeated here because the owners are built without error returns, so a bad entry has to be
    // found now.
    TRY(validate_prepared_entries());
    std::vector<ActiveRegionSpec> specs;
    specs.reserve(entries_.size());
    for (const Entry& entry : entries_) {
        // The last value tells whether this side writes the region, hence the negation; the helper
        // passes the flag unchanged for the same region.
        specs.push_back({entry.id, entry.length, entry.mapped_length, entry.guard_policy, !entry.receiver_writes});
    }
    TRY(check_specs(specs));
    return specs;
}

base::Result<void, SharedBatchError> MixedDirectionBatch::revalidate_before_send() const {
    TRY(before(deadline_));
    TRY(validate_prepared_entries());
    for (const Entry& entry : entries_) {
        if (entry.receiver_writes) {
            const int seals = TRY(or_memory_failure(entry.file.seals()));
            // `prepare` does not put this seal on a region the helper writes; `import` adds it
            // after the helper has mapped its view. The check therefore passes only after that
            // step, and it works from this side because seals belong to the file.
            if ((seals & F_SEAL_FUTURE_WRITE) == 0) {
                return base::fail(batch_error(K::WrongObject));
            }
        }
    }
    return {};
}

// Leaves `index` at zero, since `TransferManifest::new_with_authority` sorts and numbers the
// entries.
std::vector<ManifestEntry> MixedDirectionBatch::manifest_entries() const {
    std::vector<ManifestEntry> entries;
    for (const Entry& entry : entries_) {
        ManifestEntry m;
        m.id = entry.id;
        m.share_nonce = entry.nonce;
        m.length = entry.length;
        m.mapped_length = entry.mapped_length;
        m.receiver_writes = entry.receiver_writes ? 1 : 0;
        m.writer_side = 1 + m.receiver_writes;
        entries.push_back(m);
    }
    return entries;
}

std::vector<uint64_t> MixedDirectionBatch::reservation_lengths() const {
    std::vector<uint64_t> lengths;
    lengths.reserve(entries_.size());
    for (const Entry& entry : entries_) {
        // Counts the pages of the view without its guards: a 5000-byte region gives 8192 with
        // 4096-byte pages.
        lengths.push_back(entry.mapped_length);
    }
    return lengths;
}

std::vector<int> MixedDirectionBatch::descriptors() const {
    std::vector<int> fds;
    fds.reserve(entries_.size());
    for (const Entry& entry : entries_) {
        // These descriptors are borrowed. The batch still owns them and closes them when its
        // entries go away, so they must be sent before that. Dereferencing `read_only` relies on
        // `validate_prepared_entries` having found it present.
        fds.push_back(entry.receiver_writes ? entry.file.fd() : entry.read_only->fd());
    }
    return fds;
}

std::vector<std::unique_ptr<SharedRegionOwner>> MixedDirectionBatch::into_active_region_owners() && {
    auto page = system_page_size();
    base::invariant(page.has_value(), "activation preflight validated page size");
    std::vector<std::unique_ptr<SharedRegionOwner>> owners;
    for (Entry& entry : entries_) {
        // Failures here are treated as programming errors, so `activation_specs` has to succeed
        // before this is called.
        base::invariant(entry.view.address() != nullptr && entry.view.length() == entry.mapped_length,
                        "activation preflight validated coordinator mapping");
        owners.push_back(std::make_unique<SharedRegionOwner>(std::move(entry.view), *page));
    }
    // Closes this side's descriptors. The views moved into the owners stay mapped without them.
    entries_.clear();  // the helper holds its own descriptors by now
    return owners;
}

base::Result<ExpectedMixedDirectionBatch, SharedBatchError> ExpectedMixedDirectionBatch::create(
    const ExpectedBatch& batch, const session::SessionLimits& limits, AbsoluteDeadline deadline) {
    TRY(before(deadline));
    if (!limits.validate()) {
        return base::fail(batch_error(K::InvalidBatch));
    }
    const auto& regions = batch.regions();
    // Cheap checks on counts and on the unrounded total come before any page arithmetic.
    if (regions.size() > limits.max_batch_regions || regions.size() > limits.max_active_regions ||
        batch.total_length() > limits.max_batch_bytes) {
        return base::fail(batch_error(K::InvalidBatch));
    }
    TRY(or_memory_failure(system_page_size()));
    ExpectedMixedDirectionBatch expected;
    expected.deadline_ = deadline;
    expected.total_length_ = batch.total_length();
    for (const ExpectedRegion& region : regions) {
        if (region.length > limits.max_region_bytes) {
            return base::fail(batch_error(K::InvalidSize));
        }
        const uint64_t mapped = TRY(or_memory_failure(page_rounded(region.length)));
        // Each rounded length is below 2^63, but a sum of several can still pass 2^64.
        if (__builtin_add_overflow(expected.total_mapped_length_, mapped, &expected.total_mapped_length_)) {
            return base::fail(batch_error(K::InvalidSize));
        }
        expected.entries_.push_back({region.id, region.length, mapped, region.receiver_writes});
    }
    // The byte limits apply to whole pages too. Two regions of 5000 bytes total 10000 but occupy
    // 16384 with 4096-byte pages, so a limit of 12000 passes the earlier check and fails here.
    if (expected.total_mapped_length_ > limits.max_batch_bytes ||
        expected.total_mapped_length_ > limits.max_active_bytes) {
        return base::fail(batch_error(K::InvalidSize));
    }
    return expected;
}

std::vector<uint64_t> ExpectedMixedDirectionBatch::reservation_lengths() const {
    std::vector<uint64_t> lengths;
    lengths.reserve(entries_.size());
    for (const Entry& entry : entries_) {
        lengths.push_back(entry.mapped_length);
    }
    return lengths;
}

// Compares position by position, so the expected regions must be in the manifest's ascending id
// order. The share nonces are not compared, because the expectation holds none.
bool ExpectedMixedDirectionBatch::matches_manifest(const TransferManifest& manifest) const {
    const auto& entries = manifest.entries();
    // Equal counts are established before the loop, which uses one index for both lists.
    if (manifest.authority() != kMemoryFileAuthority || entries.size() != entries_.size() ||
        manifest.total_length() != total_length_ || manifest.total_mapped_length() != total_mapped_length_) {
        return false;
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        const ManifestEntry& m = entries[i];
        const Entry& e = entries_[i];
        const uint32_t flag = e.receiver_writes ? 1 : 0;
        if (m.id != e.id || m.receiver_writes != flag || m.writer_side != writer_side_of(e.receiver_writes) ||
            m.length != e.length || m.mapped_length != e.mapped_length || m.index != i) {
            return false;
        }
    }
    return true;
}

struct ImportedMixedDirectionBatch::Entry {
    bool receiver_writes = false;
    Mapping view;
    ManifestEntry manifest;
};

ImportedMixedDirectionBatch::ImportedMixedDirectionBatch(std::vector<Entry> entries) : entries_(std::move(entries)) {}
// Defined after `Entry` for the same reason as in the coordinator's batch: moving or destroying
// the vector needs the complete type.
ImportedMixedDirectionBatch::ImportedMixedDirectionBatch(ImportedMixedDirectionBatch&&) noexcept = default;
ImportedMixedDirectionBatch& ImportedMixedDirectionBatch::operator=(ImportedMixedDirectionBatch&&) noexcept = default;
ImportedMixedDirectionBatch::~ImportedMixedDirectionBatch() = default;

namespace {

/// Proves that a received file grants exactly what the manifest announces for a region: its announced size, sealed
/// so it can never shrink or grow, and, for a region the helper only reads, sealed against writable mappings and
/// opened read-only.
base::Result<void, SharedBatchError> check_received(const MemoryFile& file, uint64_t mapped_length,
                                                    bool receiver_writes) {
    auto seals = file.seals();
    auto size = file.size();
    auto writable = file.opened_writable();
    // A descriptor that cannot answer these queries, for example one that is no memory file, is
    // refused as the wrong object.
    if (!seals || !size || !writable) {
        return base::fail(batch_error(K::WrongObject));
    }
    const bool no_more_writers = (*seals & F_SEAL_FUTURE_WRITE) != 0;
    // The last two tests accept two combinations. A region the helper writes must be opened
    // writable and not yet carry the future-write seal, or the helper could not map it. A region
    // it reads must be opened read-only and carry the seal, since the access mode alone could be
    // got round by reopening the file.
    if (*size != mapped_length || (*seals & kFixedSize) != kFixedSize || *writable != receiver_writes ||
        no_more_writers == receiver_writes) {
        return base::fail(batch_error(K::WrongObject));
    }
    return {};
}

}  // namespace

base::Result<ImportedMixedDirectionBatch, SharedBatchError> ExpectedMixedDirectionBatch::import(
    const TransferManifest& manifest, std::vector<base::UniqueFd> descriptors) const {
    // Every descriptor not yet consumed is closed when `descriptors` goes out of scope.
    TRY(before(deadline_));
    // Ties the number of descriptors to the manifest and the manifest to `entries_`, so index `i`
    // is valid in all three lists below.
    if (descriptors.size() != manifest.entries().size() || !matches_manifest(manifest)) {
        return base::fail(batch_error(K::WrongProvenance));
    }
    std::set<std::pair<uint64_t, uint64_t>> seen;
    std::vector<ImportedMixedDirectionBatch::Entry> imported;
    for (size_t i = 0; i < descriptors.size(); ++i) {
        TRY(before(deadline_));
        const Entry& expected = entries_[i];
        // Takes ownership, so the descriptor is closed at the end of this iteration while the view
        // keeps the file alive.
        MemoryFile file = MemoryFile::adopt(std::move(descriptors[i]));
        auto identity = file.identity();
        // A file that arrives twice is refused, so two regions cannot share the same bytes.
        if (file.fd() < 0 || !identity || !seen.insert(*identity).second) {
            return base::fail(batch_error(K::WrongObject));
        }
        // Checked before mapping, so that the size is known to be right and fixed by the time a
        // view exists.
        TRY(check_received(file, expected.mapped_length, expected.receiver_writes));
        const ViewAccess access = expected.receiver_writes ? ViewAccess::ReadWrite : ViewAccess::Read;
        // Guards are requested, but a plain view is accepted, which matches the `kGuardWanted`
        // reported in `activation_specs`.
        Mapping view = TRY(or_memory_failure(Mapping::map(file, expected.mapped_length, access, true)));
        if (expected.receiver_writes) {
            // Mapped by its writer: from now on no descriptor of it can map it writable again.
            TRY(or_memory_failure(file.add_seals(kNoMoreWriters)));
        }
        // Keeps the manifest entry beside the view, so that the two can be compared again before
        // activation.
        imported.push_back({expected.receiver_writes, std::move(view), manifest.entries()[i]});
    }
    return ImportedMixedDirectionBatch(std::move(imported));
}

base::Result<std::vector<ActiveRegionSpec>, SharedBatchError> ImportedMixedDirectionBatch::activation_specs(
    AbsoluteDeadline deadline) const {
    TRY(before(deadline));
    std::vector<ActiveRegionSpec> specs;
    for (size_t i = 0; i < entries_.size(); ++i) {
        const Entry& entry = entries_[i];
        const ManifestEntry& m = entry.manifest;
        const bool sides_agree = m.writer_side == writer_side_of(entry.receiver_writes) &&
                                 m.receiver_writes == (entry.receiver_writes ? 1 : 0);
        // Zero nonces are caught here, since `matches_manifest` does not look at them. The view's
        // length is compared as well, which ties each announced region to what was really mapped.
        if (m.index != i || !sides_agree || m.id.is_zero() || zero_nonce(m.share_nonce) || m.length == 0 ||
            m.length > m.mapped_length || m.mapped_length != entry.view.length()) {
            return base::fail(batch_error(K::WrongProvenance));
        }
        specs.push_back({m.id, m.length, m.mapped_length, kGuardWanted, entry.receiver_writes});
    }
    // Adds the rules that concern the batch as a whole: its size and strictly ascending ids.
    TRY(check_specs(specs));
    return specs;
}

std::vector<std::unique_ptr<SharedRegionOwner>> ImportedMixedDirectionBatch::into_active_region_owners() && {
    auto page = system_page_size();
    base::invariant(page.has_value(), "activation preflight validated page size");
    std::vector<std::unique_ptr<SharedRegionOwner>> owners;
    for (Entry& entry : entries_) {
        // A missing view is a broken invariant at this point, not an error to report; the message
        // says which kind of region was affected.
        base::invariant(entry.view.address() != nullptr, entry.receiver_writes
                                                             ? "activation preflight validated imported writer"
                                                             : "activation preflight validated imported reader");
        owners.push_back(std::make_unique<SharedRegionOwner>(std::move(entry.view), *page));
    }
    // The views now belong to the owners, so what is dropped here is the emptied entries and their
    // manifest data.
    entries_.clear();
    return owners;
}

}  // namespace tunla::regions
