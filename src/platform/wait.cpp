/*
 * One process-wide handler sits behind a mutex. FixedWait copies it under the lock and calls it
 * outside, so a handler may call SetWaitHandler itself; with no handler the thread sleeps.
 */
#include "platform/wait.h"

#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

namespace korvel::platform {
namespace {
std::mutex handlerMutex;
WaitHandler handler;
} // namespace

WaitHandler SetWaitHandler(WaitHandler next) {
    std::lock_guard lock(handlerMutex);
    // Returns the previous handler so a caller can restore it.
    return std::exchange(handler, std::move(next));
}

void FixedWait(int milliseconds) {
    WaitHandler current;
    {
        std::lock_guard lock(handlerMutex);
        current = handler;
    }
    if (current) {
        current(milliseconds);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace korvel::platform
