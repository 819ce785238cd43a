#include "app/program.h"

#include "config/keys.h"
#include "config/store.h"
#include "transfer/copy.h"

namespace korvel {

Program::Program() : askForm_(&varnexForm_) {
    TVarnexForm::Modules modules;
    modules.startServer = [this] {
        serverModul_.StartServer(varnexForm_.LocalIniFile(), varnexForm_);
    };
    modules.stopServer = [this] { serverModul_.StopServer(); };
    modules.lineNamesChanged = [this] { serverModul_.RefreshLineNames(); };
    modules.setEdgeCamMode = [this](bool on) { serverModul_.SetEdgeCamMode(on); };
    // Until the watch module exists, its EdgeCam switch is read here the way it will read it.
    modules.edgeCamSetting = [this] {
        return ReadBool(varnexForm_.LocalIniFile(), keys::local::EdgeCam);
    };
    // The hard-disk watch is not built yet: without its hooks it counts as inactive.
    modules.kopierClick = [this] { KopierClick(varnexForm_); };
    modules.kopierMappeClick = [this] { KopierMappeClick(varnexForm_); };
    varnexForm_.SetModules(std::move(modules));
}

} // namespace korvel
