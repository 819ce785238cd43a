/*
 * Runs the two copy buttons: each sets the busy cursor for the length of the call through a scoped
 * guard and picks the send or fetch operation from the window's copy-direction tag. A tag of 1
 * means fetch and any other value means send. For the folder button in fetch direction, the
 * watch's hook takes over from FetchAll when the watch reports itself active.
 */
#include "transfer/copy.h"

namespace korvel {
namespace {

class BusyCursor {
public:
    explicit BusyCursor(TransferWindow& window) : window_(window) { window_.SetBusyCursor(true); }
    ~BusyCursor() { window_.SetBusyCursor(false); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    TransferWindow& window_;
};

constexpr int kFetch = 1;

} // namespace

void KopierClick(TransferWindow& window) {
    const BusyCursor busy(window);
    if (window.CopyDirectionTag() == kFetch)
        FetchFile(window);
    else
        SendFile(window);
}

void KopierMappeClick(TransferWindow& window, const WatchHooks& watch) {
    const BusyCursor busy(window);
    if (window.CopyDirectionTag() != kFetch)
        SendAll(window);
    else if (watch.active && watch.fetchDelivered && watch.active())
        watch.fetchDelivered();
    else
        FetchAll(window);
}

bool IsPlainLocalName(std::string_view name) {
    // Example: "prog.nc" passes, while "..", "a/b" and "C:x" are refused.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\:") == std::string_view::npos;
}

} // namespace korvel
