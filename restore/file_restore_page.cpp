/*
 * Builds the file-restore page: a drive box that feeds a folder list, which feeds a file list,
 * plus a context menu on the file list. Choosing a drive sets the folder list's root, and each new
 * current folder fills the file list; the constructor's two signal connections carry both steps. A
 * right-click selects the file under the cursor and pops up the menu. The menu's actions are only
 * created here, and setCommandsEnabled switches them on or off.
 */
#include "restore/file_restore_page.h"

#include <QAction>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>

#include "restore/qt_file_lists.h"

namespace tessarorest {

FileRestorePage::FileRestorePage(QWidget* parent) : QWidget(parent)
{
    JvDriveCombo1 = new DriveBox(this);
    JvDriveCombo1->setObjectName("JvDriveCombo1");
    qdir = new FolderList(this);
    qdir->setObjectName("qdir");
    qfile = new FileList(this);
    qfile->setObjectName("qfile");
    // With CustomContextMenu, qfile emits customContextMenuRequested instead of showing a default
    // menu; the lambda below handles it.
    qfile->setContextMenuPolicy(Qt::CustomContextMenu);
    Label1 = new QLabel(
        "Links das Verzeichnis wählen, aus dem zurückgesichert werden soll. Rechts die Datei mit rechts "
        "anklicken und zurücksichern.",
        this);
    Label1->setObjectName("Label1");
    Label1->setWordWrap(true);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    tempffnen2 = PopupMenu1->addAction("temp. öffnen");
    tempffnen2->setObjectName("tempffnen2");
    wiederherstellen2 = PopupMenu1->addAction("wiederherstellen");
    wiederherstellen2->setObjectName("wiederherstellen2");
    wiederherstellenananderenOrt1 = PopupMenu1->addAction("wiederherstellen an anderen Ort");
    wiederherstellenananderenOrt1->setObjectName("wiederherstellenananderenOrt1");

    auto* grid = new QGridLayout(this);
    grid->addWidget(JvDriveCombo1, 0, 0);
    grid->addWidget(qdir, 1, 0);
    grid->addWidget(qfile, 0, 1, 2, 1);
    grid->addWidget(Label1, 2, 0, 1, 2);
    grid->setColumnStretch(0, 2);
    grid->setColumnStretch(1, 3);
    grid->setRowStretch(1, 1);

    connect(JvDriveCombo1, &DriveBox::driveChanged, qdir, &FolderList::setRoot);
    connect(qdir, &FolderList::directoryChanged, qfile, &FileList::setDirectory);
    connect(qfile, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        if (QMenu* menu = menuForFileAt(pos))
            menu->popup(qfile->viewport()->mapToGlobal(pos));
    });
}

void FileRestorePage::goTo(const QString& folder)
{
    JvDriveCombo1->setDriveFor(folder);
    // The root is set here because setDriveFor emits no driveChanged, so the connection in the
    // constructor does not fire.
    qdir->setRoot(JvDriveCombo1->drive());
    qdir->setDirectory(folder);
}

QMenu* FileRestorePage::menuForFileAt(const QPoint& pos)
{
    QTreeWidgetItem* item = qfile->itemAt(pos);
    if (!item)
        return nullptr;
    qfile->setCurrentItem(item);
    item->setSelected(true);
    return PopupMenu1;
}

void FileRestorePage::setCommandsEnabled(bool enabled)
{
    for (QAction* a : {tempffnen2, wiederherstellen2, wiederherstellenananderenOrt1})
        a->setEnabled(enabled);
}

}  // namespace tessarorest
