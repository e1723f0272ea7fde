#pragma once
// Everything modal or outside the program that the backup window uses: the
// open and save dialogs of a set, the folder and file dialogs of the page
// "Sichern", the password box of the settings lock, message boxes and
// questions, the about box, and starting another program (tessarorest,
// the task planning). The window calls
// only backupDialogs(); tests install a scripted twin with
// setBackupDialogs, so that no test blocks on a box or starts a program.

#include <QString>
#include <QStringList>
#include <optional>

#include "system/autostart.h"

class QDialog;
class QWidget;

class BackupDialogs {
public:
    virtual ~BackupDialogs() = default;

    // "öffnen" (od): filter "Datensicherungs-Sets (*.set)", the file must
    // exist. Empty when cancelled.
    virtual QString openSetFile(QWidget* parent);
    // "speichern" (sd): the same filter, default extension "set",
    // `proposed` as the file name, asks before replacing a file. Empty when
    // cancelled.
    virtual QString saveSetFile(QWidget* parent, const QString& proposed);
    // The folder dialog (BrowseForFolder) with `title` as its instruction,
    // starting at `start`. Empty when cancelled.
    virtual QString browseForFolder(QWidget* parent, const QString& title, const QString& start);
    // The file open dialog od1: no filter. Empty when cancelled.
    virtual QString openFile(QWidget* parent, const QString& start);
    // PasswordInputBox with caption "Passwort", prompt "Bitte Passwort
    // eingeben" and the initial text "***": the text when confirmed with OK,
    // nullopt when cancelled (whatever the field held).
    virtual std::optional<QString> askPassword(QWidget* parent);
    // A question with OK and Cancel; true is OK.
    virtual bool askOkCancel(QWidget* parent, const QString& text, const QString& caption);
    // A question with "Ja", "Nein" and "Abbrechen": kYes, kNo or kCancel
    // (also when closed).
    static constexpr int kYes = 1;
    static constexpr int kNo = 0;
    static constexpr int kCancel = -1;
    virtual int askYesNoCancel(QWidget* parent, const QString& text, const QString& caption);
    // A message with only an OK button.
    virtual void showMessage(QWidget* parent, const QString& text, const QString& caption);
    // The application's error box.
    virtual void showError(QWidget* parent, const QString& text);
    // Shows a dialog of the window (the about box) modally.
    virtual void showModal(QDialog& dialog);
    // Starts `program` with `arguments`, each passed as it is, without a
    // shell and without waiting (POSIX: StartDetached; Windows: ShellOpen
    // with each argument in double quotes). False when it could not be
    // started.
    virtual bool startProgram(const QString& program, const QStringList& arguments);
    // Opens a document with the desktop's default program; false when that
    // did not work.
    virtual bool openDocument(const QString& path);
    // Starts the task planning of the page "Autostart" (startTaskPlanning).
    virtual bool startTaskPlanning(const tessaro::TaskPlanningStart& start);
};

// The instance in use: the real dialogs unless a test installed others.
BackupDialogs& backupDialogs();
// Installs `dialogs` (nullptr: the real ones again). Not owned.
void setBackupDialogs(BackupDialogs* dialogs);
