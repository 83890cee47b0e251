// Counts heap allocations of the benchmark process, to report allocations per frame.
#pragma once
#include <cstddef>
#include <cstdint>

namespace wbbench {
uint64_t Allocations();
}
