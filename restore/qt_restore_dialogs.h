#pragma once
// Everything modal or outside the program that the restore windows use:
// message boxes, the file and folder dialogs, opening a document with the
// desktop's opener, the beep and the blocking waits. The windows call only
// restoreDialogs(); tests install a scripted twin with setRestoreDialogs, so
// that no test ever blocks on a box or starts another program.

#include <QString>

class QWidget;

namespace tessarorest {

class RestoreDialogs {
public:
    virtual ~RestoreDialogs() = default;

    // A box with the text and the button OK (ShowMessage).
    virtual void showMessage(QWidget* parent, const QString& text);
    // The application's error box for an error no command caught.
    virtual void showError(QWidget* parent, const QString& text);
    // A question with the buttons OK and Cancel; true is OK.
    virtual bool askOkCancel(QWidget* parent, const QString& text, const QString& title);
    // A confirmation with the buttons OK and No; true is OK.
    virtual bool confirmOkNo(QWidget* parent, const QString& text);
    // The open dialog for a set: filter "Datensicherungs-Sets (*.set)", the
    // file must exist. Empty when cancelled.
    virtual QString openSetFile(QWidget* parent);
    // The save dialog BSD: filter "alle Dateien (*.*)", preset folder and
    // file name, asks before replacing an existing file. Empty when
    // cancelled.
    virtual QString saveFileAs(QWidget* parent, const QString& folder, const QString& name);
    // The folder dialog (may create a new folder). Empty when cancelled.
    virtual QString chooseFolder(QWidget* parent, const QString& title, const QString& start);
    // Opens a document with the desktop's default handler (never runs it
    // as a program); false when no handler could be started.
    virtual bool openDocument(const QString& path);
    // The system's default sound.
    virtual void beep();
    // Blocks the window for `ms` milliseconds.
    virtual void pause(int ms);
};

// The instance in use: the real dialogs unless a test installed others.
RestoreDialogs& restoreDialogs();
// Installs `dialogs` (nullptr: the real ones again). Not owned.
void setRestoreDialogs(RestoreDialogs* dialogs);

}  // namespace tessarorest
