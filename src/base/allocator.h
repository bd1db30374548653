#pragma once
/// Process-wide allocator settings for programs that render video frames.

namespace base {

/// Keeps large blocks (whole frames of several megabytes) in the heap for reuse instead of
/// mapping and unmapping fresh memory for every frame, which costs page faults on each one.
/// Call once at the start of main().
void keep_large_blocks_for_reuse();

}  // namespace base
