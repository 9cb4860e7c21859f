/*
 * Turns a session bootstrap error into diagnostic text by visiting the variant it holds.
 * Alternatives without data give their bare name, those wrapping another layer's error put that
 * layer's text in parentheses, and the rest become a record of named fields. An aborted session
 * can hold an earlier error, which goes back through the same function, so the text nests as deep
 * as the errors do.
 */
#include "kavlo/isolation/bootstrap_error.h"

#include "base/debug_text.h"
#include "base/overloaded.h"

namespace kavlo_isolation::session {

namespace b = bootstrap;

std::string debug_text_of(const SessionBootstrapError& error) {
    // The inner text goes in as it is, without quotes, so a truncated block-wire error reads
    // BlockWire(Truncated { needed: 16, actual: 3 }).
    auto tuple = [](std::string_view name, const std::string& inner) { return std::string(name) + "(" + inner + ")"; };
    // For the alternatives that hold nothing but a reason. The pointer must not be null, because
    // string_view measures the text; the default empty string meets this.
    auto reason = [](std::string_view name, const char* text) {
        return base::DebugRecord(name).field("reason", std::string_view(text)).finish();
    };
    // std::visit needs a handler for each alternative, so a type added to the variant without a
    // lambda here stops the build.
    return std::visit(
        base::overloaded{
            [&](const b::Session& e) { return tuple("Session", e.failure.message()); },
            [&](const b::Rejected& e) {
                // The cleanup facts are optional; a present message is wrapped in Some(...) so
                // that it cannot be mistaken for the bare None of an absent one.
                return base::DebugRecord("Rejected")
                    .field_text("by", tunla::session::to_string(e.by))
                    .field("reason", e.reason)
                    .field_text("cleanup", e.cleanup ? "Some(" + e.cleanup->message() + ")" : std::string("None"))
                    .finish();
            },
            [&](const b::Hello& e) { return tuple("Hello", records::debug_text_of(e.error)); },
            [&](const b::ZeroSourceRevision&) { return std::string("ZeroSourceRevision"); },
            [&](const b::UnexpectedControlKind& e) {
                return base::DebugRecord("UnexpectedControlKind").field("kind", e.kind).finish();
            },
            [&](const b::Record& e) { return tuple("Record", records::debug_text_of(e.error)); },
            [&](const b::Compose& e) { return tuple("Compose", plane::debug_text_of(e.error)); },
            [&](const b::PeerFault& e) { return tuple("PeerFault", records::debug_text_of(e.fault)); },
            [&](const b::Batch& e) { return tuple("Batch", e.error.message()); },
            [&](const b::Setup& e) { return tuple("Setup", layout::debug_text_of(e.error)); },
            [&](const b::Region& e) { return tuple("Region", e.error.message()); },
            [&](const b::DataPlaneFault& e) { return tuple("DataPlaneFault", records::debug_text_of(e.fault)); },
            [&](const b::EchoDeadlineExpired&) { return std::string("EchoDeadlineExpired"); },
            [&](const b::RealtimeDeadlineExpired&) { return std::string("RealtimeDeadlineExpired"); },
            [&](const b::BlockWire& e) { return tuple("BlockWire", blockwire::debug_text_of(e.error)); },
            [&](const b::PrepareRejected&) { return std::string("PrepareRejected"); },
            [&](const b::RealtimeProtocol& e) {
                return base::DebugRecord("RealtimeProtocol").field("kind", e.kind).finish();
            },
            [&](const b::RealtimePrepare& e) { return reason("RealtimePrepare", e.reason); },
            [&](const b::EditorOp& e) { return reason("EditorOp", e.reason); },
            [&](const b::OfflinePrepare& e) { return reason("OfflinePrepare", e.reason); },
            [&](const b::OfflineProtocol& e) {
                return base::DebugRecord("OfflineProtocol")
                    .field("reason", std::string_view(e.reason))
                    .field("detail", e.detail)
                    .finish();
            },
            [&](const b::OfflineDeadlineExpired&) { return std::string("OfflineDeadlineExpired"); },
            [&](const b::OfflineRender& e) {
                return base::DebugRecord("OfflineRender").field("fault_bits", e.fault_bits).finish();
            },
            [&](const b::Aborted& e) {
                base::DebugRecord record("Aborted");
                // The recursive step: the pointer is tested before it is followed, and a null one
                // ends the nesting with None. Unlike the abort failure below, the nested error is
                // not wrapped in Some(...).
                record.field_text("error", e.error ? debug_text_of(*e.error) : std::string("None"));
                std::string abort = "None";
                if (e.abort) {
                    // Absence shows at two levels: no outcome at all leaves abort as None, while
                    // an outcome without a failure gives a record whose failure field is None.
                    abort = base::DebugRecord("CoordinatorAbortOutcome")
                                .field_text("cleanup", e.abort->cleanup.message())
                                .field_text("failure", e.abort->failure ? "Some(" + e.abort->failure->message() + ")"
                                                                        : std::string("None"))
                                .finish();
                }
                return record.field_text("abort", abort).field_text("leases", e.leases.message()).finish();
            },
        },
        error.value);
}

}  // namespace kavlo_isolation::session
