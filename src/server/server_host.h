#pragma once
// What the server module needs from the main window. Both calls are made on the GUI thread only:
// connection threads never touch the window, they hand their work to the module's own thread.

#include <string>
#include <vector>

namespace korvel {

class ServerHost {
public:
    virtual ~ServerHost() = default;
    // The items of LokalBoks, in order (item k names line k).
    virtual std::vector<std::string> lineNames() const = 0;
    // Puts the text into the status line (BottomPanel) as it stands; no forced repaint.
    virtual void showStatus(const std::string& text) = 0;
};

} // namespace korvel
