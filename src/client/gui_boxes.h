#pragma once
// The GUI side of the box seam and the app-wide error handler. No error may cross Qt's event
// loop: every handler entry point runs its work through Guarded, which hands an uncaught error to
// the app-wide box and lets the program go on.

#include <exception>
#include <string>
#include <utility>

namespace korvel {

// Installs real message boxes for platform::ShowBox: shown on the GUI thread; asked from another
// thread, the asking thread waits until the box is closed. Call on the GUI thread after the
// QApplication exists; the handler is removed when the application object goes.
void InstallGuiBoxHandler();

// The app-wide error handler: the error's text in a box captioned with the application title.
// Never throws.
void ShowUncaughtError(const std::string& text) noexcept;

template <class Handler> void Guarded(Handler&& handler) noexcept {
    try {
        std::forward<Handler>(handler)();
    } catch (const std::exception& error) {
        ShowUncaughtError(error.what());
    } catch (...) {
        ShowUncaughtError("Ukjent feil");
    }
}

} // namespace korvel
