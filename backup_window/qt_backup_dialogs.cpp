/*
 * Implements the default dialog and program-start methods with Qt widgets and system calls. It
 * also provides the global accessor, which returns either an installed replacement or a
 * function-local default instance. The file dialogs return paths with native separators and an
 * empty string on cancel. Program starts report success as a return value above 32.
 */
#include "backup_window/qt_backup_dialogs.h"

#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QAbstractButton>
#include <QMessageBox>
#include <QUrl>

#include "backup_window/password_dialog.h"
#include "system/host.h"

namespace {

// Null means the built-in instance is used; it is set only through setBackupDialogs and never
// owned.
BackupDialogs* g_installed = nullptr;

const QString kSetFilter = "Datensicherungs-Sets (*.set)";

}  // namespace

QString BackupDialogs::openSetFile(QWidget* parent)
{
    QFileDialog dlg(parent, "öffnen");
    dlg.setObjectName("od");
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setNameFilter(kSetFilter);
    // Cancel and an empty selection both yield an empty string, which is the caller's signal to do
    // nothing.
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return {};
    // Uses native separators, e.g. backslashes on Windows, and takes only the first selected file.
    return QDir::toNativeSeparators(dlg.selectedFiles().constFirst());
}

QString BackupDialogs::saveSetFile(QWidget* parent, const QString& proposed)
{
    QFileDialog dlg(parent, "speichern");
    dlg.setObjectName("sd");
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    dlg.setNameFilter(kSetFilter);
    dlg.setDefaultSuffix("set");
    if (!proposed.isEmpty())
        dlg.selectFile(proposed);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return {};
    return QDir::toNativeSeparators(dlg.selectedFiles().constFirst());
}

QString BackupDialogs::browseForFolder(QWidget* parent, const QString& title, const QString& start)
{
    // The static dialog returns an empty string on cancel, which stays empty after conversion.
    return QDir::toNativeSeparators(
        QFileDialog::getExistingDirectory(parent, title, start, QFileDialog::ShowDirsOnly));
}

QString BackupDialogs::openFile(QWidget* parent, const QString& start)
{
    return QDir::toNativeSeparators(QFileDialog::getOpenFileName(parent, QString(), start));
}

std::optional<QString> BackupDialogs::askPassword(QWidget* parent)
{
    bool accepted = false;
    // The accepted flag decides, not the text, because confirming the untouched "***" is still a
    // valid answer.
    const QString text = PasswordInputBox("Passwort", "Bitte Passwort eingeben", "***", parent, &accepted);
    if (!accepted)
        return std::nullopt;
    return text;
}

bool BackupDialogs::askOkCancel(QWidget* parent, const QString& text, const QString& caption)
{
    return QMessageBox::question(parent, caption, text, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok)
           == QMessageBox::Ok;
}

int BackupDialogs::askYesNoCancel(QWidget* parent, const QString& text, const QString& caption)
{
    // Built as an object instead of through the static helper so the three buttons can be
    // relabelled in German.
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                    parent);
    box.button(QMessageBox::Yes)->setText("Ja");
    box.button(QMessageBox::No)->setText("Nein");
    box.button(QMessageBox::Cancel)->setText("Abbrechen");
    box.setDefaultButton(QMessageBox::Yes);
    switch (box.exec()) {
    case QMessageBox::Yes:
        return kYes;
    case QMessageBox::No:
        return kNo;
    // Any other result, including closing by Escape or the close box, counts as cancel.
    default:
        return kCancel;
    }
}

void BackupDialogs::showMessage(QWidget* parent, const QString& text, const QString& caption)
{
    QMessageBox::information(parent, caption, text, QMessageBox::Ok);
}

void BackupDialogs::showError(QWidget* parent, const QString& text)
{
    QMessageBox::critical(parent, "tessaro", text, QMessageBox::Ok);
}

void BackupDialogs::showModal(QDialog& dialog)
{
    dialog.exec();
}

bool BackupDialogs::openDocument(const QString& path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool BackupDialogs::startProgram(const QString& program, const QStringList& arguments)
{
#ifdef _WIN32
    // Each argument is wrapped in double quotes and joined by spaces, e.g. {"a b", "c"} becomes "a
    // b" "c", so spaces stay inside one argument.
    QStringList quoted;
    for (const QString& a : arguments)
        quoted << "\"" + a + "\"";
    return tessaro::ShellOpen(program.toStdString(), quoted.join(' ').toStdString(), "", tessaro::SW_SHOWNORMAL_)
           > 32;
#else
    // On POSIX the program is the first element of the argument vector, followed by each argument
    // unquoted.
    std::vector<std::string> argv{program.toStdString()};
    for (const QString& a : arguments)
        argv.push_back(a.toStdString());
    return tessaro::StartDetached(argv) > 32;
#endif
}

bool BackupDialogs::startTaskPlanning(const tessaro::TaskPlanningStart& start)
{
    return tessaro::startTaskPlanning(start) > 32;
}

BackupDialogs& backupDialogs()
{
    // Constructed on the first call and used whenever no replacement is installed.
    static BackupDialogs real;
    return g_installed ? *g_installed : real;
}

void setBackupDialogs(BackupDialogs* dialogs)
{
    // Only the pointer is stored, so the caller must keep the object alive until it installs null
    // or another one.
    g_installed = dialogs;
}
