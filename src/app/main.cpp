// Korvel: start-up order of the windows and modules, and the message loop.

#include "client/ask_form.h"
#include "client/gui_boxes.h"
#include "client/main_window.h"
#include "config/helpers.h"
#include "config/store.h"
#include "index/index.h"
#include "transfer/copy.h"

#include <QApplication>

namespace {

// The backstop of the app-wide error handler: an error that a handler let through still stops
// here, in a box, and the program goes on.
class KorvelApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        bool handled = false;
        korvel::Guarded([&] { handled = QApplication::notify(receiver, event); });
        return handled;
    }
};

} // namespace

int main(int argc, char** argv) {
    KorvelApplication app(argc, argv);
    // The application title names the program's own boxes; window captions stay as designed.
    QApplication::setApplicationName(QString::fromLatin1(korvel::kApplicationTitle));
    korvel::InstallGuiBoxHandler();

    // Before any window exists.
    korvel::LocateIniFiles();
    korvel::MakeTempIndexDir();

    // Creation order matters: the watch module reads the main window's LocalIniFile and resets a
    // flag of the server module when it is created.
    korvel::TVarnexForm varnexForm;
    // Slot: the settings dialog TExplOppsForm.
    // Slot: the server module TServerModul (StartServer/StopServer/EdgeCamMode).
    korvel::TAskForm askForm(&varnexForm);
    // Slot: the watch module TMazakModul.
    // Slot: the name dialog TMazNavnForm.
    korvel::TVarnexForm::Modules modules;
    // The hard-disk watch is not built yet: without its hooks it counts as inactive.
    modules.kopierClick = [&varnexForm] { korvel::KopierClick(varnexForm); };
    modules.kopierMappeClick = [&varnexForm] { korvel::KopierMappeClick(varnexForm); };
    varnexForm.SetModules(std::move(modules));

    varnexForm.show();
    return QApplication::exec();
}
