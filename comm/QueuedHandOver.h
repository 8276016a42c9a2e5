#pragma once
// A call that one thread hands to another through Qt's event queue (a queued
// QMetaObject::invokeMethod) reaches it under the lock of that queue, inside Qt,
// which the thread sanitizer cannot see. The caller marks the hand-over after
// building what the call uses and before queueing it; the call marks its
// arrival before using any of it. The pair orders the two where the sanitizer
// sees it (a release and an acquire on one counter), as the queue's lock does.
#include <atomic>
#include <cstdint>

namespace vl {

inline std::atomic<uint32_t> g_queuedHandOvers{0};

inline void MarkQueuedHandOver() { g_queuedHandOvers.fetch_add(1, std::memory_order_release); }
inline void MarkQueuedArrival() { (void)g_queuedHandOvers.load(std::memory_order_acquire); }

} // namespace vl
