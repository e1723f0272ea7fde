/*
 * Implements the real dialogs with Qt's standard boxes and file dialogs. The message and error
 * boxes take their title from the application display name, while the questions and file dialogs
 * use their own titles. restoreDialogs() returns the installed instance when one is set, otherwise
 * a static real one. setRestoreDialogs only stores the pointer, so an installed object must
 * outlive its use.
 */
#include "restore/qt_restore_dialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QThread>
#include <QUrl>

namespace tessarorest {
namespace {

// Set by setRestoreDialogs and not owned; nullptr selects the real dialogs.
RestoreDialogs* g_installed = nullptr;

QString title()
{
    const QString display = QGuiApplication::applicationDisplayName();
    // createRestoreStartWindow sets the display name; while it is empty the title falls back to
    // "tessaro".
    return display.isEmpty() ? QString("tessaro") : display;
}

}  // namespace

void RestoreDialogs::showMessage(QWidget* parent, const QString& text)
{
    QMessageBox::information(parent, title(), text, QMessageBox::Ok);
}

void RestoreDialogs::showError(QWidget* parent, const QString& text)
{
    QMessageBox::critical(parent, title(), text, QMessageBox::Ok);
}

bool RestoreDialogs::askOkCancel(QWidget* parent, const QString& text, const QString& boxTitle)
{
    // Cancel is the default button, so pressing Enter answers false.
    return QMessageBox::question(parent, boxTitle, text, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel)
           == QMessageBox::Ok;
}

bool RestoreDialogs::confirmOkNo(QWidget* parent, const QString& text)
{
    QMessageBox box(QMessageBox::Question, "Bestätigen", text, QMessageBox::Ok | QMessageBox::No, parent);
    // No is the default, so a stray Enter never confirms.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Ok;
}

QString RestoreDialogs::openSetFile(QWidget* parent)
{
    QFileDialog dlg(parent, "öffnen");
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setNameFilter("Datensicherungs-Sets (*.set)");
    dlg.setOption(QFileDialog::ReadOnly, false);
    // Cancelling, or accepting with nothing selected, gives the empty string.
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return {};
    return dlg.selectedFiles().constFirst();
}

QString RestoreDialogs::saveFileAs(QWidget* parent, const QString& folder, const QString& name)
{
    QFileDialog dlg(parent, "Speichern unter");
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    dlg.setNameFilter("alle Dateien (*)");
    // An empty folder or name leaves the dialog's own start folder or file field unchanged.
    if (!folder.isEmpty())
        dlg.setDirectory(folder);
    if (!name.isEmpty())
        dlg.selectFile(name);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return {};
    return dlg.selectedFiles().constFirst();
}

QString RestoreDialogs::chooseFolder(QWidget* parent, const QString& boxTitle, const QString& start)
{
    return QFileDialog::getExistingDirectory(parent, boxTitle, start, QFileDialog::ShowDirsOnly);
}

bool RestoreDialogs::openDocument(const QString& path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void RestoreDialogs::beep()
{
    QApplication::beep();
}

void RestoreDialogs::pause(int ms)
{
    // Sleeps on the calling thread, so the event loop does not run meanwhile.
    QThread::msleep(static_cast<unsigned long>(ms));
}

RestoreDialogs& restoreDialogs()
{
    // Built on the first call and kept for the program's life; an installed instance takes
    // precedence over it.
    static RestoreDialogs real;
    return g_installed ? *g_installed : real;
}

void setRestoreDialogs(RestoreDialogs* dialogs)
{
    g_installed = dialogs;
}

}  // namespace tessarorest
