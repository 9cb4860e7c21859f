// Process descriptors. The C library's header of this release declares them without C linkage for C++.
#pragma once

extern "C" {
#include <sys/pidfd.h>
}
