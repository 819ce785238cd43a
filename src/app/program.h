#pragma once
// The program's windows and modules, created in the order the design requires and wired to each
// other. main() makes one and runs the message loop; tests make one to drive the whole program.

#include "client/ask_form.h"
#include "client/main_window.h"
#include "server/server_modul.h"

namespace korvel {

class Program {
public:
    // Expects LocateIniFiles() to have run and the temporary table's directory to be made.
    Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    TVarnexForm& VarnexForm() { return varnexForm_; }
    TServerModul& ServerModul() { return serverModul_; }
    TAskForm& AskForm() { return askForm_; }

private:
    // Declaration order is creation order: the watch module, once there, reads the main window's
    // LocalIniFile and resets a flag of the server module when it is created.
    TVarnexForm varnexForm_;
    // Slot: the settings dialog TExplOppsForm.
    TServerModul serverModul_;
    TAskForm askForm_;
    // Slot: the watch module TMazakModul.
    // Slot: the name dialog TMazNavnForm.
};

} // namespace korvel
