#include "client/main_window.h"
#include "client/remote_listing.h"
#include "client/widgets.h"
#include "config/helpers.h"
#include "config/store.h"
#include "gui_test.h"
#include "platform/text.h"
#include "support/ftp_servers.h"
#include "support/host_files.h"
#include "support/scoped_env.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace korvel;
using korvel::test::WaitFor;

using korvel::test::Put;
using korvel::test::ReadFile;

namespace {

test::PyFtpdOptions ServerOptions(const QString& root, bool dosListing = false) {
    test::PyFtpdOptions options;
    options.root = root;
    options.dosListing = dosListing;
    return options;
}

TVarnexForm::Modules WatchActiveModules() {
    TVarnexForm::Modules modules;
    modules.watchActive = [] { return true; };
    return modules;
}

long Count(const std::vector<std::string>& lines, const std::string& prefix) {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

// One central server for the suite, with a job directory; each test has its own machine (home,
// drives, registry) and its own window.
class WindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test::EnsureGuiApp();
        serverRoot_ = new QTemporaryDir();
        const QString root = serverRoot_->path();
        Put(root + "/O1001.NC", "%\nO1001\nM30\n%\n");
        Put(root + "/b.NC", "b");
        Put(root + "/index.tbl", "# M64 Comment List\r\nO1001.NC\tFlens\r\n");
        Put(root + "/JOBB1/O2001.NC", "%\nO2001\n%\n");
        server_ = new test::PyFtpdServer(ServerOptions(root));
    }
    static void TearDownTestSuite() {
        delete server_;
        delete serverRoot_;
    }

    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        Put(Drive("c/Tavo/Tavo.ini"), "[Program]\r\nFTPPassord=secret\r\n");
        SetSharedIniFile("C:\\Tavo\\Tavo.ini");
        Put(Drive("c/Tavo/Maskin1/index.tbl"),
            "# M64 Comment List\r\nO100\tHundred\r\nO20\tTwenty\r\nO3\r\n");
        Put(Drive("c/Tavo/Maskin2/index.tbl"), "# M64 Comment List\r\nO7\tSeven\r\n");
        firstCommand_ = server_->commands().size();
    }

    // Varnex.ini for the suite's server; `extra` adds or overrides sections.
    void WriteIni(const std::string& program = "", const std::string& client = "",
                  const std::string& ftp = "", const std::string& lokal = "") {
        const std::string port = std::to_string(server_->port());
        Put(home_ + "/Varnex.ini",
            "[Program]\r\n" + program + "[FTPClient]\r\nPort=" + port + "\r\n" + client +
                "[FTP]\r\n" +
                (ftp.empty() ? "Navn1=Sentral\r\nHost1=127.0.0.1\r\nUser1=user/secret\r\n"
                               "Navn2=Reserve\r\nHost2=127.0.0.1\r\nUser2=user\r\n"
                             : ftp) +
                "[Lokal]\r\n" +
                (lokal.empty() ? "Navn1=Linje 1\r\nKatalog1=C:\\Tavo\\Maskin1\r\n"
                                 "Navn2=Linje 2\r\nKatalog2=C:\\Tavo\\Maskin2\r\nLinjeNr2=2\r\n"
                               : lokal));
    }

    // Creates and shows the window, and lets its show handler run to its end.
    TVarnexForm& Open() {
        form_ = std::make_unique<TVarnexForm>();
        form_->show();
        EXPECT_TRUE(
            WaitFor([this] { return Status().contains("Klar") || !boxes_.boxes().empty(); }));
        return *form_;
    }

    template <class W> W* Find(const char* name) {
        W* w = form_->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QString Status() { return Find<TPanel>("BottomPanel")->caption(); }
    QTreeWidget* Remote() { return Find<QTreeWidget>("FTPDirListView"); }
    QListWidget* Local() { return Find<QListWidget>("LokalDir"); }
    std::vector<std::string> RemoteNames() {
        std::vector<std::string> names;
        for (int i = 0; i < Remote()->topLevelItemCount(); ++i)
            names.push_back(FromUnicode(Remote()->topLevelItem(i)->text(0)));
        return names;
    }
    std::vector<std::string> LocalItems() {
        std::vector<std::string> items;
        for (int i = 0; i < Local()->count(); ++i)
            items.push_back(FromUnicode(Local()->item(i)->text()));
        return items;
    }
    QTreeWidgetItem* RemoteItem(const char* name) {
        const auto found = Remote()->findItems(QString::fromLatin1(name), Qt::MatchExactly, 0);
        return found.isEmpty() ? nullptr : found.front();
    }
    // Commands the server received since the test began.
    std::vector<std::string> Commands() const {
        const auto all = server_->commands();
        return {all.begin() + long(firstCommand_), all.end()};
    }
    QString Drive(const QString& relative) const {
        return tmp_.path() + "/drives/drive_" + relative;
    }

    static test::PyFtpdServer* server_;
    static QTemporaryDir* serverRoot_;

    QTemporaryDir tmp_;
    QString home_ = tmp_.path() + "/home";
    test::MachineEnv env_{tmp_.path()};
    test::BoxRecorder boxes_;
    test::WaitRecorder waits_;
    std::size_t firstCommand_ = 0;
    std::unique_ptr<TVarnexForm> form_;
};

test::PyFtpdServer* WindowTest::server_ = nullptr;
QTemporaryDir* WindowTest::serverRoot_ = nullptr;

TEST_F(WindowTest, StartUpReadsTheFirstLocalLineAndListsTheSelectedServerLinesRoot) {
    WriteIni();
    Open();
    EXPECT_TRUE(boxes_.boxes().empty());
    EXPECT_EQ(Status(), QStringLiteral("   Klar"));
    // Directories first, then byte order; nothing filtered out.
    EXPECT_EQ(RemoteNames(), (std::vector<std::string>{"JOBB1", "O1001.NC", "b.NC", "index.tbl"}));
    QTreeWidgetItem* program = RemoteItem("O1001.NC");
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(program->text(1), QStringLiteral("  14"));
    EXPECT_EQ(program->text(2), QStringLiteral("NC Fil"));
    EXPECT_EQ(RemoteItem("JOBB1")->text(2), QStringLiteral("Katalog"));
    EXPECT_EQ(Find<QLabel>("FTPKatalog")->text(), QStringLiteral("/"));
    EXPECT_FALSE(Find<QToolButton>("FTPBackBtn")->isEnabled());
    EXPECT_EQ(LocalItems(), (std::vector<std::string>{"O3           ", "O20          Twenty",
                                                      "O100         Hundred"}));
    EXPECT_EQ(Find<QLabel>("LokalKatalog")->text(), QStringLiteral("C:\\Tavo\\Maskin1"));
    EXPECT_EQ(form_->LocalDir(), "C:\\Tavo\\Maskin1");
    EXPECT_TRUE(Find<QPushButton>("Kopier")->isVisible());
    EXPECT_FALSE(Find<QPushButton>("Kopier")->isEnabled());
    EXPECT_TRUE(Find<QPushButton>("KopierMappe")->isVisible());
    EXPECT_EQ(Find<QLabel>("Label5")->text(), QString::fromUtf8("Filer på styringen"));
    // Logged in with line 1's own password, passive by default, one listing in ASCII.
    const auto commands = Commands();
    EXPECT_EQ(Count(commands, "USER user"), 1);
    EXPECT_EQ(Count(commands, "PASS"), 1);
    EXPECT_EQ(Count(commands, "TYPE A"), 1);
    EXPECT_GE(Count(commands, "PASV") + Count(commands, "EPSV"), 1);
    EXPECT_EQ(Count(commands, "PORT") + Count(commands, "EPRT"), 0);
    EXPECT_EQ(Count(commands, "LIST"), 1);
    EXPECT_EQ(Count(commands, "SIZE") + Count(commands, "MDTM"), 0);
}

TEST_F(WindowTest, SettingsShapeTheWindowAtCreation) {
    // Without Varnex.ini every switch is on.
    {
        form_ = std::make_unique<TVarnexForm>();
        EXPECT_TRUE(Find<QCheckBox>("VisFiler")->isChecked());
        EXPECT_EQ(Find<QLabel>("Label5")->text(), QString::fromUtf8("Filer på styringen"));
        EXPECT_TRUE(form_->AlleKnappSwitch());
        EXPECT_EQ(Find<QLabel>("FTPKatalog")->text(), QStringLiteral("\\"));
        EXPECT_EQ(Find<QLabel>("FilNavn")->text(), QStringLiteral("FilNavn"));
        EXPECT_TRUE(Find<QLineEdit>("AnnetNavn")->text().isEmpty());
        EXPECT_EQ(Find<QComboBox>("LokalBoks")->count(), 0);
        EXPECT_EQ(form_->windowTitle(), QStringLiteral("Mazak FTP-Klient for Vyl-Tavo"));
        EXPECT_EQ(form_->LocalIniFile(), (home_ + "/Varnex.ini").toStdString());
    }
    // CNC false keeps the design text; KopierKnapp false keeps Kopier hidden while connected;
    // a boolean is true only for "TRUE" in any case or "1".
    WriteIni("CNC=0\r\nKopierKnapp=False\r\nAlleKnapp=tRuE\r\nVisFiler=1\r\n");
    Open();
    EXPECT_EQ(Find<QLabel>("Label5")->text(),
              QString::fromUtf8("Programkataloger på CNC-maskinen"));
    EXPECT_TRUE(form_->FTPClient().connected());
    EXPECT_FALSE(Find<QPushButton>("Kopier")->isVisible());
    EXPECT_TRUE(Find<QPushButton>("KopierMappe")->isVisible());
}

TEST_F(WindowTest, ARefusedLoginIsReportedWithoutThePasswordAndTheProgramGoesOn) {
    WriteIni("", "", "Navn1=Sentral\r\nHost1=127.0.0.1\r\nUser1=user/wrong-pw\r\n");
    Open();
    const auto boxes = boxes_.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Kople til server");
    EXPECT_EQ(boxes[0].icon, platform::BoxIcon::Error);
    EXPECT_EQ(boxes[0].text.rfind("Tilkopling feilet: user@127.0.0.1 (530", 0), 0u)
        << boxes[0].text;
    EXPECT_EQ(boxes[0].text.back(), ')');
    EXPECT_EQ(boxes[0].text.find("wrong-pw"), std::string::npos);
    EXPECT_EQ(Status(), ToUnicode("   " + boxes[0].text));
    EXPECT_FALSE(Find<QPushButton>("Kopier")->isVisible());
    EXPECT_FALSE(Find<QPushButton>("KopierMappe")->isVisible());
    EXPECT_FALSE(Find<QTimer>("ForegroundTimer")->isActive()); // StopKeepInFront after the box
    // The window still works: the local pane reads its list.
    EXPECT_EQ(Local()->count(), 3);
}

TEST_F(WindowTest, AnUnreachableHostIsReportedAndLeavesTheListAsItWas) {
    WriteIni("", "",
             "Navn1=Sentral\r\nHost1=127.0.0.1\r\nUser1=user/secret\r\n"
             "Navn2=Borte\r\nHost2=127.0.0.2\r\nUser2=user/secret\r\n");
    Open();
    ASSERT_EQ(RemoteNames().size(), 4u);
    auto* ftpBoks = Find<QComboBox>("FTPBoks");
    ftpBoks->setCurrentIndex(1);
    form_->FTPBoksChange();
    const auto boxes = boxes_.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Kople til server");
    EXPECT_EQ(boxes[0].text.rfind("Tilkopling feilet: user@127.0.0.2 (", 0), 0u) << boxes[0].text;
    EXPECT_FALSE(form_->FTPClient().connected());
    EXPECT_EQ(RemoteNames().size(), 4u);
    EXPECT_FALSE(Find<QPushButton>("Kopier")->isVisible());
    // Closing the open connection first: QUIT, two recorded pauses, nobody slept.
    EXPECT_EQ(waits_.waits(), (std::vector<int>{500, 500}));
    EXPECT_EQ(Count(Commands(), "QUIT"), 1);
}

TEST_F(WindowTest, UserWithoutSlashLogsInWithTheSharedPassword) {
    WriteIni("", "", "Navn1=Sentral\r\nHost1=127.0.0.1\r\nUser1=user\r\n");
    Open();
    EXPECT_TRUE(boxes_.boxes().empty());
    EXPECT_TRUE(form_->FTPClient().connected());
    EXPECT_EQ(Count(Commands(), "USER user"), 1);
    EXPECT_EQ(Count(Commands(), "PASS"), 1);

    // Without FTPPassord the password is empty, and the server refuses it.
    Put(Drive("c/Tavo/Tavo.ini"), "[Program]\r\n");
    form_->FTPBoksChange();
    ASSERT_EQ(boxes_.boxes().size(), 1u);
    EXPECT_NE(boxes_.boxes()[0].text.find("(530"), std::string::npos);
}

TEST_F(WindowTest, ActiveModeFromTheClientSettings) {
    WriteIni("", "Passiv=false\r\n");
    Open();
    EXPECT_TRUE(boxes_.boxes().empty());
    EXPECT_EQ(RemoteNames().size(), 4u);
    EXPECT_EQ(Count(Commands(), "PORT") + Count(Commands(), "EPRT"), 1);
    EXPECT_EQ(Count(Commands(), "PASV") + Count(Commands(), "EPSV"), 0);
}

TEST_F(WindowTest, DoubleClickOpensADirectoryFromServerLineOneAndBackReturnsToTheRoot) {
    WriteIni();
    Open();
    // Line 2 chosen: the commands still work on line 1.
    Find<QComboBox>("FTPBoks")->setCurrentIndex(1);
    QTreeWidgetItem* jobb = RemoteItem("JOBB1");
    ASSERT_NE(jobb, nullptr);
    Remote()->setCurrentItem(jobb);
    EXPECT_EQ(form_->SelectedName(), "JOBB1");
    EXPECT_FALSE(Find<QPushButton>("Kopier")->isEnabled());
    waits_.clear();
    emit Remote()->itemDoubleClicked(jobb, 0);
    EXPECT_TRUE(boxes_.boxes().empty());
    EXPECT_EQ(RemoteNames(), (std::vector<std::string>{"O2001.NC"}));
    EXPECT_EQ(Find<QLabel>("FTPKatalog")->text(), QStringLiteral("/JOBB1"));
    EXPECT_TRUE(Find<QToolButton>("FTPBackBtn")->isEnabled());
    EXPECT_FALSE(form_->FTPClient().connected()); // the command ends with QUIT
    EXPECT_EQ(waits_.waits(), (std::vector<int>{500, 500}));
    EXPECT_EQ(form_->LocalDir(), "C:\\Tavo\\Maskin1");

    // A double click on a file does nothing.
    const auto before = Commands().size();
    Remote()->setCurrentItem(RemoteItem("O2001.NC"));
    emit Remote()->itemDoubleClicked(RemoteItem("O2001.NC"), 0);
    EXPECT_EQ(Commands().size(), before);

    QTest::mouseClick(Find<QToolButton>("FTPBackBtn"), Qt::LeftButton);
    EXPECT_TRUE(boxes_.boxes().empty());
    EXPECT_EQ(RemoteNames().size(), 4u);
    EXPECT_EQ(Find<QLabel>("FTPKatalog")->text(), QStringLiteral("/"));
    EXPECT_FALSE(Find<QToolButton>("FTPBackBtn")->isEnabled());
    EXPECT_GE(Count(Commands(), "CWD .."), 1);
}

TEST_F(WindowTest, AnErrorOfABackClickReachesTheApplicationWideBox) {
    WriteIni();
    Open();
    Remote()->setCurrentItem(RemoteItem("JOBB1"));
    emit Remote()->itemDoubleClicked(RemoteItem("JOBB1"), 0);
    ASSERT_TRUE(Find<QToolButton>("FTPBackBtn")->isEnabled());
    // Line 1 now points nowhere: the connection box comes, then the listing's own error.
    WriteIni("", "", "Navn1=Sentral\r\nHost1=127.0.0.2\r\nUser1=user/secret\r\n");
    QTest::mouseClick(Find<QToolButton>("FTPBackBtn"), Qt::LeftButton);
    const auto boxes = boxes_.boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].caption, "Kople til server");
    EXPECT_EQ(boxes[1].caption, kApplicationTitle);
    EXPECT_FALSE(boxes[1].text.empty());
    EXPECT_EQ(Status(), QStringLiteral("   Klar"));
    // Set before the failed connection, and after it.
    EXPECT_EQ(Find<QLabel>("FTPKatalog")->text(), QStringLiteral("/"));
    EXPECT_EQ(form_->LocalDir(), "C:\\Tavo\\Maskin1");
}

TEST_F(WindowTest, SelectingAServerFilePresetsTheNamesFromTheLinesNameMemory) {
    WriteIni();
    Put(home_ + "/Varnex.ini", ReadFile(home_ + "/Varnex.ini") +
                                   "[FTPNavn1]\r\nO1001.NC=O1001\r\n[FTPNavn2]\r\nb.NC=O0002\r\n");
    Open();
    Remote()->setCurrentItem(RemoteItem("O1001.NC"));
    EXPECT_EQ(form_->SelectedName(), "O1001.NC");
    EXPECT_EQ(Find<QLabel>("FilNavn")->text(), QStringLiteral("O1001.NC"));
    EXPECT_EQ(Find<QLineEdit>("AnnetNavn")->text(), QStringLiteral("O1001"));
    EXPECT_TRUE(Find<QPushButton>("Kopier")->isEnabled());
    // The section follows the line in FTPBoks; a name without memory is its own.
    Find<QComboBox>("FTPBoks")->setCurrentIndex(1);
    Remote()->setCurrentItem(RemoteItem("b.NC"));
    EXPECT_EQ(Find<QLineEdit>("AnnetNavn")->text(), QStringLiteral("O0002"));
    Remote()->setCurrentItem(RemoteItem("index.tbl"));
    EXPECT_EQ(Find<QLineEdit>("AnnetNavn")->text(), QStringLiteral("index.tbl"));
    Remote()->setCurrentItem(RemoteItem("JOBB1"));
    EXPECT_FALSE(Find<QPushButton>("Kopier")->isEnabled());
}

TEST_F(WindowTest, RememberTransferNameWritesBothMemoriesUnlessTheNamesAreEqual) {
    WriteIni();
    Open();
    const std::string before = ReadFile(home_ + "/Varnex.ini");
    form_->RememberTransferName("O1001", "O1001");
    EXPECT_EQ(ReadFile(home_ + "/Varnex.ini"), before);
    Find<QComboBox>("LokalBoks")->setCurrentIndex(1);
    form_->RememberTransferName("O1001", "FLENS.NC");
    const std::string ini = home_.toStdString() + "/Varnex.ini";
    EXPECT_EQ(ReadSetting(ini, "LokalNavn2", "O1001", ""), "FLENS.NC");
    EXPECT_EQ(ReadSetting(ini, "FTPNavn1", "FLENS.NC", ""), "O1001");
}

TEST_F(WindowTest, CheckingProgramsPresetsTheCopyOfOneAndAllowsAllForSeveral) {
    WriteIni();
    Open();
    ASSERT_EQ(Local()->count(), 3);
    Local()->item(1)->setCheckState(Qt::Checked); // O20 Twenty
    EXPECT_EQ(form_->SelectedName(), "C:\\Tavo\\Maskin1\\O20");
    EXPECT_EQ(Find<QLabel>("FilNavn")->text(), QStringLiteral("O20"));
    EXPECT_EQ(Find<QLineEdit>("AnnetNavn")->text(), QStringLiteral("Twenty"));
    EXPECT_TRUE(Find<QPushButton>("Kopier")->isEnabled());
    EXPECT_TRUE(Find<QPushButton>("KopierMappe")->isEnabled());

    Local()->item(0)->setCheckState(Qt::Checked); // O3, no comment
    EXPECT_FALSE(Find<QPushButton>("Kopier")->isEnabled());
    EXPECT_TRUE(Find<QPushButton>("KopierMappe")->isEnabled());
    EXPECT_EQ(Find<QLabel>("FilNavn")->text(), QStringLiteral("O20"));

    Local()->item(1)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(form_->SelectedName(), "C:\\Tavo\\Maskin1\\O3");
    EXPECT_EQ(Find<QLineEdit>("AnnetNavn")->text(), QStringLiteral("O3")); // no comment: name

    // While the hard-disk watch is active, checking enables neither button.
    form_->SetModules(WatchActiveModules());
    Local()->item(2)->setCheckState(Qt::Checked);
    Local()->item(2)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(Find<QPushButton>("Kopier")->isEnabled());
    EXPECT_FALSE(Find<QPushButton>("KopierMappe")->isEnabled());
}

TEST_F(WindowTest, ChoosingALocalLineSwitchesToItsServerLineOnlyWhenItDiffers) {
    WriteIni();
    Open();
    auto* lokalBoks = Find<QComboBox>("LokalBoks");
    const auto usersBefore = Count(Commands(), "USER");
    lokalBoks->setCurrentIndex(1);
    form_->LokalBoksChange();
    EXPECT_EQ(LocalItems(), (std::vector<std::string>{"O7           Seven"}));
    EXPECT_EQ(Find<QComboBox>("FTPBoks")->currentIndex(), 1);
    EXPECT_EQ(Count(Commands(), "USER"), usersBefore + 1);
    // Same line again: no new connection.
    form_->LokalBoksChange();
    EXPECT_EQ(Count(Commands(), "USER"), usersBefore + 1);
}

TEST_F(WindowTest, LoadBoxesSelectsTheFirstLinesWithoutReadingOrConnecting) {
    WriteIni();
    Open();
    Find<QComboBox>("LokalBoks")->setCurrentIndex(1);
    Find<QComboBox>("FTPBoks")->setCurrentIndex(1);
    const auto commandsBefore = Commands().size();
    const auto itemsBefore = LocalItems();
    form_->LoadBoxes();
    EXPECT_EQ(Find<QComboBox>("LokalBoks")->currentIndex(), 0);
    EXPECT_EQ(Find<QComboBox>("FTPBoks")->currentIndex(), 0);
    EXPECT_EQ(Find<QComboBox>("FTPBoks")->count(), 2);
    EXPECT_EQ(Commands().size(), commandsBefore);
    EXPECT_EQ(LocalItems(), itemsBefore);
}

TEST_F(WindowTest, FocusDecidesTheCopyDirection) {
    WriteIni();
    Open();
    auto* kopier = Find<QPushButton>("Kopier");
    auto* alle = Find<QPushButton>("KopierMappe");
    form_->SetModules(WatchActiveModules());
    QApplication::setActiveWindow(form_.get());
    Remote()->setFocus();
    ASSERT_TRUE(WaitFor([&] { return form_->CopyDirectionTag() == 1; }));
    EXPECT_EQ(kopier->text(), QStringLiteral("<-- Kopier"));
    EXPECT_EQ(alle->text(), QStringLiteral("<-- Alle"));
    EXPECT_TRUE(alle->isEnabled());
    Local()->setFocus();
    ASSERT_TRUE(WaitFor([&] { return form_->CopyDirectionTag() == 0; }));
    EXPECT_EQ(kopier->text(), QStringLiteral("Kopier -->"));
    EXPECT_EQ(alle->text(), QStringLiteral("Alle -->"));
    EXPECT_FALSE(alle->isEnabled()); // the watch is active
}

TEST_F(WindowTest, VisFilerHidesBothPanesAndBringsThemBack) {
    WriteIni();
    Open();
    auto* visFiler = Find<QCheckBox>("VisFiler");
    const std::string ini = home_.toStdString() + "/Varnex.ini";
    QTest::mouseClick(visFiler, Qt::LeftButton);
    EXPECT_FALSE(visFiler->isChecked());
    EXPECT_EQ(Local()->count(), 0);
    EXPECT_EQ(Remote()->topLevelItemCount(), 0);
    EXPECT_EQ(Status(), QStringLiteral("   Klar"));
    EXPECT_EQ(ReadSetting(ini, "Program", "VisFiler", ""), "0");
    QTest::mouseClick(visFiler, Qt::LeftButton);
    EXPECT_EQ(ReadSetting(ini, "Program", "VisFiler", ""), "1");
    EXPECT_EQ(Local()->count(), 3);
    EXPECT_EQ(Remote()->topLevelItemCount(), 4);
    EXPECT_TRUE(boxes_.boxes().empty());
}

TEST_F(WindowTest, TimersRunThroughTheirSeams) {
    WriteIni();
    form_ = std::make_unique<TVarnexForm>();
    auto* oppstart = Find<QTimer>("OppstartTimer");
    auto* foreground = Find<QTimer>("ForegroundTimer");
    EXPECT_TRUE(oppstart->isActive());
    EXPECT_TRUE(oppstart->isSingleShot());
    EXPECT_EQ(oppstart->interval(), 30000);
    EXPECT_FALSE(foreground->isActive());

    std::vector<std::string> calls;
    TVarnexForm::Modules modules;
    modules.startServer = [&] { calls.push_back("StartServer"); };
    modules.setEdgeCamMode = [&](bool on) { calls.push_back(on ? "Edge on" : "off"); };
    modules.edgeCamSetting = [] { return true; };
    form_->SetModules(modules);
    oppstart->setInterval(0); // fire now rather than in 30 s
    ASSERT_TRUE(WaitFor([&] { return !calls.empty(); }));
    EXPECT_EQ(calls, (std::vector<std::string>{"StartServer", "Edge on"}));
    EXPECT_FALSE(oppstart->isActive());
    QTest::qWait(20);
    EXPECT_EQ(calls.size(), 2u); // once

    form_->KeepInFront();
    EXPECT_TRUE(foreground->isActive());
    EXPECT_EQ(foreground->interval(), 50);
    form_->showMinimized();
    ASSERT_TRUE(WaitFor([&] { return foreground->interval() == 1000; }));
    EXPECT_FALSE(form_->isMinimized());
    EXPECT_TRUE(form_->isVisible());
    form_->StopKeepInFront();
    EXPECT_FALSE(foreground->isActive());
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

TEST_F(WindowTest, ShowStatusPaintsAtOnceWithoutTheMessageLoop) {
    WriteIni();
    Open();
    auto* panel = Find<TPanel>("BottomPanel");
    PaintCounter counter;
    panel->installEventFilter(&counter);
    form_->ShowStatus("Sender O1001.NC");
    EXPECT_GE(counter.paints, 1); // no event processed in between
    EXPECT_EQ(panel->caption(), QStringLiteral("   Sender O1001.NC"));
    panel->removeEventFilter(&counter);
}

TEST_F(WindowTest, StatusPostedFromOtherThreadsArrivesInOrder) {
    WriteIni();
    Open();
    auto* panel = Find<TPanel>("BottomPanel");
    std::vector<QString> shown;
    struct Recorder : QObject {
        std::vector<QString>* shown;
        TPanel* panel;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint &&
                (shown->empty() || shown->back() != panel->caption()))
                shown->push_back(panel->caption());
            return false;
        }
    } recorder;
    recorder.shown = &shown;
    recorder.panel = panel;
    panel->installEventFilter(&recorder);
    std::thread connection([this] {
        for (int i = 0; i < 50; ++i)
            form_->PostStatus("Mottar O" + std::to_string(i));
    });
    connection.join();
    ASSERT_TRUE(WaitFor([&] { return panel->caption() == QStringLiteral("   Mottar O49"); }));
    panel->removeEventFilter(&recorder);
    std::vector<QString> expected;
    for (int i = 0; i < 50; ++i)
        expected.push_back(QStringLiteral("   Mottar O%1").arg(i));
    EXPECT_EQ(shown, expected);
}

TEST_F(WindowTest, AvsluttClosesTheWindowAndStopsTheServer) {
    WriteIni();
    Open();
    int stops = 0;
    TVarnexForm::Modules modules;
    modules.stopServer = [&] { ++stops; };
    form_->SetModules(modules);
    QTest::mouseClick(Find<QPushButton>("Avslutt"), Qt::LeftButton);
    EXPECT_FALSE(form_->isVisible());
    EXPECT_EQ(stops, 1);
}

TEST_F(WindowTest, StartUpTimerConnectsAgainWhenTheLocalBoxIsEmpty) {
    WriteIni("", "", "", "Navn1=\r\n");
    Open();
    const auto usersBefore = Count(Commands(), "USER");
    auto* oppstart = Find<QTimer>("OppstartTimer");
    oppstart->setInterval(0);
    ASSERT_TRUE(WaitFor([&] { return !oppstart->isActive(); }));
    EXPECT_EQ(Count(Commands(), "USER"), usersBefore + 1);
}

TEST_F(WindowTest, FetchToFileReplacesTheLocalFileAndReleasesItOnFailure) {
    WriteIni();
    Open();
    ftp::ClientSession& client = form_->FTPClient();
    client.setTransferType(ftp::TransferType::Binary);
    Put(Drive("c/Tavo/Maskin1/O1001.NC"), "an older and longer program text");
    form_->FetchToFile("O1001.NC", "C:\\Tavo\\Maskin1\\O1001.NC");
    EXPECT_EQ(ReadFile(Drive("c/Tavo/Maskin1/O1001.NC")), "%\nO1001\nM30\n%\n");
    EXPECT_THROW(form_->FetchToFile("MISSING.NC", "C:\\Tavo\\Maskin1\\MISSING.NC"), ftp::FtpError);
    // Closed after the failure: a second attempt may create it again.
    EXPECT_THROW(form_->FetchToFile("MISSING.NC", "C:\\Tavo\\Maskin1\\MISSING.NC"), ftp::FtpError);
    EXPECT_TRUE(QFile::exists(Drive("c/Tavo/Maskin1/MISSING.NC")));
}

TEST_F(WindowTest, RawUnixStyleLinesAskTheServerForSizeAndTimeOfEachName) {
    ftp::ClientSession session;
    ftp::ClientOptions options;
    options.port = server_->port();
    session.setOptions(options);
    session.connectToServer("127.0.0.1", "user", "secret");
    ftp::Listing listing;
    listing.lines = {
        "-rw-r--r-- 1 u g 14 Dec 15 06:53 first-line-is-never-shown",
        "drwxr-xr-x 2 u g 512 Jan 1 10:00 Arkiv",
        "dr-xr-xr-x 2 u g 512 Jan 1 10:00 ReadOnly",
        "-rw-r--r-- 1 u g 14 Dec 15 06:53 My O1001.NC",
        "lrwxrwxrwx 1 u g 8 Dec 15 06:53 link -> b.NC",
        "07-15-09  02:30PM  5 rw.NC",
    };
    const std::vector<RemoteEntry> entries = EntriesOfListing(listing, session);
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].name, "Arkiv");
    EXPECT_EQ(entries[0].marker(), 0);
    EXPECT_EQ(entries[0].size, -1);         // no SIZE for a directory
    EXPECT_EQ(entries[1].name, "O1001.NC"); // only the last word of a name with blanks
    EXPECT_EQ(entries[1].size, 14);
    EXPECT_TRUE(entries[1].modified.isValid());
    EXPECT_EQ(entries[2].name, "b.NC"); // a link shows its target
    EXPECT_EQ(entries[2].size, 1);
    // A line holding "rw" that also reads DOS-style is listed twice.
    EXPECT_EQ(entries[3].name, "rw.NC");
    EXPECT_EQ(entries[3].size, -1);
    EXPECT_FALSE(entries[3].modified.isValid());
    EXPECT_EQ(entries[4].name, "rw.NC");
    EXPECT_EQ(entries[4].size, 5);
    session.quit();
}

// Servers of their own kind.
class WindowPeerTest : public WindowTest {};

TEST_F(WindowPeerTest, ADosStyleServerIsListedThroughTheRawLines) {
    QTemporaryDir root;
    Put(root.path() + "/A.NC", "a");
    Put(root.path() + "/O1234.NC", std::string(1234567, 'x'));
    Put(root.path() + "/JOBB2/x", "x");
    test::PyFtpdServer dos(ServerOptions(root.path(), true));
    Put(home_ + "/Varnex.ini", "[FTPClient]\r\nPort=" + std::to_string(dos.port()) +
                                   "\r\n[FTP]\r\nNavn1=DOS\r\nHost1=127.0.0.1\r\n"
                                   "User1=user/secret\r\n");
    Open();
    EXPECT_TRUE(boxes_.boxes().empty());
    // The raw path never shows the first line (a "total" line on most servers); pyftpdlib lists
    // in directory order, so which of the three that is varies.
    const struct {
        const char* name;
        const char* size;
        const char* kind;
    } expected[] = {{"A.NC", "  1", "NC Fil"},
                    {"O1234.NC", "1 234 567", "NC Fil"},
                    {"JOBB2", "  0", "Katalog"}};
    const auto names = RemoteNames();
    EXPECT_EQ(names.size(), 2u);
    for (const auto& e : expected) {
        if (QTreeWidgetItem* item = RemoteItem(e.name)) {
            EXPECT_EQ(item->text(1), QString::fromLatin1(e.size)) << e.name;
            EXPECT_EQ(item->text(2), QString::fromLatin1(e.kind)) << e.name;
            EXPECT_FALSE(item->text(3).isEmpty()) << e.name;
        }
    }
    if (RemoteItem("JOBB2")) {
        EXPECT_EQ(Remote()->indexOfTopLevelItem(RemoteItem("JOBB2")), 0);
    }
    EXPECT_EQ(Count(dos.commands(), "SIZE") + Count(dos.commands(), "MDTM"), 0);
}

TEST_F(WindowPeerTest, TwoThousandEntriesCostOneListAndNoRequestPerEntry) {
    QTemporaryDir root;
    for (int i = 0; i < 2000; ++i)
        Put(root.path() + QStringLiteral("/O%1.NC").arg(i, 4, 10, QLatin1Char('0')), "x");
    test::PyFtpdServer big(ServerOptions(root.path()));
    Put(home_ + "/Varnex.ini", "[FTPClient]\r\nPort=" + std::to_string(big.port()) +
                                   "\r\n[FTP]\r\nNavn1=Stor\r\nHost1=127.0.0.1\r\n"
                                   "User1=user/secret\r\n");
    Open();
    EXPECT_EQ(Remote()->topLevelItemCount(), 2000);
    EXPECT_EQ(RemoteNames().front(), "O0000.NC");
    EXPECT_EQ(RemoteNames().back(), "O1999.NC");
    const auto commands = big.commands();
    EXPECT_EQ(Count(commands, "LIST"), 1);
    EXPECT_EQ(Count(commands, "SIZE") + Count(commands, "MDTM"), 0);
}

} // namespace
