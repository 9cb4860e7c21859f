// The processor's hint that the calling thread is busy-waiting, for the spins of the lap waits on both sides.
#pragma once

namespace kavlo_isolation {

inline void spin_hint() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

}  // namespace kavlo_isolation
