#include "client/gui_boxes.h"

#include "config/helpers.h"
#include "platform/dialogs.h"
#include "platform/text.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QWidget>
#include <cstdio>

namespace korvel {
namespace {

void ShowOnGuiThread(const platform::BoxRequest& request) {
    QMessageBox box(request.icon == platform::BoxIcon::Error ? QMessageBox::Critical
                                                             : QMessageBox::NoIcon,
                    ToUnicode(request.caption), ToUnicode(request.text), QMessageBox::Ok,
                    QApplication::activeWindow());
    // Task-modal and in front: it may come while nobody watches the machine.
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
}

void WriteToStderr(const platform::BoxRequest& request) {
    std::fprintf(stderr, "[%s] %s\n", ToUnicode(request.caption).toLocal8Bit().constData(),
                 ToUnicode(request.text).toLocal8Bit().constData());
}

} // namespace

void InstallGuiBoxHandler() {
    // A plain QObject on the GUI thread receives the boxes asked from other threads.
    QPointer<QObject> target = new QObject(qApp);
    platform::SetBoxHandler([target](const platform::BoxRequest& request) {
        QObject* receiver = target.data();
        if (!receiver || QCoreApplication::closingDown()) {
            WriteToStderr(request); // the GUI is going; nobody could close a box
            return;
        }
        if (QThread::currentThread() == receiver->thread()) {
            ShowOnGuiThread(request);
            return;
        }
        QMetaObject::invokeMethod(
            receiver, [&request] { ShowOnGuiThread(request); }, Qt::BlockingQueuedConnection);
    });
    QObject::connect(target.data(), &QObject::destroyed, [] { platform::SetBoxHandler(nullptr); });
}

void ShowUncaughtError(const std::string& text) noexcept {
    try {
        platform::ShowBox({kApplicationTitle, text, platform::BoxIcon::Error, nullptr});
    } catch (...) {
        // Nothing is left to show it with; the program goes on.
    }
}

} // namespace korvel
