#pragma once
// The page "Verzeichn. wiederh." of the restore program, in three steps:
// choose the store folder (drive box Drives, folder list zdlbdir, file list
// zdlbGes; StartDir follows zdlbdir), choose where to (Art, Zieldir with
// its folder dialog) and which version (Version, Erldat, Erltime, frag);
// then "Zurückladen" (Button2), whose command is the main window's.

#include <QWidget>

#include "restore/restore_command.h"

class QButtonGroup;
class QCheckBox;
class QDateEdit;
class QGroupBox;
class QLineEdit;
class QPushButton;

namespace tessarorest {

class DriveBox;
class FileList;
class FolderList;

class FolderRestorePage : public QWidget {
    Q_OBJECT

public:
    explicit FolderRestorePage(QWidget* parent = nullptr);

    // Drive box and folder list go to `folder`.
    void goTo(const QString& folder);
    // The page's choices as the restore command takes them (without the
    // key, which lives on the page "Sichern").
    tessaro::RestorePage restorePage() const;

    int artIndex() const;
    void setArtIndex(int index);
    int versionIndex() const;
    void setVersionIndex(int index);

    // ---- handlers ----
    // StartDir shows the folder of zdlbdir.
    void zdlbdirChange();
    // Zieldir (and its button) can be used only while Art is 1.
    void ArtClick();
    // Before the folder dialog: every "¯" of Zieldir becomes a blank.
    void ZieldirBeforeDialog();
    // After the folder dialog: a non-empty Zieldir ends in a separator.
    void ZieldirAfterDialog();
    // The button beside Zieldir: before, the dialog "Zielverzeichnis
    // auswählen", after.
    void ZieldirButtonClick();

    // ---- controls (objectName = field name) ----
    DriveBox* Drives = nullptr;
    FolderList* zdlbdir = nullptr;
    FileList* zdlbGes = nullptr;
    QLineEdit* StartDir = nullptr;
    QGroupBox* Art = nullptr;
    QButtonGroup* ArtButtons = nullptr;
    QLineEdit* Zieldir = nullptr;
    QPushButton* ZieldirButton = nullptr;
    QGroupBox* Version = nullptr;
    QButtonGroup* VersionButtons = nullptr;
    QDateEdit* Erldat = nullptr;
    QLineEdit* Erltime = nullptr;
    QCheckBox* frag = nullptr;
    QPushButton* Button2 = nullptr;  // "Zurückladen"
};

}  // namespace tessarorest
