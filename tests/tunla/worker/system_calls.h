// A watch on the system calls of one thread: a filter installed on that thread alone traps every call but the
// thread's own exit, and a signal handler counts each trapped call and fails it instead of making it. The count is
// read from memory once the thread has ended, since the watched thread cannot make a call to report it.
#pragma once

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <ucontext.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace tunla_test {

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
// A sanitizer's runtime makes calls of its own on the watched thread (pipes to probe memory, maps, its reports);
// with them failed it cannot even tell why it stops, and the process ends as if it had passed.
inline constexpr const char* kSystemCallsUnwatchable = "a sanitizer's runtime makes system calls of its own";
#elif defined(__x86_64__) || defined(__aarch64__)
inline constexpr const char* kSystemCallsUnwatchable = nullptr;
#else
inline constexpr const char* kSystemCallsUnwatchable = "trapped calls are failed only on x86-64 and AArch64";
#endif

struct TrappedCalls {
    uint64_t count = 0;
    int first = -1;  // the number of the first trapped call
};

namespace system_call_watch {

inline std::atomic<bool> counting{false};
inline std::atomic<uint64_t> trapped{0};
inline std::atomic<int> first{-1};

inline void on_trapped_call(int, siginfo_t* info, void* context) {
    if (counting.load(std::memory_order_relaxed)) {
        if (trapped.fetch_add(1, std::memory_order_relaxed) == 0) {
            first.store(info->si_syscall, std::memory_order_relaxed);
        }
    }
    // The call was not made: it fails as a call the kernel does not know would.
    auto* machine = &static_cast<ucontext_t*>(context)->uc_mcontext;
#if defined(__x86_64__)
    machine->gregs[REG_RAX] = -ENOSYS;
#elif defined(__aarch64__)
    machine->regs[0] = static_cast<uint64_t>(-ENOSYS);
#else
    (void)machine;
#endif
}

}  // namespace system_call_watch

/// Traps and counts the system calls of the thread that calls `begin`, from then until `end`. Construct it, and
/// destroy it, on a thread that is not watched; the thread that called `begin` stays filtered until it ends.
class SystemCallWatch {
  public:
    SystemCallWatch() {
        system_call_watch::trapped.store(0);
        system_call_watch::first.store(-1);
        struct sigaction action {};
        action.sa_sigaction = system_call_watch::on_trapped_call;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        installed_ = ::sigaction(SIGSYS, &action, &previous_) == 0;
    }
    ~SystemCallWatch() {
        if (installed_) {
            ::sigaction(SIGSYS, &previous_, nullptr);
        }
    }
    SystemCallWatch(const SystemCallWatch&) = delete;
    SystemCallWatch& operator=(const SystemCallWatch&) = delete;

    /// Filters the calling thread; false if the filter could not be installed. Without the flag that synchronises
    /// threads, the filter applies to this thread alone.
    bool begin() {
        if (kSystemCallsUnwatchable != nullptr || !installed_) {
            return false;
        }
#if defined(__x86_64__)
        constexpr uint32_t architecture = AUDIT_ARCH_X86_64;
#else
        constexpr uint32_t architecture = AUDIT_ARCH_AARCH64;
#endif
        sock_filter program[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, architecture, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_exit, 3, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_exit_group, 2, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_rt_sigreturn, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog filter{static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter, 0, 0) != 0) {
            return false;
        }
        system_call_watch::counting.store(true, std::memory_order_relaxed);
        return true;
    }

    /// Stops counting; the thread's later calls, on its way out, still fail but are not counted.
    void end() {
        system_call_watch::counting.store(false, std::memory_order_relaxed);
    }

    /// What was trapped; read it after the watched thread has been joined.
    [[nodiscard]] TrappedCalls trapped() const {
        return {system_call_watch::trapped.load(), system_call_watch::first.load()};
    }

  private:
    struct sigaction previous_ {};
    bool installed_ = false;
};

}  // namespace tunla_test
