/*
 * Converts a program identity snapshot to and from one binary blob: a header of magic, version and
 * body length, then the fields in a fixed order with no names or padding. The encoder pushes the
 * snapshot through a Writer that grows a byte buffer, and the decoder pulls it back through a
 * Reader that moves a cursor over the body. Both sides must list the same fields in the same
 * order, so a change to one needs the matching change to the other. The first failure stops either
 * direction and returns an error text. Rules that tie fields together are enforced while decoding.
 */
#include "kavlo/isolation/program_identity_wire.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "base/unicode.h"
#include "base/utf8.h"
#include "kavlo/isolation/program_identity_bounds.h"

namespace kavlo_isolation::program_identity_wire {

namespace {

using namespace kavlo::program_identity;
using Failure = const char*;
// Holds either a decoded value or a failure text. The texts are string literals, so they can be
// passed up through several calls without being copied or freed.
template <class T>
using Read = base::Result<T, Failure>;

// Returned by both places where the Reader takes bytes, raw() and string(), when fewer bytes
// remain than the field needs.
constexpr Failure kTruncated = "program identity blob is truncated";
// Shared by the spots that require an output to be present exactly when its result class is Ok:
// slots, program names and the value-to-text observation.
constexpr Failure kDisagree = "program identity result and decoded output disagree";

// ---------------------------------------------------------------------------------------------------------------
// Writing

class Writer {
  public:
    // Lays down the header before any field can be written. The length is unknown at this point,
    // so eight zero bytes hold its place until finish() fills them in. The reservation merely
    // avoids early regrowth and sets no limit on the blob.
    Writer() {
        bytes_.reserve(4096);
        bytes_.insert(bytes_.end(), kMagic.begin(), kMagic.end());
        u32(kVersion);
        u64(0);
    }
    void u8(std::uint8_t v) { bytes_.push_back(v); }
    void u32(std::uint32_t v) { raw(v); }
    void i32(std::int32_t v) { raw(v); }
    void u64(std::uint64_t v) { raw(v); }
    // Stores the bit pattern, so the double comes back exactly as it was, including negative zero
    // and NaN payloads.
    void f64(double v) { raw(std::bit_cast<std::uint64_t>(v)); }
    void boolean(bool v) { u8(v ? 1 : 0); }
    // Writes a 32-bit byte count and then the bytes, with no terminator. The bound is tested
    // first, so an oversized string adds nothing to the buffer and the narrowing of the size keeps
    // its value. An empty string is four zero bytes.
    [[nodiscard]] base::Result<void, Failure> string(const std::string& s) {
        if (s.size() > kStringBound) {
            return base::fail("program identity name exceeds the string bound");
        }
        u32(static_cast<std::uint32_t>(s.size()));
        bytes_.insert(bytes_.end(), s.begin(), s.end());
        return {};
    }
    // Writes a presence byte and, if there is a value, hands it to the callback. The callback's
    // own result is returned so that a failure inside it reaches the caller.
    template <class T, class F>
    auto option(const std::optional<T>& value, F&& write) -> decltype(write(*value)) {
        u8(value ? 1 : 0);
        if (value) {
            return write(*value);
        }
        // Absence has to return the same type as the callback, so a default-constructed result is
        // returned; it also works when that type is void.
        return decltype(write(*value))();
    }
    // Takes one byte when absent and five when present: the tag 1 followed by the four value
    // bytes. Reader::tag() accepts no tag other than 0 or 1.
    void option_i32(const std::optional<std::int32_t>& v) {
        u8(v ? 1 : 0);
        if (v) {
            i32(*v);
        }
    }
    void option_u32(const std::optional<std::uint32_t>& v) {
        u8(v ? 1 : 0);
        if (v) {
            u32(*v);
        }
    }
    void option_u64(const std::optional<std::uint64_t>& v) {
        u8(v ? 1 : 0);
        if (v) {
            u64(*v);
        }
    }
    void option_f64(const std::optional<double>& v) {
        u8(v ? 1 : 0);
        if (v) {
            f64(*v);
        }
    }
    // The tag keeps an absent string apart from an empty one: absent is the single byte 0, while
    // empty is the byte 1 followed by a zero length.
    [[nodiscard]] base::Result<void, Failure> option_string(const std::optional<std::string>& v) {
        u8(v ? 1 : 0);
        if (v) {
            return string(*v);
        }
        return {};
    }
    // The class is sent beside the code although it can be derived from it, because
    // Reader::result() recomputes it and refuses a pair that does not match.
    void result(std::int32_t code, ProgramResultClass klass) {
        i32(code);
        u8(static_cast<std::uint8_t>(klass));
    }

    // Callable on an rvalue Writer, since it moves the buffer out and leaves the Writer with
    // nothing usable. The size test covers header and body together.
    [[nodiscard]] base::Result<std::vector<std::uint8_t>, Failure> finish() && {
        if (bytes_.size() > kBlobBound) {
            return base::fail("program identity blob exceeds the sideband blob bound");
        }
        // The stored length excludes the header. With 8 bytes of magic, 4 of version and 8 of
        // length, a 120-byte blob records 100.
        const std::uint64_t body = bytes_.size() - kHeaderBytes;
        // Offset 12 is where the constructor left the zero placeholder, after the magic and the
        // version. Changing the size of either one moves this offset and the matching ones in the
        // decoder.
        std::memcpy(bytes_.data() + 12, &body, 8);
        return std::move(bytes_);
    }

  private:
    template <class T>
    void raw(T v) {
        // The old size is kept because resize() may move the storage; the write position is worked
        // out again from data() afterwards. Bytes are copied in the machine's own order, so both
        // ends must share it.
        const std::size_t at = bytes_.size();
        bytes_.resize(at + sizeof(T));
        std::memcpy(bytes_.data() + at, &v, sizeof(T));
    }
    std::vector<std::uint8_t> bytes_;
};

void write_walk_count(Writer& w, const ProgramWalkCount& c) {
    w.i32(c.reported);
    w.u32(c.kept);
    w.u32(c.succeeded);
}

void write_optional_walk_count(Writer& w, const std::optional<ProgramWalkCount>& c) {
    w.u8(c ? 1 : 0);
    if (c) {
        write_walk_count(w, *c);
    }
}

// Field order must match read_failed_slot(), which also refuses an entry whose class is Ok.
void write_failed_slot(Writer& w, const ProgramFailedSlot& f) {
    w.u8(static_cast<std::uint8_t>(f.kind));
    w.u32(f.index);
    w.option_i32(f.owner_id);
    w.result(f.result, f.result_class);
    w.boolean(f.written);
}

// Carries the fields that exist for Verified and Reported identities. The kind is not written
// here, since write_identity() has already sent it and the reader needs it first to know whether
// these fields follow.
[[nodiscard]] base::Result<void, Failure> write_identity_metadata(Writer& w, const ProgramIdentity& id) {
    w.i32(id.unit_id);
    w.option_i32(id.program_list_id);
    w.option_u32(id.parameter_id);
    w.option_i32(id.program_index);
    TRY(w.option_string(id.name));
    w.u8(static_cast<std::uint8_t>(id.provenance));
    return {};
}

[[nodiscard]] base::Result<void, Failure> write_identity(Writer& w, const ProgramIdentity& id) {
    w.u8(static_cast<std::uint8_t>(id.kind));
    // Other kinds are sent as the kind byte alone, so anything set in their remaining fields is
    // dropped. read_identity() tests the same two kinds, and the two conditions must change
    // together.
    if (id.kind == ProgramIdentity::Kind::Verified || id.kind == ProgramIdentity::Kind::Reported) {
        TRY(write_identity_metadata(w, id));
    }
    return {};
}

// Writes a count and then the values. The caller supplies the error text because the same layout
// serves both slot indices and parameter ids.
[[nodiscard]] base::Result<void, Failure> write_index_list(Writer& w, const std::vector<std::uint32_t>& list,
                                                           Failure too_long) {
    if (list.size() > kIndexListBound) {
        return base::fail(too_long);
    }
    w.u32(static_cast<std::uint32_t>(list.size()));
    for (std::uint32_t v : list) {
        w.u32(v);
    }
    return {};
}

// The kind byte decides which fields follow, and fields belonging to other kinds are not sent. A
// new kind needs a case here, the same case in read_issue(), and a new upper limit there if it
// becomes the last enumerator.
[[nodiscard]] base::Result<void, Failure> write_issue(Writer& w, const ProgramIdentityIssue& issue) {
    using K = ProgramIdentityIssue::Kind;
    w.u8(static_cast<std::uint8_t>(issue.kind));
    switch (issue.kind) {
        case K::UnitInfoUnavailable:
            break;
        case K::NegativeCount:
            w.u8(static_cast<std::uint8_t>(issue.walk));
            w.option_i32(issue.program_list_id);
            w.i32(issue.count);
            break;
        case K::FailedSlot:
            write_failed_slot(w, issue.failed);
            break;
        case K::DuplicateUnitId:
        case K::DuplicateProgramListId:
            w.i32(issue.id);
            TRY(write_index_list(w, issue.indices, "program identity issue index list is too long"));
            break;
        case K::DuplicateProgramChangeParameters:
            w.i32(issue.unit_id);
            TRY(write_index_list(w, issue.parameter_ids, "program identity issue id list is too long"));
            break;
        case K::UnitMissing:
        case K::NoProgramChangeParameter:
            w.i32(issue.unit_id);
            break;
        case K::ProgramListMissing:
            w.i32(issue.unit_id);
            // This layout has no presence tag for the list id, so an absent one goes out as 0 and
            // comes back as a present 0. The mismatch and blank-name cases treat their ids the
            // same way.
            w.i32(issue.program_list_id.value_or(0));
            break;
        case K::ProgramCountMismatch:
            w.i32(issue.unit_id);
            w.i32(issue.program_list_id.value_or(0));
            w.u32(issue.parameter_id.value_or(0));
            w.i32(issue.program_count);
            w.i32(issue.step_count);
            break;
        case K::SelectionInvalid:
            w.i32(issue.unit_id);
            // Here the parameter id does carry a presence tag, unlike in the mismatch case, so an
            // absent id survives the round trip.
            w.option_u32(issue.parameter_id);
            w.u8(static_cast<std::uint8_t>(issue.validity));
            break;
        case K::BlankProgramName:
            w.i32(issue.program_list_id.value_or(0));
            w.i32(issue.program_index);
            break;
    }
    return {};
}

void write_truncation(Writer& w, const ProgramObservationTruncation& t) {
    using K = ProgramObservationTruncation::Kind;
    w.u8(static_cast<std::uint8_t>(t.kind));
    switch (t.kind) {
        case K::Walk:
            w.u8(static_cast<std::uint8_t>(t.walk));
            w.i32(t.reported);
            break;
        case K::ProgramList:
            w.i32(t.program_list_id);
            w.i32(t.reported);
            break;
        case K::ProgramNames:
            w.u64(t.requested);
            w.i32(t.kept);
            w.i32(t.limit);
            // Kept and limit have just been written, so leaving here avoids sending them a second
            // time through the shared tail. The bytes still have the order read_truncation()
            // expects: requested, kept, limit.
            return;
    }
    w.i32(t.kept);
    w.i32(t.limit);
}

// Writes the head common to unit, list and parameter slots, then lets the callback write the
// payload. The tag follows the presence of the value, not the class, whereas read_slot() insists
// that the two agree.
template <class Slot, class Value>
[[nodiscard]] base::Result<void, Failure> write_slot(Writer& w, const Slot& slot, Value&& value) {
    w.u32(slot.index);
    w.result(slot.result, slot.result_class);
    w.boolean(slot.written);
    w.u8(slot.value ? 1 : 0);
    if (slot.value) {
        TRY(value(*slot.value));
    }
    return {};
}

// The bound itself is allowed: with a bound of 8, a count of 8 passes and 9 fails. The encoder
// calls this before narrowing a list size to 32 bits.
[[nodiscard]] base::Result<void, Failure> check_count(std::size_t count, std::size_t bound, Failure text) {
    if (count > bound) {
        return base::fail(text);
    }
    return {};
}

// ---------------------------------------------------------------------------------------------------------------
// Reading

class Reader {
  public:
    // Expects the bytes after the header. The span is not a copy, so the blob must stay alive
    // while the Reader is in use.
    explicit Reader(std::span<const std::uint8_t> body) : body_(body) {}

    [[nodiscard]] Read<std::uint8_t> u8() { return raw<std::uint8_t>(); }
    [[nodiscard]] Read<std::uint32_t> u32() { return raw<std::uint32_t>(); }
    [[nodiscard]] Read<std::int32_t> i32() { return raw<std::int32_t>(); }
    [[nodiscard]] Read<std::uint64_t> u64() { return raw<std::uint64_t>(); }
    [[nodiscard]] Read<double> f64() { return std::bit_cast<double>(TRY(raw<std::uint64_t>())); }
    // Accepts 0 and 1 and nothing else, so each flag has a single encoding. tag() applies the same
    // rule with its own text, which lets an error tell a bad flag from a bad presence byte.
    [[nodiscard]] Read<bool> boolean() {
        const std::uint8_t v = TRY(u8());
        if (v > 1) {
            return base::fail("program identity boolean is invalid");
        }
        return v == 1;
    }
    [[nodiscard]] Read<bool> tag() {
        const std::uint8_t v = TRY(u8());
        if (v > 1) {
            return base::fail("program identity option tag is unknown");
        }
        return v == 1;
    }
    /// A tag byte naming one of the kinds of `E` up to `last`, which the writer stores as the kind's value.
    template <class E>
    [[nodiscard]] Read<E> kind(E last, Failure unknown) {
        const std::uint8_t v = TRY(u8());
        if (v > static_cast<std::uint8_t>(last)) {
            return base::fail(unknown);
        }
        return static_cast<E>(v);
    }
    // Reads the presence byte and runs the callback when it is 1. The value type is taken from the
    // callback's result, so any of the read functions can be wrapped.
    template <class F>
    [[nodiscard]] auto option(F&& read) -> Read<std::optional<typename std::invoke_result_t<F&>::value_type>> {
        using T = typename std::invoke_result_t<F&>::value_type;
        const bool present = TRY(tag());
        // Starts as a success that holds an empty optional, which keeps "absent" distinct from
        // "failed". A failure in the callback returns early through TRY.
        Read<std::optional<T>> out(std::in_place);
        if (present) {
            out->emplace(TRY(read()));
        }
        return out;
    }
    [[nodiscard]] Read<std::optional<std::int32_t>> option_i32() {
        return option([&] { return i32(); });
    }
    [[nodiscard]] Read<std::optional<std::uint32_t>> option_u32() {
        return option([&] { return u32(); });
    }
    [[nodiscard]] Read<std::optional<std::uint64_t>> option_u64() {
        return option([&] { return u64(); });
    }
    [[nodiscard]] Read<std::optional<double>> option_f64() {
        return option([&] { return f64(); });
    }
    [[nodiscard]] Read<std::string> string() {
        const std::uint32_t length = TRY(u32());
        // The announced length is checked against the bound first and the remaining bytes second,
        // both before any text is touched or copied.
        if (length > kStringBound) {
            return base::fail("program identity name exceeds the string bound");
        }
        if (body_.size() - at_ < length) {
            return base::fail(kTruncated);
        }
        // This view points into the blob, so validation needs no allocation. The returned string
        // is a separate copy and does not depend on the blob's lifetime.
        const std::string_view text(reinterpret_cast<const char*>(body_.data() + at_), length);
        if (!base::is_valid_utf8(text)) {
            return base::fail("program identity name is not valid UTF-8");
        }
        // The cursor moves past the text once it has been accepted; the four length bytes were
        // already consumed by u32().
        at_ += length;
        return std::string(text);
    }
    [[nodiscard]] Read<std::optional<std::string>> option_string() {
        return option([&] { return string(); });
    }
    /// A result code and the class that must agree with it.
    [[nodiscard]] Read<std::pair<std::int32_t, ProgramResultClass>> result() {
        const std::int32_t code = TRY(i32());
        const auto klass = TRY(kind(ProgramResultClass::Error, "program identity result-category tag is unknown"));
        // The class is derived again from the code. A code that class_of() maps to Ok but that
        // arrives tagged Error is refused, so later checks can rely on the class alone.
        if (klass != class_of(code)) {
            return base::fail("program identity result code and category disagree");
        }
        return std::pair{code, klass};
    }
    // The decoder asks this after the last field to detect leftover bytes.
    [[nodiscard]] bool at_end() const { return at_ == body_.size(); }

  private:
    template <class T>
    [[nodiscard]] Read<T> raw() {
        // The cursor does not pass the end, so the subtraction cannot wrap. Comparing what remains
        // also avoids adding to the cursor: with 10 bytes and the cursor at 8, a 4-byte read sees
        // 2 left and fails without moving.
        if (body_.size() - at_ < sizeof(T)) {
            return base::fail(kTruncated);
        }
        T v;
        // Copying instead of casting the pointer matters because fields are packed and may start
        // at any alignment.
        std::memcpy(&v, body_.data() + at_, sizeof(T));
        at_ += sizeof(T);
        return v;
    }
    std::span<const std::uint8_t> body_;
    std::size_t at_ = 0;
};

[[nodiscard]] Read<ProgramWalkCount> read_walk_count(Reader& r) {
    // Braced initialisation evaluates its elements from left to right, so the three reads follow
    // the wire order. Ordinary call arguments would not give that guarantee.
    ProgramWalkCount c{TRY(r.i32()), TRY(r.u32()), TRY(r.u32())};
    // Kept 3 with succeeded 4 is refused, since no more slots can succeed than were kept. The
    // reported count is passed through unchecked, so it may be negative.
    if (c.kept > kSlotBound || c.succeeded > c.kept) {
        return base::fail("program identity walk count is inconsistent");
    }
    return c;
}

[[nodiscard]] Read<std::optional<ProgramWalkCount>> read_optional_walk_count(Reader& r) {
    return r.option([&] { return read_walk_count(r); });
}

[[nodiscard]] Read<ProgramFreshness> read_freshness(Reader& r) {
    using Kind = ProgramFreshness::Kind;
    ProgramFreshness f{TRY(r.kind(Kind::Untracked, "program identity freshness tag is unknown"))};
    // The two counters are on the wire for Changed alone, matching the condition in the encoder.
    // For other kinds they keep their initial values.
    if (f.kind == Kind::Changed) {
        f.before = TRY(r.u64());
        f.after = TRY(r.u64());
    }
    return f;
}

[[nodiscard]] Read<ProgramWalkKind> read_walk_kind(Reader& r) {
    return r.kind(ProgramWalkKind::Parameters, "program identity walk-kind tag is unknown");
}

/// A slot's common head; the value that follows is present exactly when the class is Ok.
template <class T, class ReadValue>
[[nodiscard]] Read<ProgramMetadataSlot<T>> read_slot(Reader& r, ReadValue&& read_value) {
    ProgramMetadataSlot<T> slot;
    slot.index = TRY(r.u32());
    std::tie(slot.result, slot.result_class) = TRY(r.result());
    slot.written = TRY(r.boolean());
    const bool present = TRY(r.tag());
    // Both directions are refused: an Ok slot without a value and a failed slot with one. Code
    // that receives a decoded slot can therefore test either the class or the value.
    if (present != (slot.result_class == ProgramResultClass::Ok)) {
        return base::fail(kDisagree);
    }
    if (present) {
        slot.value = TRY(read_value());
    }
    return slot;
}

[[nodiscard]] Read<ProgramMetadataSlot<ProgramUnitMetadata>> read_unit_slot(Reader& r) {
    return read_slot<ProgramUnitMetadata>(r, [&]() -> Read<ProgramUnitMetadata> {
        ProgramUnitMetadata u;
        u.id = TRY(r.i32());
        u.parent_id = TRY(r.i32());
        u.name = TRY(r.string());
        u.program_list_id = TRY(r.i32());
        return u;
    });
}

// Reads one program list and its names. The running total is owned by the caller, must start at 0
// and must be the same variable for all lists of one snapshot, because it enforces the limit on
// names across lists.
[[nodiscard]] Read<ProgramMetadataSlot<ProgramListMetadata>> read_list_slot(Reader& r, std::uint32_t& names_seen) {
    return read_slot<ProgramListMetadata>(r, [&]() -> Read<ProgramListMetadata> {
        ProgramListMetadata l;
        l.id = TRY(r.i32());
        l.name = TRY(r.string());
        l.program_count = TRY(r.i32());
        const std::uint32_t names = TRY(r.u32());
        if (names > kNamesPerList) {
            return base::fail("program identity has too many names in one program list");
        }
        // The total stays at or below the limit, so this subtraction cannot wrap. If the limit
        // were 1000 with 900 names seen, a list of 100 would pass and one of 101 would fail.
        if (names > kNamesInAll - names_seen) {
            return base::fail("program identity has too many program-name slots");
        }
        names_seen += names;
        // Both limits have been applied by now, so the count read from the blob cannot ask for
        // more memory than they allow.
        l.names.reserve(names);
        for (std::uint32_t i = 0; i < names; ++i) {
            ProgramNameSlot n;
            n.program_list_id = TRY(r.i32());
            n.program_index = TRY(r.u32());
            std::tie(n.result, n.result_class) = TRY(r.result());
            n.written = TRY(r.boolean());
            n.name = TRY(r.option_string());
            // Each name has its own result, so one list can mix names that were read with names
            // that failed. An Ok name may be empty but must be present.
            if (n.name.has_value() != (n.result_class == ProgramResultClass::Ok)) {
                return base::fail(kDisagree);
            }
            l.names.push_back(std::move(n));
        }
        return l;
    });
}

// The step count, flags and normalized value are taken as they come; no range is applied to them
// here.
[[nodiscard]] Read<ProgramMetadataSlot<ProgramParameterMetadata>> read_parameter_slot(Reader& r) {
    return read_slot<ProgramParameterMetadata>(r, [&]() -> Read<ProgramParameterMetadata> {
        ProgramParameterMetadata p;
        p.id = TRY(r.u32());
        p.unit_id = TRY(r.i32());
        p.step_count = TRY(r.i32());
        p.flags = TRY(r.i32());
        p.is_program_change = TRY(r.boolean());
        p.normalized_value = TRY(r.f64());
        return p;
    });
}

[[nodiscard]] Read<ProgramSelectionValidity> read_selection_validity(Reader& r) {
    return r.kind(ProgramSelectionValidity::Incomplete, "program identity selection-validity tag is unknown");
}

[[nodiscard]] Read<ProgramSelection> read_selection(Reader& r) {
    ProgramSelection s;
    s.unit_id = TRY(r.i32());
    s.parameter_id = TRY(r.option_u32());
    s.step_count = TRY(r.option_i32());
    s.normalized_value = TRY(r.option_f64());
    s.program_index = TRY(r.option_i32());
    s.validity = TRY(read_selection_validity(r));
    return s;
}

[[nodiscard]] Read<ProgramValueToTextObservation> read_value_to_text(Reader& r) {
    ProgramValueToTextObservation v;
    v.parameter_id = TRY(r.u32());
    v.program_index = TRY(r.i32());
    std::tie(v.result, v.result_class) = TRY(r.result());
    v.written = TRY(r.boolean());
    v.text = TRY(r.option_string());
    if (v.text.has_value() != (v.result_class == ProgramResultClass::Ok)) {
        return base::fail(kDisagree);
    }
    return v;
}

// The kind comes in as an argument because its byte was consumed by read_identity() to decide
// whether this part exists.
[[nodiscard]] Read<ProgramIdentity> read_identity_metadata(Reader& r, ProgramIdentity::Kind kind) {
    ProgramIdentity id;
    id.kind = kind;
    id.unit_id = TRY(r.i32());
    id.program_list_id = TRY(r.option_i32());
    id.parameter_id = TRY(r.option_u32());
    id.program_index = TRY(r.option_i32());
    id.name = TRY(r.option_string());
    id.provenance = TRY(r.kind(ProgramNameProvenance::Reserved, "program identity provenance tag is unknown"));
    return id;
}

[[nodiscard]] Read<ProgramIdentity> read_identity(Reader& r) {
    const auto kind = TRY(r.kind(ProgramIdentity::Kind::Unstable, "program identity trust tag is unknown"));
    if (kind == ProgramIdentity::Kind::Verified || kind == ProgramIdentity::Kind::Reported) {
        return read_identity_metadata(r, kind);
    }
    ProgramIdentity id;
    id.kind = kind;
    return id;
}

[[nodiscard]] Read<ProgramFailedSlot> read_failed_slot(Reader& r) {
    ProgramFailedSlot f;
    f.kind = TRY(r.kind(ProgramSlotKind::ValueToText, "program identity slot-kind tag is unknown"));
    f.index = TRY(r.u32());
    f.owner_id = TRY(r.option_i32());
    std::tie(f.result, f.result_class) = TRY(r.result());
    f.written = TRY(r.boolean());
    // A list of failures must not hold a success. Since result() has already matched class and
    // code, testing the class is enough.
    if (f.result_class == ProgramResultClass::Ok) {
        return base::fail("program identity failed slot carries a successful result");
    }
    return f;
}

// Counterpart of write_index_list(), with the same bound applied before memory is reserved.
[[nodiscard]] Read<std::vector<std::uint32_t>> read_u32_vec(Reader& r, Failure too_long) {
    const std::uint32_t count = TRY(r.u32());
    if (count > kIndexListBound) {
        return base::fail(too_long);
    }
    std::vector<std::uint32_t> values;
    values.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        values.push_back(TRY(r.u32()));
    }
    return values;
}

[[nodiscard]] Read<ProgramIdentityIssue> read_issue(Reader& r) {
    using K = ProgramIdentityIssue::Kind;
    ProgramIdentityIssue issue;
    // The highest kind accepted is BlankProgramName. The switch below must consume exactly what
    // write_issue() wrote for that kind; one field too many or too few would shift everything
    // after it.
    issue.kind = TRY(r.kind(K::BlankProgramName, "program identity issue tag is unknown"));
    switch (issue.kind) {
        case K::UnitInfoUnavailable:
            break;
        case K::NegativeCount:
            issue.walk = TRY(read_walk_kind(r));
            issue.program_list_id = TRY(r.option_i32());
            issue.count = TRY(r.i32());
            break;
        case K::FailedSlot:
            issue.failed = TRY(read_failed_slot(r));
            break;
        case K::DuplicateUnitId:
        case K::DuplicateProgramListId:
            issue.id = TRY(r.i32());
            issue.indices = TRY(read_u32_vec(r, "program identity issue index list is too long"));
            break;
        case K::DuplicateProgramChangeParameters:
            issue.unit_id = TRY(r.i32());
            issue.parameter_ids = TRY(read_u32_vec(r, "program identity issue id list is too long"));
            break;
        case K::UnitMissing:
        case K::NoProgramChangeParameter:
            issue.unit_id = TRY(r.i32());
            break;
        case K::ProgramListMissing:
            issue.unit_id = TRY(r.i32());
            issue.program_list_id = TRY(r.i32());
            break;
        case K::ProgramCountMismatch:
            issue.unit_id = TRY(r.i32());
            issue.program_list_id = TRY(r.i32());
            issue.parameter_id = TRY(r.u32());
            issue.program_count = TRY(r.i32());
            issue.step_count = TRY(r.i32());
            break;
        case K::SelectionInvalid:
            issue.unit_id = TRY(r.i32());
            issue.parameter_id = TRY(r.option_u32());
            issue.validity = TRY(read_selection_validity(r));
            break;
        case K::BlankProgramName:
            issue.program_list_id = TRY(r.i32());
            issue.program_index = TRY(r.i32());
            break;
    }
    return issue;
}

[[nodiscard]] Read<ProgramObservationTruncation> read_truncation(Reader& r) {
    using K = ProgramObservationTruncation::Kind;
    ProgramObservationTruncation t;
    t.kind = TRY(r.kind(K::ProgramNames, "program identity truncation tag is unknown"));
    switch (t.kind) {
        case K::Walk:
            t.walk = TRY(read_walk_kind(r));
            t.reported = TRY(r.i32());
            break;
        case K::ProgramList:
            t.program_list_id = TRY(r.i32());
            t.reported = TRY(r.i32());
            break;
        case K::ProgramNames:
            t.requested = TRY(r.u64());
            break;
    }
    // All three kinds end with these two fields, including ProgramNames, for which the writer
    // sends them inside its own case.
    t.kept = TRY(r.i32());
    t.limit = TRY(r.i32());
    return t;
}

/// A counted list whose count is bounded before anything is reserved.
template <class T, class F>
[[nodiscard]] Read<std::vector<T>> read_list(Reader& r, std::uint32_t bound, Failure too_many, F&& read_one) {
    const std::uint32_t count = TRY(r.u32());
    if (count > bound) {
        return base::fail(too_many);
    }
    std::vector<T> items;
    items.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        items.push_back(TRY(read_one()));
    }
    return items;
}

}  // namespace

// Writes the fields in the exact order in which decode_program_identity_snapshot() reads them.
// List sizes are checked before their counts go out. On failure the partly filled Writer is
// dropped with this call, so the caller receives an error and no partial blob. The host session
// epoch is not written; the decoder's caller supplies it.
base::Result<std::vector<std::uint8_t>, Failure> encode_program_identity_snapshot(const ProgramIdentitySnapshot& s) {
    Writer w;
    w.option_u64(s.revision);
    w.u8(static_cast<std::uint8_t>(s.freshness.kind));
    if (s.freshness.kind == ProgramFreshness::Kind::Changed) {
        w.u64(s.freshness.before);
        w.u64(s.freshness.after);
    }
    w.i32(s.unit_id);
    write_optional_walk_count(w, s.unit_walk);
    write_optional_walk_count(w, s.program_list_walk);
    write_walk_count(w, s.parameter_walk);

    TRY(check_count(s.units.size(), kSlotBound, "program identity has too many unit slots"));
    w.u32(static_cast<std::uint32_t>(s.units.size()));
    for (const auto& slot : s.units) {
        TRY(write_slot(w, slot, [&](const ProgramUnitMetadata& u) -> base::Result<void, Failure> {
            w.i32(u.id);
            w.i32(u.parent_id);
            TRY(w.string(u.name));
            w.i32(u.program_list_id);
            return {};
        }));
    }
    TRY(check_count(s.program_lists.size(), kSlotBound, "program identity has too many program-list slots"));
    w.u32(static_cast<std::uint32_t>(s.program_lists.size()));
    // Counts names over all lists, because many lists that each respect the per-list limit could
    // still exceed the overall one. The decoder's names_seen plays the same part.
    std::size_t names_in_all = 0;
    for (const auto& slot : s.program_lists) {
        TRY(write_slot(w, slot, [&](const ProgramListMetadata& l) -> base::Result<void, Failure> {
            w.i32(l.id);
            TRY(w.string(l.name));
            w.i32(l.program_count);
            TRY(check_count(l.names.size(), kNamesPerList, "program identity has too many names in one program list"));
            // The total is raised before the check and before the names are written, so a list
            // that would cross the limit is refused without any of its names being encoded.
            names_in_all += l.names.size();
            TRY(check_count(names_in_all, kNamesInAll, "program identity has too many program-name slots"));
            w.u32(static_cast<std::uint32_t>(l.names.size()));
            for (const ProgramNameSlot& n : l.names) {
                w.i32(n.program_list_id);
                w.u32(n.program_index);
                w.result(n.result, n.result_class);
                w.boolean(n.written);
                TRY(w.option_string(n.name));
            }
            return {};
        }));
    }
    TRY(check_count(s.parameters.size(), kSlotBound, "program identity has too many parameter slots"));
    w.u32(static_cast<std::uint32_t>(s.parameters.size()));
    for (const auto& slot : s.parameters) {
        TRY(write_slot(w, slot, [&](const ProgramParameterMetadata& p) -> base::Result<void, Failure> {
            w.u32(p.id);
            w.i32(p.unit_id);
            w.i32(p.step_count);
            w.i32(p.flags);
            w.boolean(p.is_program_change);
            w.f64(p.normalized_value);
            return {};
        }));
    }
    const ProgramSelection& sel = s.selection;
    w.i32(sel.unit_id);
    w.option_u32(sel.parameter_id);
    w.option_i32(sel.step_count);
    w.option_f64(sel.normalized_value);
    w.option_i32(sel.program_index);
    w.u8(static_cast<std::uint8_t>(sel.validity));
    // The tag is written by hand, but the layout is the usual optional one, so the decoder reads
    // it with the generic option().
    w.u8(s.value_to_text ? 1 : 0);
    if (const auto& v = s.value_to_text) {
        w.u32(v->parameter_id);
        w.i32(v->program_index);
        w.result(v->result, v->result_class);
        w.boolean(v->written);
        TRY(w.option_string(v->text));
    }
    TRY(write_identity(w, s.identity));
    TRY(check_count(s.failed_slots.size(), kFailedSlotBound, "program identity has too many failed slots"));
    w.u32(static_cast<std::uint32_t>(s.failed_slots.size()));
    for (const auto& f : s.failed_slots) {
        write_failed_slot(w, f);
    }
    TRY(check_count(s.issues.size(), kIssueBound, "program identity has too many issues"));
    w.u32(static_cast<std::uint32_t>(s.issues.size()));
    for (const auto& issue : s.issues) {
        TRY(write_issue(w, issue));
    }
    TRY(check_count(s.truncations.size(), kTruncationBound, "program identity has too many truncations"));
    w.u32(static_cast<std::uint32_t>(s.truncations.size()));
    for (const auto& t : s.truncations) {
        write_truncation(w, t);
    }
    w.u8(static_cast<std::uint8_t>(s.completeness));
    return std::move(w).finish();
}

// Rebuilds a snapshot from a blob, refusing anything that departs from the layout. The header
// checks run from cheap to specific and finish before a field is read. The epoch comes from the
// caller because the blob does not carry it, and zero is not accepted as one.
base::Result<ProgramIdentitySnapshot, Failure> decode_program_identity_snapshot(std::span<const std::uint8_t> blob,
                                                                                std::uint64_t host_session_epoch) {
    if (host_session_epoch == 0) {
        return base::fail("program identity host session epoch is zero");
    }
    if (blob.size() > kBlobBound) {
        return base::fail("program identity blob exceeds the sideband blob bound");
    }
    // The fixed-offset reads below and the subspan that skips the header both need at least this
    // many bytes.
    if (blob.size() < kHeaderBytes) {
        return base::fail("program identity blob is too short for its header");
    }
    if (std::memcmp(blob.data(), kMagic.data(), 8) != 0) {
        return base::fail("program identity blob magic does not match");
    }
    std::uint32_t version = 0;
    std::uint64_t body_length = 0;
    std::memcpy(&version, blob.data() + 8, 4);
    std::memcpy(&body_length, blob.data() + 12, 8);
    if (version != kVersion) {
        return base::fail("program identity blob version is unknown");
    }
    // The length is limited before the header size is added to it, so the next comparison does not
    // do arithmetic on an arbitrary 64-bit number.
    if (body_length > kBodyBound) {
        return base::fail("program identity blob exceeds the sideband blob bound");
    }
    // Exact equality is required, so both a blob that was cut short and one with bytes appended
    // are refused: with a 20-byte header and a stored length of 100, the size has to be 120.
    if (blob.size() != body_length + kHeaderBytes) {
        return base::fail("program identity blob length does not match its header");
    }
    Reader r(blob.subspan(kHeaderBytes));
    ProgramIdentitySnapshot s;
    s.revision = TRY(r.option_u64());
    s.freshness = TRY(read_freshness(r));
    const bool stable = s.freshness.kind == ProgramFreshness::Kind::Stable;
    // A revision must be present for Stable and absent for every other kind. Changed must also
    // show two different counters, so a before and after of 7 and 7 is refused.
    if (s.revision.has_value() != stable ||
        (s.freshness.kind == ProgramFreshness::Kind::Changed && s.freshness.before == s.freshness.after)) {
        return base::fail("program identity revision and freshness disagree");
    }
    s.unit_id = TRY(r.i32());
    s.unit_walk = TRY(read_optional_walk_count(r));
    s.program_list_walk = TRY(read_optional_walk_count(r));
    s.parameter_walk = TRY(read_walk_count(r));
    s.units = TRY(read_list<ProgramMetadataSlot<ProgramUnitMetadata>>(
        r, kSlotBound, "program identity has too many unit slots", [&] { return read_unit_slot(r); }));
    // Lives outside the callback and is captured by reference, so the count carries over from one
    // program list to the next.
    std::uint32_t names_seen = 0;
    s.program_lists = TRY(read_list<ProgramMetadataSlot<ProgramListMetadata>>(
        r, kSlotBound, "program identity has too many program-list slots",
        [&] { return read_list_slot(r, names_seen); }));
    s.parameters = TRY(read_list<ProgramMetadataSlot<ProgramParameterMetadata>>(
        r, kSlotBound, "program identity has too many parameter slots", [&] { return read_parameter_slot(r); }));
    s.selection = TRY(read_selection(r));
    s.value_to_text = TRY(r.option([&] { return read_value_to_text(r); }));
    s.identity = TRY(read_identity(r));
    // Without stable freshness the snapshot may not name a program, so the identity kind has to be
    // Unstable. A stable snapshot is not restricted by this check.
    if (!stable && s.identity.kind != ProgramIdentity::Kind::Unstable) {
        return base::fail("unstable program freshness carries a current identity");
    }
    s.failed_slots = TRY(read_list<ProgramFailedSlot>(r, kFailedSlotBound, "program identity has too many failed slots",
                                                      [&] { return read_failed_slot(r); }));
    s.issues = TRY(read_list<ProgramIdentityIssue>(r, kIssueBound, "program identity has too many issues",
                                                   [&] { return read_issue(r); }));
    s.truncations = TRY(read_list<ProgramObservationTruncation>(
        r, kTruncationBound, "program identity has too many truncations", [&] { return read_truncation(r); }));
    s.completeness = TRY(r.kind(ProgramCompleteness::Incomplete, "program identity completeness tag is unknown"));
    // The header length can match the blob while the fields end early. If the body has 50 bytes
    // and the fields use 48, the remaining 2 are refused here.
    if (!r.at_end()) {
        return base::fail("program identity blob has trailing bytes");
    }
    // Runs once all fields are filled, since it looks at the snapshot as a whole. The epoch is
    // assigned afterwards, so this validation must not depend on it.
    TRY(validate_snapshot_coherence(s));
    s.host_session_epoch = host_session_epoch;
    return s;
}

}  // namespace kavlo_isolation::program_identity_wire
