#pragma once
// The copy buttons: sending the checked local programs to the server and fetching server files
// into the local directory, each keeping the target directory's index table in step. Every
// operation connects to server line 1 for itself and disconnects at its end. GUI thread only.

#include "transfer/transfer_window.h"

#include <functional>
#include <string_view>

namespace korvel {

// What the copy buttons need of the hard-disk watch. Without both hooks the watch counts as
// inactive.
struct WatchHooks {
    std::function<bool()> active;
    std::function<void()> fetchDelivered;
};

// Button handlers: the hourglass while they run, then the operation of the copy direction.
void KopierClick(TransferWindow& window);
void KopierMappeClick(TransferWindow& window, const WatchHooks& watch = {});

void SendFile(TransferWindow& window);
void SendAll(TransferWindow& window);
void FetchFile(TransferWindow& window);
void FetchAll(TransferWindow& window);

// Whether a name from the server or the user can be joined to a local directory without naming
// another place: not empty, not "." or "..", no "/", "\" or ":" (drive or stream).
bool IsPlainLocalName(std::string_view name);

// How long a transfer runs before its progress shows in the status line.
inline constexpr int kProgressDelayMs = 300;

} // namespace korvel
