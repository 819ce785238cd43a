// Korvel: start-up order of the windows and modules, and the message loop.

#include "app/program.h"
#include "client/gui_boxes.h"
#include "config/helpers.h"
#include "config/store.h"
#include "index/index.h"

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

    korvel::Program program;
    program.VarnexForm().show();
    return QApplication::exec();
}
