#pragma once
// TVarnexForm: the main window and the state the other subsystems share (its ini file, the
// current local directory, the name about to be copied, the copy direction, the status line and
// the one FTP client). GUI thread only; other threads reach it through queued calls.

#include "ftp/client/session.h"
#include "server/server_host.h"
#include "transfer/transfer_window.h"

#include <QWidget>
#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace korvel {

class TPanel;
struct RemoteEntry;

class TVarnexForm : public QWidget, public ServerHost, public TransferWindow {
    Q_OBJECT
public:
    // Slots for the modules built beside the window (server, watch, transfers, settings, remote
    // commands). main() wires in those that exist; an empty slot does nothing, and the control
    // it serves stays disabled.
    struct Modules {
        std::function<void()> startServer;      // StartServer(LocalIniFile, BottomPanel, LokalBoks)
        std::function<void()> stopServer;       // StopServer
        std::function<void()> lineNamesChanged; // LokalBoks was filled anew
        std::function<void(bool)> setEdgeCamMode; // the server module's EdgeCamMode
        std::function<bool()> edgeCamSetting;     // the watch module's EdgeCam switch
        std::function<bool()> watchActive;        // the hard-disk watch is active
        std::function<void()> kopierClick;        // KopierClick
        std::function<void()> kopierMappeClick;   // KopierMappeClick
        std::function<void()> slettTempClick;     // SlettTempClick
        std::function<void()> slettFilClick;      // SlettFilClick
        std::function<void()> renameClick;        // RenameClick
        std::function<void()> nyMappeClick;       // NyMappeClick
        std::function<void()> oppsett1Click;      // Oppsett1Click
    };

    enum CopyDirection { kSend = 0, kFetch = 1 };

    explicit TVarnexForm(QWidget* parent = nullptr);
    ~TVarnexForm() override;

    void SetModules(Modules modules);

    // ---- Shared state ----
    const std::string& LocalIniFile() const { return localIniFile_; }
    const std::string& LocalDir() const override { return localDir_; }
    void SetLocalDir(std::string dir) { localDir_ = std::move(dir); }
    const std::string& SelectedName() const override { return selectedName_; }
    void SetSelectedName(std::string name) { selectedName_ = std::move(name); }
    int CopyDirectionTag() const override; // the tag of the Kopier button
    bool AlleKnappSwitch() const { return alleKnapp_; }
    void SetAlleKnappSwitch(bool on) { alleKnapp_ = on; }
    ftp::ClientSession& FTPClient() override { return client_; }

    // ---- What the copy buttons read and set ----
    std::string FilNavnText() const override;
    std::string AnnetNavnText() const override;
    std::string LokalKatalogText() const override;
    std::vector<std::string> CheckedLocalNames() const override;
    void UncheckLocalItems() override;
    std::vector<RemotePaneItem> RemotePaneItems() const override;
    std::optional<std::string> SelectedRemoteDirectory() const override;
    void SetBusyCursor(bool busy) override;

    // ---- Status line and keep-in-front ----
    // "   " + text in the status line, painted at once (the message loop may not run for a while).
    void ShowStatus(const std::string& text) override;
    // From any thread (the built-in server's connections): shown by ShowStatus on the GUI
    // thread, in the order posted.
    void PostStatus(std::string text);
    void KeepInFront();
    void StopKeepInFront();

    // ---- What the built-in server reads and writes of the window (GUI thread only) ----
    std::vector<std::string> lineNames() const override; // the items of LokalBoks
    void showStatus(const std::string& text) override;   // the status line as it stands

    // ---- Connection ----
    bool ConnectServer(bool listRoot, const std::string& host, const std::string& password,
                       const std::string& user);
    bool ConnectFirstLine(bool listRoot) override;
    void FTPBoksChange();
    // Fetches a file of the server's current directory into a local file (created, or emptied),
    // closed also when the fetch fails; the failure then goes to the caller.
    void FetchToFile(const std::string& serverName, const std::string& localPath) override;

    // ---- Remote pane ----
    void ListRemoteDirectory(const std::string& directory) override;
    void RememberTransferName(const std::string& localName, const std::string& serverName) override;
    void FTPDirListViewSelectItem(QTreeWidgetItem* item);
    void FTPDirListViewDblClick();
    void FTPBackBtnClick();

    // ---- Local pane ----
    void LoadBoxes();
    void LokalBoksChange();
    void ListLocalDirectory() override;
    void LokalDirClickCheck();
    void VisFilerClick();

    // ---- Window events ----
    void OppstartTimerTimer();
    void ForegroundTimerTimer();
    void LokalDirListViewEnter();
    void FTPDirListViewEnter();
    void AvsluttClick();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void ConnectHandlers();
    void FormCreate();
    void FormShow();
    void FormActivate();
    void UpdateCopyButtonsVisibility();
    void ClearRemoteList();
    void AddRemoteEntries(const std::vector<RemoteEntry>& entries);
    bool WatchActive() const;

    std::string localIniFile_;
    std::string localDir_;
    std::string selectedName_;
    bool kopierKnapp_ = true;
    bool alleKnapp_ = true;
    Modules modules_;
    ftp::ClientSession client_;

    TPanel* bottomPanel_ = nullptr;
    QPushButton* avslutt_ = nullptr;
    QLabel* label5_ = nullptr;
    QComboBox* lokalBoks_ = nullptr;
    QLabel* lokalKatalog_ = nullptr;
    QListWidget* lokalDir_ = nullptr;
    QComboBox* ftpBoks_ = nullptr;
    QLabel* ftpKatalog_ = nullptr;
    QToolButton* ftpBackBtn_ = nullptr;
    QTreeWidget* ftpDirListView_ = nullptr;
    TPanel* senterPanel_ = nullptr;
    QPushButton* slettTemp_ = nullptr;
    QCheckBox* visFiler_ = nullptr;
    QPushButton* kopier_ = nullptr;
    QLabel* filNavn_ = nullptr;
    QLineEdit* annetNavn_ = nullptr;
    QPushButton* kopierMappe_ = nullptr;
    QMenu* senterPopupMenu_ = nullptr;
    QMenu* ftpPopupMenu_ = nullptr;
    QTimer* oppstartTimer_ = nullptr;
    QTimer* foregroundTimer_ = nullptr;
};

} // namespace korvel
