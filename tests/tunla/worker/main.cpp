// The worker the session tests start: the receiver's side of a session, driven by the coordinator's control frames.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tunla/core/bytes.h"
#include "tunla/process/channel.h"
#include "tunla/process/spawn.h"
#include "tunla/session/session.h"
#include "worker/allocations.h"
#include "worker/laps.h"
#include "worker/protocol.h"

namespace {

using namespace tunla::session;
using namespace tunla_test;

// The deadline is a fixed moment counted from this call, so each wait asks for a new one instead
// of sharing one.
AbsoluteDeadline in_seconds(int seconds) {
    return AbsoluteDeadline::after(std::chrono::seconds(seconds)).value();
}

SessionLimits limits() {
    return SessionLimits{1 << 20, 1 << 22, 1 << 24, 1 << 16, 64, 4096, 65464, 16};
}

std::vector<uint8_t> text(const std::string& s) {
    return {s.begin(), s.end()};
}

// A frame as a forked child of this worker would forge it: right token, right sequence, wrong process.
void forge_control_frame(const std::string& nonce_text, uint64_t sequence) {
    // Needs the nonce as 64 hex digits, two to a byte: "0a" becomes 10. An empty text makes stoi
    // throw.
    tunla::process::ChannelToken token{};
    for (size_t i = 0; i < 32; ++i) {
        token[i] = static_cast<uint8_t>(std::stoi(nonce_text.substr(2 * i, 2), nullptr, 16));
    }
    // A 72-byte header and four zero payload bytes. The sizes written below must follow this
    // buffer: 72 for the header, 76 for the whole, 4 for the payload. The token fills bytes 32 to
    // 63 and the sequence bytes 64 to 71.
    std::vector<uint8_t> frame(72 + 4, 0);
    std::span<uint8_t> out(frame);
    const char magic[] = "TNLXAPP1";
    // Copies eight bytes because the array also holds a terminating zero, which is not part of the
    // frame.
    std::memcpy(frame.data(), magic, 8);
    tunla_core::store_le<uint16_t>(out, 8, 1);
    tunla_core::store_le<uint32_t>(out, 12, 72);
    tunla_core::store_le<uint32_t>(out, 16, 76);
    tunla_core::store_le<uint32_t>(out, 20, 4);
    tunla_core::store_le<uint32_t>(out, 24, kReport);
    std::copy(token.begin(), token.end(), frame.begin() + 32);
    tunla_core::store_le<uint64_t>(out, 64, sequence);
    auto sent = tunla::process::send_channel_message(tunla::process::kBootstrapDescriptor, token,
                                                     tunla::process::RecordKind::ZeroRights, frame, {}, in_seconds(30));
    ::_exit(sent ? 0 : 1);
}

// Tries two ways round a read-only view and answers with one word for each, such as
// "mprotect-refused reopen-refused". The view has to be the page-aligned start of its mapping, as
// both attempts depend on that address.
std::string try_writing(const tunla::regions::ActiveReader& reader, const uint8_t* view) {
    std::string report;
    // The view itself cannot be made writable.
    void* page = const_cast<uint8_t*>(view);
    report += ::mprotect(page, 4096, PROT_READ | PROT_WRITE) == 0 ? "mprotect-ok " : "mprotect-refused ";
    // Nor can a new descriptor of the same memory map it writable.
    char path[128];
    // The kernel names these entries by the exact start and end of a mapping, so the length is
    // rounded up to whole pages: 5000 gives 9095 - 903 = 8192. A name that matches no mapping
    // fails to open too, and would read as a refusal.
    std::snprintf(
        path, sizeof path, "/proc/self/map_files/%lx-%lx", reinterpret_cast<unsigned long>(view),
        reinterpret_cast<unsigned long>(view) + reader.usable_length() + 4095 - (reader.usable_length() + 4095) % 4096);
    int fd = ::open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        report += "reopen-refused";
    } else {
        // MAP_SHARED is what makes this a test: a private writable mapping would only write to a
        // copy.
        void* mapped = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        report += mapped == MAP_FAILED ? "map-refused" : "map-ok";
        if (mapped != MAP_FAILED) {
            ::munmap(mapped, 4096);
        }
        ::close(fd);
    }
    return report;
}

// The descriptors open and the environment names, in order, as the worker found them when it started.
std::string start_description;

void describe_start(char** environment) {
    // Probing each number opens nothing, so the scan does not add a descriptor of its own to the
    // list.
    for (int fd = 0; fd < 1024; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1) {
            char target[256] = {};
            std::string link = "/proc/self/fd/" + std::to_string(fd);
            // readlink writes no terminating zero; the zeroed array and the byte held back supply
            // it. If it fails, the target stays empty.
            [[maybe_unused]] ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
            start_description += "fd " + std::to_string(fd) + " " + target + "\n";
        }
    }
    for (char** entry = environment; *entry != nullptr; ++entry) {
        // Only the name is kept: "PATH=/bin" is listed as "env PATH".
        std::string name(*entry);
        start_description += "env " + name.substr(0, name.find('=')) + "\n";
    }
}

// Takes the bootstrap, negotiates, then answers control frames until one of them ends the worker.
// Failures return a nonzero code that tells the step; 0 means a rejected hello, an orderly close,
// or an exit asked for with 0 or no code.
int serve() {
    const char* nonce = std::getenv("TUNLA_MACH_NONCE");
    // Copied now because a kForkAndSend frame may need it much later, whatever has become of the
    // environment by then.
    const std::string nonce_text = nonce != nullptr ? nonce : "";
    if (!take_receiver_bootstrap()) {
        return 10;
    }
    SessionOptions options;
    options.deadline = in_seconds(60);
    options.limits = limits();
    options.application_payload = text("worker");
    auto negotiating = Session<Receiver, Negotiating>::from_bootstrap(options);
    if (!negotiating) {
        return 11;
    }
    auto decided = Session<Receiver, Negotiating>::decide_after_coordinator(
        std::move(*negotiating), [](std::span<const uint8_t> hello) -> std::expected<int, uint32_t> {
            // Given both ends, equal compares lengths too, so "hell" and "hello!" are rejected
            // like any other text.
            if (std::equal(hello.begin(), hello.end(), kAcceptedHello.begin(), kAcceptedHello.end())) {
                return 1;
            }
            return std::unexpected(kRejectionReasonBase + 3);
        });
    auto* ready = std::get_if<ReceiverReady<int>>(&decided);
    if (ready == nullptr) {
        return std::holds_alternative<Rejection>(decided) ? 0 : 12;
    }
    Session<Receiver, Ready>& session = ready->session;
    // Predicts the sequence of the next frame for the forged one: after two replies the forgery
    // carries 3. A control frame sent without going through reply would put this count out.
    uint64_t sent_frames = 0;
    // Outlives the loop's turns: kReceiveRegions fills it and kTryWritingReadOnly uses it later.
    LapSide side;
    std::optional<tunla::regions::ActiveRegionSet> regions;

    while (true) {
        auto frame = session.receive_control(in_seconds(60));
        if (!frame) {
            return 13;
        }
        auto reply = [&](std::vector<uint8_t> payload) {
            // An empty payload goes out as a single zero byte, so an empty echo comes back one
            // byte long.
            if (payload.empty()) {
                payload.push_back(0);
            }
            ++sent_frames;
            return session.send_control(kReport, payload, in_seconds(30)).has_value();
        };
        switch (frame->kind) {
            case kEcho:
                if (!reply(frame->payload)) {
                    return 14;
                }
                break;
            case kDescribeStart:
                if (!reply(text(start_description))) {
                    return 14;
                }
                break;
            case kReceiveRegions: {
                // The layout is computed from shared constants, so the sizes expected here match
                // those of a coordinator that calls the same function.
                auto set = region_set();
                std::vector<tunla::regions::ExpectedRegion> expected;
                for (uint32_t role : {kAudioIn, kAudioOut, kCommands, kStatus}) {
                    const auto* region = set->region({role});
                    // The last value is true for the regions this worker writes, kAudioOut and
                    // kStatus.
                    expected.push_back({tunla::regions::RegionId(role), region->total_size,
                                        region->writer() == tunla_core::WriterSide::Receiver});
                }
                auto batch = tunla::regions::ExpectedBatch::try_from_regions(expected);
                auto received = session.receive_batch(*batch, in_seconds(60));
                if (!received) {
                    reply(text("receive: " + received.error().message()));
                    return 15;
                }
                // Each bind returns an empty text on success. All four run before the check, so
                // the report can carry several failures at once.
                std::string bound = bind_writer(*received, kAudioOut, set, side.audio_out);
                bound += bind_writer(*received, kStatus, set, side.control_out);
                bound += bind_reader(*received, kAudioIn, set, side.audio_in);
                bound += bind_reader(*received, kCommands, set, side.control_in);
                if (!bound.empty()) {
                    reply(text("bind: " + bound));
                    return 16;
                }
                // A region validates only before its first publication: the coordinator waits for this.
                if (!reply(text("bound"))) {
                    return 16;
                }
                LapResult laps = run_watched_laps(side, false, in_seconds(120));
                // A failure of the laps themselves comes first; trapped calls are looked at only
                // when there is none. This is the request's second reply, after "bound": "laps 0"
                // when nothing failed and no allocation was counted. A reported failure does not
                // end the worker.
                std::string outcome = laps.failure.empty() ? trapped_calls_failure(laps) : laps.failure;
                if (!reply(text(outcome.empty() ? "laps " + std::to_string(laps.allocations) : outcome))) {
                    return 17;
                }
                break;
            }
            case kForkAndSend: {
                pid_t child = ::fork();
                if (child == 0) {
                    // Does not return: it ends in _exit, which keeps the child out of the parent's
                    // loop and its exit handlers.
                    forge_control_frame(nonce_text, sent_frames + 1);
                }
                // The status is not passed on and no reply is sent. Waiting reaps the child and
                // holds back the next request until its attempt is over.
                int status = 0;
                ::waitpid(child, &status, 0);
                break;
            }
            case kStartGrandchild: {
                // Left running and not waited for, with copies of the descriptors open at the
                // fork. The coordinator learns its pid from the reply.
                pid_t child = ::fork();
                if (child == 0) {
                    while (true) {
                        ::pause();
                    }
                }
                if (!reply(text(std::to_string(child)))) {
                    return 18;
                }
                break;
            }
            case kTryWritingReadOnly: {
                // Valid only after kReceiveRegions has bound the reader. The coordinator writes
                // this region, so the worker's view of it is the one to test.
                const auto& mapping = side.audio_in->mapping();
                if (!reply(text(try_writing(mapping.reader(), mapping.base())))) {
                    return 19;
                }
                break;
            }
            case kExitWith:
                // The first payload byte becomes the exit code, so {7} exits with 7. The session
                // is not closed through try_close.
                return frame->payload.empty() ? 0 : frame->payload[0];
            case kCloseAndExit:
                // The bound readers and writers are dropped before the session closes; only a
                // Closed result then counts as success.
                side = LapSide{};
                regions.reset();
                return std::holds_alternative<Closed>(Session<Receiver, Ready>::try_close(std::move(session))) ? 0 : 20;
            default:
                return 21;
        }
    }
}

/// Announces itself to the coordinator with a bootstrap message spoiled as `how` says ("nonce": one byte of the
/// nonce differs, "reserved": a reserved byte is set, "grandchild": a child of this worker sends it, "silent": none
/// is sent), then waits to be killed.
int announce(const std::string& how) {
    const char* nonce = std::getenv("TUNLA_MACH_NONCE");
    if (nonce == nullptr || std::strlen(nonce) != 64) {
        return 30;
    }
    // Eight bytes of magic, 32 of nonce and 1120 zeros, 1160 in all.
    std::vector<uint8_t> message(8 + 32 + 1120, 0);
    std::memcpy(message.data(), "TNLXMACH", 8);
    for (size_t i = 0; i < 32; ++i) {
        message[8 + i] = static_cast<uint8_t>(std::stoi(std::string(nonce + 2 * i, 2), nullptr, 16));
    }
    if (how == "nonce") {
        // Flipping the lowest bit changes the byte whatever its value: 0x0a becomes 0x0b.
        message[8 + 31] ^= 1;
    } else if (how == "reserved") {
        message.back() = 1;
    }
    auto send = [&] {
        return tunla::process::send_raw(tunla::process::kBootstrapDescriptor, message, {}, in_seconds(30)).has_value();
    };
    // The child inherits the finished message and the descriptor, so only the sending process
    // differs. Its exit status is ignored.
    if (how == "grandchild") {
        const pid_t child = ::fork();
        if (child == 0) {
            ::_exit(send() ? 0 : 1);
        }
        ::waitpid(child, nullptr, 0);
    } else if (how != "silent" && !send()) {
        return 31;
    }
    // pause returns after a handled signal, hence the loop.
    while (true) {
        ::pause();
    }
}

}  // namespace

extern char** environ;

int main(int argc, char** argv) {
    // Comes first so that the list shows the process as it was started, before serve takes the
    // bootstrap.
    describe_start(environ);
    if (argc >= 2 && std::strcmp(argv[1], "serve") == 0) {
        return serve();
    }
    if (argc >= 3 && std::strcmp(argv[1], "announce") == 0) {
        return announce(argv[2]);
    }
    // Reached for an unknown mode, a missing one, or "announce" without its second argument.
    return 2;
}
