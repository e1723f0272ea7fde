#pragma once
// The page "Datei wiederh." of the restore program: the drive box, the
// folder list qdir and the file list qfile, linked (a drive or folder chosen
// shows its files), and the context menu of qfile. The commands of the
// menu are the main window's; the page only offers them.

#include <QWidget>

class QAction;
class QLabel;
class QMenu;

namespace tessarorest {

class DriveBox;
class FileList;
class FolderList;

class FileRestorePage : public QWidget {
    Q_OBJECT

public:
    explicit FileRestorePage(QWidget* parent = nullptr);

    // Drive box, folder list and file list go to `folder`.
    void goTo(const QString& folder);
    // Selects the file at `pos` of qfile and returns the context menu for
    // it (the caller pops it up); nullptr when there is no file there.
    QMenu* menuForFileAt(const QPoint& pos);
    // Enables or disables the commands of the context menu.
    void setCommandsEnabled(bool enabled);

    // ---- controls (objectName = field name) ----
    DriveBox* JvDriveCombo1 = nullptr;
    FolderList* qdir = nullptr;
    FileList* qfile = nullptr;
    QLabel* Label1 = nullptr;  // the hint
    QMenu* PopupMenu1 = nullptr;
    QAction* tempffnen2 = nullptr;                    // "temp. öffnen"
    QAction* wiederherstellen2 = nullptr;             // "wiederherstellen"
    QAction* wiederherstellenananderenOrt1 = nullptr; // "wiederherstellen an anderen Ort"
};

}  // namespace tessarorest
