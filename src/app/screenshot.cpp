// KorvelScreenshot FILE.png: starts the main window as Korvel does, lets it connect and list,
// and writes a picture of it. Meant for the offscreen platform (no display needed); boxes go to
// stderr instead of waiting for a click.

#include "client/main_window.h"
#include "client/widgets.h"
#include "config/store.h"
#include "index/index.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QListWidget>
#include <QPixmap>
#include <QTreeWidget>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE.png\n", argv[0]);
        return 2;
    }
    korvel::LocateIniFiles();
    korvel::MakeTempIndexDir();
    QApplication app(argc, argv);

    korvel::TVarnexForm form;
    form.show();
    const auto* status = form.findChild<korvel::TPanel*>(QStringLiteral("BottomPanel"));
    const QDeadlineTimer deadline(15000);
    while (!status->caption().contains(QStringLiteral("Klar")) &&
           !status->caption().contains(QStringLiteral("feilet")) && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 50);

    // Show a prepared copy: a server file selected, then one program checked.
    auto* remote = form.findChild<QTreeWidget*>(QStringLiteral("FTPDirListView"));
    for (int i = 0; i < remote->topLevelItemCount(); ++i) {
        if (remote->topLevelItem(i)->text(2) != QStringLiteral("Katalog")) {
            remote->setCurrentItem(remote->topLevelItem(i));
            break;
        }
    }
    if (auto* local = form.findChild<QListWidget*>(QStringLiteral("LokalDir")); local->count() > 1)
        local->item(1)->setCheckState(Qt::Checked);
    QApplication::processEvents();

    if (!form.grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
