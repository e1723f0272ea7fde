#pragma once
// Ttessaro: the main window of the restore program, "tessaro
// Wiederherstellen". The heading Label5 over the page control ftp (tabs on
// the left): "Sichern" (SettingsPage), "Datei wiederh." (FileRestorePage),
// "Verzeichn. wiederh." (FolderRestorePage), "Log" (LogPage) and "FTP-Ütra"
// (FtpTransferPage, shown only when the set enables FTP); the menus "Datei"
// ("öffnen", "Sicherung prüfen", "Shutdown und beenden") and "Aktion
// abbrechen"; below the
// pages the status bar sb, the FTP transfer fields pro and total and the
// progress bar pb.
//
// It owns what the restore program knows of its set (RestoreSetSettings,
// read by Readini), the restore fields (abort flag, guard) and the commands
// of its pages. Every restore runs on this thread and keeps the window
// alive through the event pump; meanwhile the commands that start another
// restore or replace the set are disabled, "Aktion abbrechen" stays
// usable, and closing the window asks the restore to stop and closes the
// window once it has.
//
// Boxes, dialogs and opening documents go through restoreDialogs()
// (qt_restore_dialogs.h), which tests replace.

#include <QMainWindow>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "restore/restore_command.h"
#include "sets/restore_set.h"
#include "store/store_verify.h"

class QAction;
class QCloseEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QStatusBar;
class QTabWidget;

namespace tessarorest {

class FileRestorePage;
class FolderRestorePage;
class FtpTransferPage;
class LogPage;
class SettingsPage;

class Ttessaro : public QMainWindow {
    Q_OBJECT

public:
    // Page indexes of ftp.
    static constexpr int kSettingsPage = 0;
    static constexpr int kFilePage = 1;
    static constexpr int kFolderPage = 2;
    static constexpr int kLogPage = 3;
    static constexpr int kFtpPage = 4;

    // Creates the window and runs FormCreate with the program's arguments
    // (without the program name): [set file].
    explicit Ttessaro(const QStringList& args, QWidget* parent = nullptr);
    ~Ttessaro() override;

    // ---- controls (objectName = field name) ----
    QLabel* Label5 = nullptr;  // heading of the selected page
    QTabWidget* ftp = nullptr;
    SettingsPage* TabSheet1 = nullptr;       // "Sichern"
    FileRestorePage* TabSheet2 = nullptr;    // "Datei wiederh."
    FolderRestorePage* TabSheet3 = nullptr;  // "Verzeichn. wiederh."
    LogPage* TabSheet4 = nullptr;            // "Log"
    FtpTransferPage* TabSheet5 = nullptr;    // "FTP-Ütra"
    QMenu* Datei1 = nullptr;
    QAction* ffnen1 = nullptr;               // "öffnen"
    QAction* Sicherungprfen1 = nullptr;      // "Sicherung prüfen"
    QAction* Shutdownundbeenden1 = nullptr;  // "Shutdown und beenden"
    QAction* Aktionabbrechen1 = nullptr;     // "Aktion abbrechen"
    QStatusBar* sb = nullptr;
    QLabel* sbPanel0 = nullptr;  // panel 0 of sb
    QLineEdit* pro = nullptr;    // FTP transfer: percent
    QLineEdit* total = nullptr;  // FTP transfer: kilobytes
    QProgressBar* pb = nullptr;

    // ---- handlers ----
    // Sets Label5 to the heading of page `index`.
    void ftpChange(int index);
    // "öffnen": the open dialog; on OK Edit1, Readini and both folder
    // lists on the store folder.
    void ffnen1Click();
    // "Shutdown und beenden": closes the window, which ends the program.
    void Shutdownundbeenden1Click();
    // "Aktion abbrechen": the running restore stops after the entry at
    // hand (a running check after the blocks at hand).
    void Aktionabbrechen1Click();
    // "Sicherung prüfen": checks every version file and copy of the set's
    // store with the key of the page "Sichern" (store/store_verify.h), on
    // the page "Log" with the progress bar; the result goes into the log
    // and the status line. Restores wait meanwhile, as for a restore.
    void Sicherungprfen1Click();
    // The context menu of qfile, on the selected file.
    void tempffnen2Click();
    void wiederherstellen2Click();
    void wiederherstellenananderenOrt1Click();
    // "Zurückladen" of the page "Verzeichn. wiederh.".
    void Button2Click();
    // The desktop session ends: allowed; a beep, and the window closes.
    void WMQueryEndSession();
    // Reads the set `inif` (with the defaults file's MITSSL and MITVZ),
    // shows it, shows or hides "FTP-Ütra" and puts the folder lists of
    // both restore pages on the store folder. A set that cannot be read is
    // reported in a box; its settings are then the defaults.
    void Readini(const QString& inif);

    // ---- state ----
    const tessaro::RestoreSetSettings& settings() const { return m_set; }
    tessaro::RestoreFields& fields() { return m_fields; }
    // What the last "Sicherung prüfen" came to (nullopt before the first,
    // or when the store was not found).
    const std::optional<tessaro::VerifySummary>& lastVerify() const { return m_lastVerify; }
    // What the last "Zurückladen" came to.
    const tessaro::RestoreOutcome& lastOutcome() const { return m_lastOutcome; }
    // A restore (folder or single file) is running.
    bool busy() const;
    // The folder the folder lists start at for the current set.
    QString storeStartFolder() const;

    // ---- seams ----
    // Called at every event pump of a restore, before the events.
    void setPumpHook(std::function<void()> hook) { m_pumpHook = std::move(hook); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    class Host;

    void buildControls();
    void FormCreate(const QStringList& args);
    void goToStore();
    void setBusy(bool busy);
    tessaro::RunContext singleFileContext();
    // Restores one store file to `target`: a version file deciphered and
    // expanded, any other copied unchanged; true on success.
    bool restoreSingleFile(const QString& storeFile, const QString& target);
    QString selectedStoreFile() const;

    tessaro::RestoreSetSettings m_set;
    tessaro::RestoreFields m_fields;
    tessaro::RestoreOutcome m_lastOutcome;
    std::unique_ptr<Host> m_host;
    bool m_singleFileBusy = false;
    bool m_verifyBusy = false;
    std::optional<tessaro::VerifySummary> m_lastVerify;
    bool m_closeRequested = false;
    std::function<void()> m_pumpHook;
};

}  // namespace tessarorest
