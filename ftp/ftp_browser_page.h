#pragma once
// The page "FTP-Ütra" of both programs (Qt Widgets, library
// tessaro_ftp_window): the buttons Button4 "FTP-Verbindung herstellen" and
// Button9 "FTP-Verbindung trennen", the tree dl of remote folders, the grid
// Vvzo of the files of one folder, the memo Memo1 below it, and the menus
// dlpopup ("Verzeichnis löschen") and vzopopup ("diese Datei
// herunterladen", "diese datei herunterladen und temp. öffnen", "löschen").
//
// Thin over FtpBrowser (ftp_browser.h), which does the work on the
// program's FtpSession; the window hands the page that session and its
// Hooks (the set's FTP settings and key, boxes, opening a document, the
// abort flag). While a command runs the page's buttons, tree and grid are
// disabled (the transfer keeps the window alive through the session's
// event pump); the run's FTP steps disable tree and grid through
// setBrowserEnabled().
//
// The byte progress of every transfer of a program is shown by
// showTransferProgress() in the window's pb, pro and total.

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sets/backup_set.h"

class QAction;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace tessaro {
class FtpBrowser;
class FtpSession;
struct RemoteDirView;
}  // namespace tessaro

class FtpBrowserPage : public QWidget {
    Q_OBJECT

public:
    // What the page needs from its window. Unset members do nothing
    // (confirm: no, mayStart: yes).
    struct Hooks {
        std::function<tessaro::BackupSet()> settings;  // the FTP settings to connect with
        std::function<std::string()> key;               // the key for version files
        std::function<void(const QString&)> message;
        std::function<bool(const QString&)> confirm;
        std::function<bool(const QString&)> openDocument;
        std::function<bool()> mayStart;                 // false while a backup run holds the session
        std::function<void()> clearAbortRequest;
        std::function<void(const QString&)> fileOpened;  // a downloaded file was opened
    };

    explicit FtpBrowserPage(QWidget* parent = nullptr);
    ~FtpBrowserPage() override;

    // Binds the page to the program's session; `session` must outlive it.
    void attach(tessaro::FtpSession& session, Hooks hooks);
    tessaro::FtpBrowser* browser() { return m_browser.get(); }

    // ---- controls (objectName = field name)
    QPushButton* Button4 = nullptr;  // "FTP-Verbindung herstellen"
    QPushButton* Button9 = nullptr;  // "FTP-Verbindung trennen"
    QTreeWidget* dl = nullptr;
    QTableWidget* Vvzo = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QMenu* dlpopup = nullptr;
    QAction* Verzeichnislschen1 = nullptr;                     // "Verzeichnis löschen"
    QMenu* vzopopup = nullptr;
    QAction* dieseDateiherunterladen1 = nullptr;               // "diese Datei herunterladen"
    QAction* diesedateiherunterladenundtempffnen1 = nullptr;   // "diese datei herunterladen und temp. öffnen"
    QAction* lschen1 = nullptr;                                // "löschen"

    static constexpr int kGridRows = 500;  // with the header row
    static constexpr int kNameColumn = 1;

    // ---- commands
    void Button4Click();
    void Button9Click();
    void dlDblClick(QTreeWidgetItem* item);
    void downloadClick();
    void downloadAndOpenClick();
    void deleteFileClick();
    void deleteDirectoryClick();
    // "Verbindung testen" of the FTP settings: the text to show.
    QString testConnection(const tessaro::BackupSet& set);

    // A command is running.
    bool busy() const;
    // The name in column 1 of the grid's current row, without leading blanks.
    QString gridSelectedName() const;
    // The names from the top-level node down to `item`.
    static std::vector<std::string> nodePath(const QTreeWidgetItem* item);
    // Shows a listing: the grid's rows; the folders as top-level nodes
    // (afresh) or as the children of the selected node.
    void showRemoteDir(const tessaro::RemoteDirView& view, bool afresh);
    // Empties the grid (columns 0 to 6) and removes every tree node.
    void clearView();
    // Tree and grid usable or not (the run's FTP steps).
    void setBrowserEnabled(bool enabled);

    // The progress display of a transfer: `pb` range and position, `pro`
    // "12,50 %", `total` "512,000kB von 2048,000"; an unknown total counts
    // as 1. clearTransferProgress: bar 0, both fields empty.
    static void showTransferProgress(QProgressBar* pb, QLineEdit* pro, QLineEdit* total, std::uint64_t done,
                                     std::uint64_t expected);
    static void clearTransferProgress(QProgressBar* pb, QLineEdit* pro, QLineEdit* total);

signals:
    // A command ended.
    void commandFinished();

private:
    class Host;
    void writeHeader();
    void showRows(const tessaro::RemoteDirView& view);
    void updateEnabled();

    std::unique_ptr<Host> m_host;
    std::unique_ptr<tessaro::FtpBrowser> m_browser;
    Hooks m_hooks;
    bool m_commandsEnabled = true;
    bool m_runAllows = true;
};
