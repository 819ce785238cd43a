/*
 * Keeps one process-wide box handler behind a mutex: SetBoxHandler swaps in a new one and returns
 * the old, and ShowBox calls whichever is installed at that moment, falling back to stderr when
 * none is.
 */
#include "platform/dialogs.h"

#include "platform/text.h"

#include <QByteArray>
#include <cstdio>
#include <mutex>
#include <utility>

namespace korvel::platform {
namespace {
std::mutex handlerMutex;
BoxHandler handler;

void WriteToStderr(const BoxRequest& request) {
    const QByteArray caption = ToUnicode(request.caption).toLocal8Bit();
    const QByteArray text = ToUnicode(request.text).toLocal8Bit();
    // Printed as "[caption] text" in the locale's 8-bit encoding.
    std::fprintf(stderr, "[%s] %s\n", caption.constData(), text.constData());
}
} // namespace

BoxHandler SetBoxHandler(BoxHandler next) {
    std::lock_guard lock(handlerMutex);
    return std::exchange(handler, std::move(next));
}

void ShowBox(const BoxRequest& request) {
    BoxHandler current;
    {
        // Copied out, so a box that stays open does not hold the lock.
        std::lock_guard lock(handlerMutex);
        current = handler;
    }
    if (current) {
        current(request);
        return;
    }
    WriteToStderr(request);
}

} // namespace korvel::platform
