#include "client/main_window.h"

#include "client/gui_boxes.h"
#include "client/lines.h"
#include "client/remote_listing.h"
#include "client/widgets.h"
#include "config/helpers.h"
#include "config/keys.h"
#include "config/store.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/wait.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <stdexcept>

namespace korvel {
namespace {

using namespace keys::local;

constexpr int kOppstartMs = 30000;
constexpr int kForegroundFirstMs = 50;
constexpr int kForegroundMs = 1000;
constexpr int kReconnectPauseMs = 500;
constexpr int kItemHeight = 14;

// Client area of the 620 x 440 design window (its frame and caption taken off).
constexpr int kClientWidth = 612;
constexpr int kClientHeight = 413;

constexpr int kNameRole = Qt::UserRole; // Windows-1252 bytes of a list item
constexpr int kMarkerRole = Qt::UserRole + 1;
constexpr int kSizeRole = Qt::UserRole + 2;

const char kConnectCaption[] = "Kople til server";

// A remote list entry that keeps the pane's order whatever column is shown.
class RemoteItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem& other) const override {
        return CompareRemoteEntries(data(0, kMarkerRole).toInt(),
                                    data(0, kNameRole).toByteArray().toStdString(),
                                    other.data(0, kMarkerRole).toInt(),
                                    other.data(0, kNameRole).toByteArray().toStdString()) < 0;
    }
};

std::string ItemBytes(const QListWidgetItem* item) {
    return item->data(kNameRole).toByteArray().toStdString();
}

template <class W> W* Named(W* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QLabel* PlacedLabel(QWidget* parent, const char* name, const std::string& text, int x, int y) {
    auto* label = Named(new QLabel(ToUnicode(text), parent), name);
    label->move(x, y);
    label->adjustSize();
    return label;
}

std::string ReadLineKey(const std::string& file, const keys::LineKey& key, int line) {
    return ReadSetting(file, std::string(key.section), key.Key(line), "");
}

} // namespace

TVarnexForm::TVarnexForm(QWidget* parent) : QWidget(parent) {
    BuildControls();
    ConnectHandlers();
    FormCreate();
}

TVarnexForm::~TVarnexForm() = default;

void TVarnexForm::SetModules(Modules modules) {
    modules_ = std::move(modules);
    const auto enable = [this](const char* name, bool on) {
        if (auto* action = findChild<QAction*>(QString::fromLatin1(name)))
            action->setEnabled(on);
    };
    enable("SlettFil", bool(modules_.slettFilClick));
    enable("Rename", bool(modules_.renameClick));
    enable("NyMappe", bool(modules_.nyMappeClick));
    enable("Oppsett1", bool(modules_.oppsett1Click));
    slettTemp_->setEnabled(bool(modules_.slettTempClick));
}

// ---- Layout ----------------------------------------------------------------------------------

void TVarnexForm::BuildControls() {
    setObjectName(QStringLiteral("VarnexForm"));
    setWindowTitle(QStringLiteral("Mazak FTP-Klient for Vyl-Tavo"));
    setFont(DesignFont());
    resize(kClientWidth, kClientHeight);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* bakgrunn = Named(new TPanel(this), "BakgrunnPanel");
    auto* row = new QHBoxLayout(bakgrunn);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    outer->addWidget(bakgrunn, 1);

    bottomPanel_ = Named(new TPanel(this), "BottomPanel");
    bottomPanel_->setFixedHeight(41);
    bottomPanel_->resize(kClientWidth, 41);
    outer->addWidget(bottomPanel_);
    avslutt_ = Named(new QPushButton(QStringLiteral("Avslutt"), bottomPanel_), "Avslutt");
    avslutt_->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    avslutt_->setGeometry(524, 8, 75, 25);
    bottomPanel_->anchorRight(avslutt_, false);

    // Left: local directories.
    auto* left = Named(new TPanel(bakgrunn), "LeftPanel");
    left->setFixedWidth(248);
    auto* leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    leftColumn->setSpacing(0);
    auto* topLeft = Named(new TPanel(left), "TopLeftPanel");
    topLeft->setFixedHeight(76);
    leftColumn->addWidget(topLeft);
    label5_ = PlacedLabel(topLeft, "Label5", "Programkataloger p\xE5 CNC-maskinen", 8, 8);
    label5_->setAlignment(Qt::AlignCenter);
    lokalBoks_ = Named(new QComboBox(topLeft), "LokalBoks");
    lokalBoks_->setPlaceholderText(QStringLiteral("LokalBoks"));
    lokalBoks_->setMaxVisibleItems(15);
    lokalBoks_->setGeometry(8, 24, 225, 21);
    PlacedLabel(topLeft, "Label1", "Aktiv katalog:", 8, 56);
    lokalKatalog_ = PlacedLabel(topLeft, "LokalKatalog", "LokalKatalog", 80, 56);
    lokalDir_ = Named(new QListWidget(left), "LokalDir");
    lokalDir_->setFont(FixedFont());
    lokalDir_->setUniformItemSizes(true);
    leftColumn->addWidget(lokalDir_, 1);
    row->addWidget(left);

    // Centre: the copy buttons and names.
    senterPanel_ = Named(new TPanel(bakgrunn), "SenterPanel");
    senterPanel_->resize(95, 300);
    row->addWidget(senterPanel_, 1);
    slettTemp_ =
        Named(new QPushButton(QStringLiteral("Slett FTP-kat."), senterPanel_), "SlettTemp");
    slettTemp_->setGeometry(8, 8, 81, 25);
    visFiler_ = Named(new QCheckBox(QStringLiteral("Vis filer"), senterPanel_), "VisFiler");
    visFiler_->setGeometry(8, 112, 73, 17);
    visFiler_->setChecked(true);
    QFont bold = DesignFont();
    bold.setBold(true);
    kopier_ = Named(new QPushButton(QStringLiteral("Kopier -->"), senterPanel_), "Kopier");
    kopier_->setGeometry(8, 208, 80, 25);
    kopier_->setFont(bold);
    kopier_->setProperty("tag", int(kSend));
    filNavn_ = PlacedLabel(senterPanel_, "FilNavn", "FilNavn", 8, 248);
    PlacedLabel(senterPanel_, "Label4", "overf\xF8res som", 8, 264);
    annetNavn_ = Named(new QLineEdit(senterPanel_), "AnnetNavn");
    annetNavn_->setGeometry(8, 280, 80, 21);
    kopierMappe_ = Named(new QPushButton(QStringLiteral("Alle -->"), senterPanel_), "KopierMappe");
    kopierMappe_->setGeometry(8, 336, 80, 25);
    kopierMappe_->setFont(bold);
    for (QWidget* w : {static_cast<QWidget*>(slettTemp_), static_cast<QWidget*>(kopier_),
                       static_cast<QWidget*>(annetNavn_), static_cast<QWidget*>(kopierMappe_)})
        senterPanel_->anchorRight(w, true);
    for (QPushButton* b : {kopier_, kopierMappe_}) {
        b->setEnabled(false);
        b->setVisible(false);
    }
    senterPopupMenu_ = Named(new QMenu(senterPanel_), "SenterPopupMenu");
    Named(senterPopupMenu_->addAction(QStringLiteral("Oppsett")), "Oppsett1");
    senterPanel_->setContextMenuPolicy(Qt::CustomContextMenu);

    // Right: the server's directory.
    auto* right = Named(new TPanel(bakgrunn), "RightPanel");
    right->setFixedWidth(267);
    auto* panel6 = Named(new TPanel(right), "Panel6");
    auto* rightFill = new QVBoxLayout(right);
    rightFill->setContentsMargins(0, 0, 0, 0);
    rightFill->addWidget(panel6);
    auto* rightColumn = new QVBoxLayout(panel6);
    rightColumn->setContentsMargins(0, 0, 0, 0);
    rightColumn->setSpacing(0);
    auto* topRight = Named(new TPanel(panel6), "TopRightPanel");
    topRight->setFixedHeight(76);
    rightColumn->addWidget(topRight);
    PlacedLabel(topRight, "Label6", "Filer tilgjengelige p\xE5 Vyl-Tavo server", 8, 8)
        ->setAlignment(Qt::AlignCenter);
    ftpBoks_ = Named(new QComboBox(topRight), "FTPBoks");
    ftpBoks_->setPlaceholderText(QStringLiteral("FTPBoks"));
    ftpBoks_->setMaxVisibleItems(15);
    ftpBoks_->setGeometry(8, 24, 241, 21);
    PlacedLabel(topRight, "Label2", "Aktiv katalog:", 8, 56);
    ftpKatalog_ = PlacedLabel(topRight, "FTPKatalog", "", 80, 56);
    ftpKatalog_->setMinimumWidth(140);
    ftpBackBtn_ = Named(new QToolButton(topRight), "FTPBackBtn");
    ftpBackBtn_->setAutoRaise(true);
    ftpBackBtn_->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
    ftpBackBtn_->setGeometry(225, 48, 23, 22);
    ftpDirListView_ = Named(new QTreeWidget(panel6), "FTPDirListView");
    ftpDirListView_->setRootIsDecorated(false);
    ftpDirListView_->setUniformRowHeights(true);
    ftpDirListView_->setSelectionMode(QAbstractItemView::SingleSelection);
    ftpDirListView_->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Size"),
                                      QStringLiteral("Type"), QStringLiteral("Modified")});
    ftpDirListView_->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    QHeaderView* header = ftpDirListView_->header();
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(1);
    header->resizeSection(0, 130);
    header->resizeSection(1, 80);
    header->resizeSection(2, 1);
    header->resizeSection(3, 115);
    // The pane has one order, whatever column is clicked.
    header->setSectionsClickable(false);
    ftpDirListView_->setContextMenuPolicy(Qt::CustomContextMenu);
    ftpPopupMenu_ = Named(new QMenu(ftpDirListView_), "FTPPopupMenu");
    Named(ftpPopupMenu_->addAction(QStringLiteral("Slett fil")), "SlettFil");
    Named(ftpPopupMenu_->addAction(QStringLiteral("Gi nytt navn")), "Rename");
    Named(ftpPopupMenu_->addAction(QStringLiteral("Ny mappe")), "NyMappe");
    rightColumn->addWidget(ftpDirListView_, 1);
    row->addWidget(right);

    oppstartTimer_ = Named(new QTimer(this), "OppstartTimer");
    oppstartTimer_->setSingleShot(true);
    oppstartTimer_->setInterval(kOppstartMs);
    foregroundTimer_ = Named(new QTimer(this), "ForegroundTimer");
    foregroundTimer_->setInterval(kForegroundMs);

    SetModules({});
}

void TVarnexForm::ConnectHandlers() {
    const auto guarded = [this](void (TVarnexForm::*handler)()) {
        return [this, handler] { Guarded([this, handler] { (this->*handler)(); }); };
    };
    connect(avslutt_, &QPushButton::clicked, this, guarded(&TVarnexForm::AvsluttClick));
    connect(lokalBoks_, &QComboBox::activated, this, guarded(&TVarnexForm::LokalBoksChange));
    connect(ftpBoks_, &QComboBox::activated, this, guarded(&TVarnexForm::FTPBoksChange));
    connect(visFiler_, &QCheckBox::clicked, this, guarded(&TVarnexForm::VisFilerClick));
    connect(ftpBackBtn_, &QToolButton::clicked, this, guarded(&TVarnexForm::FTPBackBtnClick));
    connect(lokalDir_, &QListWidget::itemChanged, this, guarded(&TVarnexForm::LokalDirClickCheck));
    connect(ftpDirListView_, &QTreeWidget::itemSelectionChanged, this, [this] {
        Guarded([this] {
            const QList<QTreeWidgetItem*> selected = ftpDirListView_->selectedItems();
            if (!selected.isEmpty())
                FTPDirListViewSelectItem(selected.front());
        });
    });
    connect(ftpDirListView_, &QTreeWidget::itemDoubleClicked, this,
            guarded(&TVarnexForm::FTPDirListViewDblClick));
    connect(oppstartTimer_, &QTimer::timeout, this, guarded(&TVarnexForm::OppstartTimerTimer));
    connect(foregroundTimer_, &QTimer::timeout, this, guarded(&TVarnexForm::ForegroundTimerTimer));
    lokalDir_->installEventFilter(this);
    ftpDirListView_->installEventFilter(this);

    // Every other module's handler goes through its slot, when one is wired in.
    const auto hook = [this](std::function<void()> Modules::*slot) {
        return [this, slot] {
            Guarded([this, slot] {
                if (modules_.*slot)
                    (modules_.*slot)();
            });
        };
    };
    connect(kopier_, &QPushButton::clicked, this, hook(&Modules::kopierClick));
    connect(kopierMappe_, &QPushButton::clicked, this, hook(&Modules::kopierMappeClick));
    connect(slettTemp_, &QPushButton::clicked, this, hook(&Modules::slettTempClick));
    const auto action = [this](const char* name) {
        return findChild<QAction*>(QString::fromLatin1(name));
    };
    connect(action("SlettFil"), &QAction::triggered, this, hook(&Modules::slettFilClick));
    connect(action("Rename"), &QAction::triggered, this, hook(&Modules::renameClick));
    connect(action("NyMappe"), &QAction::triggered, this, hook(&Modules::nyMappeClick));
    connect(action("Oppsett1"), &QAction::triggered, this, hook(&Modules::oppsett1Click));
    connect(senterPanel_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { senterPopupMenu_->popup(senterPanel_->mapToGlobal(at)); });
    connect(ftpDirListView_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        ftpPopupMenu_->popup(ftpDirListView_->viewport()->mapToGlobal(at));
    });

    // The program becoming active reads the local list again, as the window's activation does.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s == Qt::ApplicationActive)
            Guarded([this] { FormActivate(); });
    });
}

void TVarnexForm::FormCreate() {
    ftpKatalog_->setText(QStringLiteral("\\"));
    annetNavn_->clear();
    localIniFile_ = platform::ExecutableDir() + std::string(keys::kLocalIniName);
    kopierKnapp_ = ReadBool(localIniFile_, KopierKnapp);
    alleKnapp_ = ReadBool(localIniFile_, AlleKnapp);
    visFiler_->setChecked(ReadBool(localIniFile_, VisFiler));
    const bool cnc = ReadBool(localIniFile_, CNC);
    client_.setOptions(ReadClientOptions(localIniFile_, client_.options()));
    LoadBoxes();
    if (cnc) {
        label5_->setText(ToUnicode("Filer p\xE5 styringen"));
        label5_->adjustSize();
    }
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    oppstartTimer_->start();
}

// ---- Status line, timers, window events -----------------------------------------------------

void TVarnexForm::ShowStatus(const std::string& text) {
    bottomPanel_->setCaption(ToUnicode("   " + text));
    bottomPanel_->repaint();
}

std::vector<std::string> TVarnexForm::lineNames() const {
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(lokalBoks_->count()));
    for (int i = 0; i < lokalBoks_->count(); ++i)
        names.push_back(FromUnicode(lokalBoks_->itemText(i)));
    return names;
}

void TVarnexForm::showStatus(const std::string& text) {
    // Unlike ShowStatus no forced repaint: the server's texts come while the loop runs.
    bottomPanel_->setCaption(ToUnicode(text));
}

void TVarnexForm::PostStatus(std::string text) {
    QMetaObject::invokeMethod(
        this, [this, text = std::move(text)] { Guarded([&] { ShowStatus(text); }); },
        Qt::QueuedConnection);
}

void TVarnexForm::KeepInFront() {
    foregroundTimer_->setInterval(kForegroundFirstMs);
    foregroundTimer_->start();
}

void TVarnexForm::StopKeepInFront() {
    foregroundTimer_->stop();
}

void TVarnexForm::ForegroundTimerTimer() {
    foregroundTimer_->setInterval(kForegroundMs);
    if (isMinimized())
        showNormal();
    if (!isVisible())
        show();
    setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    raise();
    activateWindow();
}

void TVarnexForm::OppstartTimerTimer() {
    if (lokalBoks_->count() == 0) {
        LokalBoksChange();
        FTPBoksChange();
    }
    oppstartTimer_->stop();
    if (modules_.startServer)
        modules_.startServer();
    // After StartServer, which clears the mode.
    if (modules_.setEdgeCamMode)
        modules_.setEdgeCamMode(modules_.edgeCamSetting && modules_.edgeCamSetting());
}

void TVarnexForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) {
        // After the window is on screen, so the status line shows the connection's progress.
        QTimer::singleShot(0, this, [this] { Guarded([this] { FormShow(); }); });
    }
}

void TVarnexForm::FormShow() {
    LokalBoksChange();
    FTPBoksChange();
}

void TVarnexForm::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        Guarded([this] { FormActivate(); });
}

void TVarnexForm::FormActivate() {
    ListLocalDirectory();
}

void TVarnexForm::AvsluttClick() {
    close();
}

void TVarnexForm::closeEvent(QCloseEvent* event) {
    Guarded([this] {
        if (modules_.stopServer)
            modules_.stopServer();
    });
    event->accept();
}

bool TVarnexForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        if (watched == lokalDir_)
            Guarded([this] { LokalDirListViewEnter(); });
        else if (watched == ftpDirListView_)
            Guarded([this] { FTPDirListViewEnter(); });
    }
    return QWidget::eventFilter(watched, event);
}

bool TVarnexForm::WatchActive() const {
    return modules_.watchActive && modules_.watchActive();
}

int TVarnexForm::CopyDirectionTag() const {
    return kopier_->property("tag").toInt();
}

void TVarnexForm::LokalDirListViewEnter() {
    kopier_->setText(QStringLiteral("Kopier -->"));
    kopierMappe_->setText(QStringLiteral("Alle -->"));
    kopier_->setProperty("tag", int(kSend));
    kopierMappe_->setEnabled(!WatchActive());
}

void TVarnexForm::FTPDirListViewEnter() {
    kopier_->setText(QStringLiteral("<-- Kopier"));
    kopierMappe_->setText(QStringLiteral("<-- Alle"));
    kopier_->setProperty("tag", int(kFetch));
    kopierMappe_->setEnabled(true);
}

void TVarnexForm::UpdateCopyButtonsVisibility() {
    const bool connected = client_.connected();
    kopier_->setVisible(kopierKnapp_ && connected);
    kopierMappe_->setVisible(alleKnapp_ && connected);
}

// ---- Connection ------------------------------------------------------------------------------

bool TVarnexForm::ConnectServer(bool listRoot, const std::string& host, const std::string& password,
                                const std::string& user) {
    if (client_.connected()) {
        try {
            client_.quit();
            platform::FixedWait(kReconnectPauseMs);
            client_.close();
            platform::FixedWait(kReconnectPauseMs);
        } catch (const std::exception&) {
            // A failing goodbye does not stop the new connection.
        }
    }
    const std::string who = user + "@" + host;
    try {
        ShowStatus("Kopler til " + who);
        client_.connectToServer(host, user, password);
        ShowStatus("Tilkoplet " + who);
        if (listRoot)
            ListRemoteDirectory("/");
        else
            client_.changeDirectory(FromUnicode(ftpKatalog_->text()));
    } catch (const std::exception& error) {
        const std::string text = "Tilkopling feilet: " + who + " (" + error.what() + ")";
        ShowStatus(text);
        KeepInFront();
        platform::ShowBox({kConnectCaption, text, platform::BoxIcon::Error, this});
        StopKeepInFront();
    }
    UpdateCopyButtonsVisibility();
    return client_.connected();
}

bool TVarnexForm::ConnectFirstLine(bool listRoot) {
    const ServerLine line = ReadServerLine(localIniFile_, 1);
    ftpKatalog_->setText(QStringLiteral("/"));
    const bool result = ConnectServer(listRoot, line.host, line.password, line.user);
    localDir_ = ReadLineKey(localIniFile_, LokalKatalog, 1);
    return result;
}

void TVarnexForm::FTPBoksChange() {
    if (ftpBoks_->currentIndex() < 0)
        return;
    const ServerLine line = ReadServerLine(localIniFile_, ftpBoks_->currentIndex() + 1);
    ConnectServer(true, line.host, line.password, line.user);
}

void TVarnexForm::FetchToFile(const std::string& serverName, const std::string& localPath) {
    platform::SharedFile file(localPath);
    if (!file.open(platform::ShareOpen::CreateOrReplace))
        throw std::runtime_error(localPath + ": " + file.errorText());
    client_.retrieve(serverName, file); // the file closes on the way out, also on failure
}

// ---- Remote pane -----------------------------------------------------------------------------

void TVarnexForm::ClearRemoteList() {
    // Clearing is no change of selection: the names of the last selection stay.
    const QSignalBlocker block(ftpDirListView_);
    ftpDirListView_->clear();
}

void TVarnexForm::AddRemoteEntries(const std::vector<RemoteEntry>& entries) {
    QList<QTreeWidgetItem*> items;
    items.reserve(qsizetype(entries.size()));
    for (const RemoteEntry& entry : entries) {
        auto* item = new RemoteItem();
        item->setData(0, kMarkerRole, entry.marker());
        item->setData(0, kSizeRole, qint64(entry.size));
        item->setData(0, kNameRole, QByteArray::fromStdString(entry.name));
        item->setText(0, ToUnicode(entry.name));
        item->setText(1, ToUnicode(SizeText(entry.size)));
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        item->setText(2, ToUnicode(KindText(entry.kind, entry.name)));
        item->setText(3, TimeText(entry.modified));
        items.push_back(item);
    }
    ftpDirListView_->addTopLevelItems(items);
    ftpDirListView_->sortItems(0, Qt::AscendingOrder);
}

void TVarnexForm::ListRemoteDirectory(const std::string& directory) {
    ShowStatus("Henter kataloginnhold: " + directory);
    try {
        if (directory != ".")
            client_.changeDirectory(directory);
        ClearRemoteList();
        if (visFiler_->isChecked()) {
            client_.setTransferType(ftp::TransferType::Ascii);
            std::string current = client_.currentDirectory();
            if (current.starts_with("..")) {
                client_.changeDirectory("/");
                current = client_.currentDirectory();
            }
            ftpKatalog_->setText(ToUnicode(current));
            ftpBackBtn_->setEnabled(current.size() > 1);
            const ftp::Listing listing = client_.list();
            AddRemoteEntries(EntriesOfListing(listing, client_));
        }
    } catch (...) {
        ShowStatus("Klar");
        throw;
    }
    ShowStatus("Klar");
}

void TVarnexForm::FTPDirListViewSelectItem(QTreeWidgetItem* item) {
    const std::string name = item->data(0, kNameRole).toByteArray().toStdString();
    selectedName_ = name;
    const std::string section = FTPNavnMemory.Section(ftpBoks_->currentIndex() + 1);
    annetNavn_->setText(ToUnicode(ReadSetting(localIniFile_, section, name, name)));
    filNavn_->setText(ToUnicode(name));
    filNavn_->adjustSize();
    kopier_->setEnabled(item->data(0, kMarkerRole).toInt() == 1);
}

void TVarnexForm::FTPDirListViewDblClick() {
    const QList<QTreeWidgetItem*> selected = ftpDirListView_->selectedItems();
    if (selected.isEmpty() || selected.front()->data(0, kMarkerRole).toInt() != 0)
        return;
    ConnectFirstLine(true);
    ListRemoteDirectory(selectedName_);
    client_.quit();
}

void TVarnexForm::FTPBackBtnClick() {
    ConnectFirstLine(true);
    ListRemoteDirectory("..");
    client_.quit();
}

void TVarnexForm::RememberTransferName(const std::string& localName,
                                       const std::string& serverName) {
    if (localName == serverName)
        return;
    WriteSetting(localIniFile_, LokalNavnMemory.Section(lokalBoks_->currentIndex() + 1), localName,
                 serverName);
    WriteSetting(localIniFile_, FTPNavnMemory.Section(ftpBoks_->currentIndex() + 1), serverName,
                 localName);
}

// ---- What the copy buttons read and set ------------------------------------------------------

std::string TVarnexForm::FilNavnText() const {
    return FromUnicode(filNavn_->text());
}

std::string TVarnexForm::AnnetNavnText() const {
    return FromUnicode(annetNavn_->text());
}

std::string TVarnexForm::LokalKatalogText() const {
    return FromUnicode(lokalKatalog_->text());
}

std::vector<std::string> TVarnexForm::CheckedLocalNames() const {
    std::vector<std::string> names;
    for (int i = 0; i < lokalDir_->count(); ++i) {
        const QListWidgetItem* item = lokalDir_->item(i);
        if (item->checkState() == Qt::Checked)
            names.push_back(ItemName(ItemBytes(item)));
    }
    return names;
}

void TVarnexForm::UncheckLocalItems() {
    {
        const QSignalBlocker block(lokalDir_);
        for (int i = 0; i < lokalDir_->count(); ++i)
            lokalDir_->item(i)->setCheckState(Qt::Unchecked);
    }
    LokalDirClickCheck(); // once, so the copy buttons follow
}

std::vector<RemotePaneItem> TVarnexForm::RemotePaneItems() const {
    std::vector<RemotePaneItem> items;
    for (int i = 0; i < ftpDirListView_->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = ftpDirListView_->topLevelItem(i);
        items.push_back({item->data(0, kNameRole).toByteArray().toStdString(),
                         item->data(0, kMarkerRole).toInt() == 0,
                         item->data(0, kSizeRole).toLongLong()});
    }
    return items;
}

std::optional<std::string> TVarnexForm::SelectedRemoteDirectory() const {
    const QList<QTreeWidgetItem*> selected = ftpDirListView_->selectedItems();
    if (selected.isEmpty() || selected.front()->data(0, kMarkerRole).toInt() != 0)
        return std::nullopt;
    return selected.front()->data(0, kNameRole).toByteArray().toStdString();
}

void TVarnexForm::SetBusyCursor(bool busy) {
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

// ---- Local pane ------------------------------------------------------------------------------

void TVarnexForm::LoadBoxes() {
    const auto fill = [this](QComboBox* box, const keys::LineKey& key) {
        const QSignalBlocker block(box);
        box->clear();
        for (const std::string& name :
             ReadLineNames(localIniFile_, std::string(key.section), std::string(key.word)))
            box->addItem(ToUnicode(name));
        box->setCurrentIndex(box->count() > 0 ? 0 : -1);
    };
    fill(lokalBoks_, LokalNavn);
    fill(ftpBoks_, FTPNavn);
    if (modules_.lineNamesChanged)
        modules_.lineNamesChanged();
}

void TVarnexForm::LokalBoksChange() {
    if (lokalBoks_->currentIndex() < 0)
        return;
    const int n = lokalBoks_->currentIndex() + 1;
    localDir_ = ReadLineKey(localIniFile_, LokalKatalog, n);
    lokalKatalog_->setText(ToUnicode(localDir_));
    lokalKatalog_->adjustSize();
    ListLocalDirectory();
    const int serverLine = ParseIntSyntax(ReadLineKey(localIniFile_, LokalLinjeNr, n)).value_or(0);
    if (serverLine > 0 && serverLine <= ftpBoks_->count() &&
        serverLine != ftpBoks_->currentIndex() + 1) {
        ftpBoks_->setCurrentIndex(serverLine - 1);
        FTPBoksChange();
    }
}

void TVarnexForm::ListLocalDirectory() {
    const QSignalBlocker block(lokalDir_);
    lokalDir_->clear();
    if (!visFiler_->isChecked())
        return;
    for (const std::string& text : ReadLocalProgramList(localDir_)) {
        auto* item = new QListWidgetItem(ToUnicode(text));
        item->setData(kNameRole, QByteArray::fromStdString(text));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
        item->setSizeHint(QSize(0, kItemHeight));
        lokalDir_->addItem(item);
    }
}

void TVarnexForm::LokalDirClickCheck() {
    int count = 0;
    const QListWidgetItem* first = nullptr;
    for (int i = 0; i < lokalDir_->count(); ++i) {
        const QListWidgetItem* item = lokalDir_->item(i);
        if (item->checkState() == Qt::Checked && count++ == 0)
            first = item;
    }
    const bool watch = WatchActive();
    kopier_->setEnabled(count == 1 && !watch);
    kopierMappe_->setEnabled(count >= 1 && !watch);
    if (count != 1)
        return;
    const std::string item = ItemBytes(first);
    selectedName_ = localDir_ + "\\" + ItemName(item);
    const std::string fileName = selectedName_.substr(selectedName_.rfind('\\') + 1);
    filNavn_->setText(ToUnicode(fileName));
    filNavn_->adjustSize();
    std::string comment = ItemComment(item);
    annetNavn_->setText(ToUnicode(comment.empty() ? fileName : comment));
}

void TVarnexForm::VisFilerClick() {
    WriteSetting(localIniFile_, std::string(VisFiler.section), std::string(VisFiler.key),
                 visFiler_->isChecked() ? "1" : "0");
    LokalBoksChange();
    FTPBoksChange();
}

} // namespace korvel
