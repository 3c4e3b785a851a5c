// The stress test's own global operator new and delete: they count the blocks alive, so that
// the test can check that every object the component, the platform and the test made during
// a run was freed again. Only the stress test executable replaces them.
#pragma once

#include <cstdint>

namespace vstress {

// Blocks allocated with operator new (every form) and not yet deleted.
int64_t LiveAllocations();

}  // namespace vstress
