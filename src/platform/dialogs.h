#pragma once
// The one seam for message boxes. The GUI installs a handler that shows real boxes (on the GUI
// thread, with the asking thread waiting); tests install a recorder. Without a handler a box is
// written to stderr, so a headless tool never blocks on one.

#include <functional>
#include <string>

namespace korvel::platform {

enum class BoxIcon { None, Error };

struct BoxRequest {
    std::string caption; // Windows-1252
    std::string text;    // Windows-1252
    BoxIcon icon = BoxIcon::None;
    void* owner = nullptr;
};

using BoxHandler = std::function<void(const BoxRequest&)>;

// Installs a handler and returns the one it replaces.
BoxHandler SetBoxHandler(BoxHandler handler);
// Shows a box through the installed handler and returns when it is closed.
void ShowBox(const BoxRequest& request);

} // namespace korvel::platform
