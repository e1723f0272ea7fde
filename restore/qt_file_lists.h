#pragma once
// The linked drive box, folder list and file list of the restore pages.
//
// On this host a "drive" is a mounted file system: DriveBox offers the
// mounted file systems that can hold files (pseudo file systems of the
// kernel left out) and always the one that holds a given store. FolderList
// shows the folders of one drive as a tree that is read lazily, one level
// at a time, as the user opens it; it shows hidden folders too, since the
// store mirrors them. FileList shows the files of one folder with their
// dates and sizes. Paths come and go in the host's native form.
//
// Everything reads the disk synchronously when asked (no watcher, no
// thread), so what is shown is what was there when the folder was chosen.

#include <QComboBox>
#include <QString>
#include <QStringList>
#include <QTreeWidget>

class QTreeWidgetItem;

namespace tessarorest {

class DriveBox : public QComboBox {
    Q_OBJECT

public:
    explicit DriveBox(QWidget* parent = nullptr);

    // Reads the mounted file systems again.
    void refresh();
    // The root of the selected drive (native form), empty without one.
    QString drive() const;
    // Selects the drive that holds `path` (its mount point, added to the
    // list when the list did not offer it). Emits no driveChanged.
    void setDriveFor(const QString& path);
    // The root of the file system that holds `path`.
    static QString driveOf(const QString& path);

signals:
    // The user chose another drive.
    void driveChanged(const QString& root);

private:
    void addDrive(const QString& root, const QString& label);
};

class FolderList : public QTreeWidget {
    Q_OBJECT

public:
    explicit FolderList(QWidget* parent = nullptr);

    // Shows the tree of `root` with the root itself selected.
    void setRoot(const QString& root);
    QString root() const { return m_root; }
    // Opens the tree down to `path` and selects it; when `path` does not
    // exist, the deepest existing folder above it. A path outside the
    // current root first makes the root of its file system the root.
    void setDirectory(const QString& path);
    // The selected folder (native form); empty before a root is set.
    QString directory() const { return m_directory; }
    // The item of a folder shown in the tree (nullptr when not loaded).
    QTreeWidgetItem* itemFor(const QString& path) const;

signals:
    // The selected folder changed (by the user or by setDirectory).
    void directoryChanged(const QString& path);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void populate(QTreeWidgetItem* item);
    void showItem(QTreeWidgetItem* item);
    void onCurrentItemChanged(QTreeWidgetItem* current);
    static QString pathOf(const QTreeWidgetItem* item);

    QString m_root;       // clean form ('/' separators)
    QString m_directory;  // native form
};

class FileList : public QTreeWidget {
    Q_OBJECT

public:
    explicit FileList(QWidget* parent = nullptr);

    // Lists the files of `folder` (sorted by name); an empty or missing
    // folder gives an empty list.
    void setDirectory(const QString& folder);
    QString directory() const { return m_folder; }
    // The full path of the selected file (native form), empty when none.
    QString selectedFile() const;
    // Selects the file called `name`; false when it is not listed.
    bool selectFile(const QString& name);
    // The names listed, in order.
    QStringList fileNames() const;

private:
    QString m_folder;  // native form
};

}  // namespace tessarorest
