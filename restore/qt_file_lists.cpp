/*
 * Provides the three linked browsing widgets of the restore pages. DriveBox lists the mounted
 * volumes that hold user files, sorted by root, and maps any path to its volume's root. FolderList
 * shows one root's folders as a tree, filled on expansion, and emits directoryChanged with the
 * native path of each new current folder. FileList lists the files of one folder with their date
 * and size. FolderList stores clean paths with forward slashes; DriveBox data and FileList data
 * are native.
 */
#include "restore/qt_file_lists.h"

#include <QDateTime>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHeaderView>
#include <QLocale>
#include <QScrollBar>
#include <QTimer>
#include <QStorageInfo>

namespace tessarorest {
namespace {

// kPathRole holds each item's full path; kLoadedRole marks folder items whose children populate
// has already added.
constexpr int kPathRole = Qt::UserRole;
constexpr int kLoadedRole = Qt::UserRole + 1;

// File systems that hold no user files.
bool isPseudoFileSystem(const QStorageInfo& s)
{
    static const QStringList types = {
        "proc",   "sysfs",      "devpts",  "devtmpfs",  "cgroup",   "cgroup2", "securityfs", "pstore",
        "bpf",    "debugfs",    "tracefs", "mqueue",    "hugetlbfs", "configfs", "fusectl",   "autofs",
        "binfmt_misc", "efivarfs", "nsfs", "rpc_pipefs", "squashfs", "overlay_ro", "ramfs",
    };
    if (types.contains(QString::fromLatin1(s.fileSystemType())))
        return true;
    // Mounts under these system roots are skipped as well, except those under /run/media/. For
    // example, /run/media/usb is kept and /run/user/1000 is dropped.
    const QString root = s.rootPath();
    for (const char* system : {"/proc", "/sys", "/dev", "/run", "/snap", "/boot/efi"})
        if (root == system || root.startsWith(QString(system) + '/'))
            return !root.startsWith("/run/media/");
    return false;
}

QString cleanPath(const QString& path)
{
    return QDir::cleanPath(QDir::fromNativeSeparators(path));
}

// `path` is `root` or lies below it (clean forms).
bool isAtOrBelow(const QString& path, const QString& root)
{
    if (root.isEmpty())
        return false;
    if (path == root)
        return true;
    // The slash keeps siblings with a common prefix apart: with root /mnt/a, /mnt/a/b is below it
    // but /mnt/ab is not. The root "/" already ends in a slash and is used as it is.
    const QString prefix = root.endsWith('/') ? root : root + '/';
    return path.startsWith(prefix);
}

}  // namespace

// ---- DriveBox ----

DriveBox::DriveBox(QWidget* parent) : QComboBox(parent)
{
    refresh();
    // activated fires only on a user's choice, not on setCurrentIndex, so changes made in code
    // emit no driveChanged.
    connect(this, &QComboBox::activated, this, [this](int) { emit driveChanged(drive()); });
}

void DriveBox::refresh()
{
    // The current root is kept across the rebuild and selected again; setDriveFor adds it back if
    // its volume is no longer listed.
    const QString current = drive();
    clear();
    for (const QStorageInfo& s : QStorageInfo::mountedVolumes()) {
        if (!s.isValid() || !s.isReady() || isPseudoFileSystem(s) || !QFileInfo(s.rootPath()).isDir())
            continue;
        addDrive(s.rootPath(), s.name());
    }
    if (!current.isEmpty())
        setDriveFor(current);
}

void DriveBox::addDrive(const QString& root, const QString& label)
{
    const QString native = QDir::toNativeSeparators(root);
    if (findData(native) >= 0)
        return;
    const QString text = label.isEmpty() || label == root ? native : native + "   [" + label + "]";
    // Sorted by root, so "/" comes first and mounts below it follow.
    int at = 0;
    while (at < count() && itemData(at).toString() < native)
        ++at;
    insertItem(at, text, native);
}

QString DriveBox::drive() const
{
    return currentData().toString();
}

QString DriveBox::driveOf(const QString& path)
{
    // QStorageInfo needs an existing path: take the deepest existing one.
    QString probe = cleanPath(path);
    // Walks up one level at a time until the path exists; for example, /mnt/usb/neu/x, where only
    // /mnt/usb exists, probes /mnt/usb. The loop stops at the top, where QFileInfo::path returns
    // the path itself.
    while (!probe.isEmpty() && !QFileInfo::exists(probe)) {
        const QString up = QFileInfo(probe).path();
        if (up == probe)
            break;
        probe = up;
    }
    QStorageInfo s(probe.isEmpty() ? QDir::rootPath() : probe);
    return QDir::toNativeSeparators(s.isValid() ? s.rootPath() : QDir::rootPath());
}

void DriveBox::setDriveFor(const QString& path)
{
    const QString root = driveOf(path);
    // A root that is not yet in the box, such as a volume mounted after refresh, is inserted
    // before it is selected.
    if (findData(root) < 0)
        addDrive(QDir::fromNativeSeparators(root), QString());
    const bool quiet = blockSignals(true);
    setCurrentIndex(findData(root));
    blockSignals(quiet);
}

// ---- FolderList ----

FolderList::FolderList(QWidget* parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setColumnCount(1);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformRowHeights(true);
    setIndentation(14);
    // Store paths run deep: the column grows with its names and the list
    // scrolls sideways instead of cutting them.
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    connect(this, &QTreeWidget::itemExpanded, this, &FolderList::populate);
    connect(this, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem*) { onCurrentItemChanged(current); });
}

QString FolderList::pathOf(const QTreeWidgetItem* item)
{
    return item ? item->data(0, kPathRole).toString() : QString();
}

void FolderList::setRoot(const QString& root)
{
    m_root = cleanPath(root);
    const bool quiet = blockSignals(true);
    clear();
    blockSignals(quiet);
    auto* top = new QTreeWidgetItem(this, QStringList(QDir::toNativeSeparators(m_root)));
    top->setData(0, kPathRole, m_root);
    top->setIcon(0, QFileIconProvider().icon(QFileIconProvider::Drive));
    top->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    // Making the root current emits directoryChanged through onCurrentItemChanged, unless the root
    // matches the last directory. Expanding it then fills its first level through populate.
    setCurrentItem(top);
    top->setExpanded(true);
}

void FolderList::populate(QTreeWidgetItem* item)
{
    // Each item is read from disk only once, and later expansions reuse its children. Folders
    // created afterwards appear only after setRoot rebuilds the tree.
    if (!item || item->data(0, kLoadedRole).toBool())
        return;
    item->setData(0, kLoadedRole, true);
    const QString path = pathOf(item);
    const QFileInfoList dirs = QDir(path).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                                                        QDir::Name | QDir::IgnoreCase);
    const QIcon folderIcon = QFileIconProvider().icon(QFileIconProvider::Folder);
    for (const QFileInfo& d : dirs) {
        auto* child = new QTreeWidgetItem(item, QStringList(d.fileName()));
        child->setData(0, kPathRole, cleanPath(d.absoluteFilePath()));
        child->setIcon(0, folderIcon);
        // Every child shows an expander before it is read; populate removes the expander once the
        // folder proves empty.
        child->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    }
    item->setChildIndicatorPolicy(dirs.isEmpty() ? QTreeWidgetItem::DontShowIndicator
                                                 : QTreeWidgetItem::ShowIndicator);
}

QTreeWidgetItem* FolderList::itemFor(const QString& path) const
{
    const QString wanted = cleanPath(path);
    // Descends from the root into the child whose path contains wanted, without populating. It
    // returns null for folders that are not loaded yet.
    QTreeWidgetItem* item = topLevelItemCount() > 0 ? topLevelItem(0) : nullptr;
    while (item) {
        if (pathOf(item) == wanted)
            return item;
        QTreeWidgetItem* next = nullptr;
        for (int i = 0; i < item->childCount() && !next; ++i)
            if (isAtOrBelow(wanted, pathOf(item->child(i))))
                next = item->child(i);
        item = next;
    }
    return nullptr;
}

void FolderList::setDirectory(const QString& path)
{
    const QString wanted = cleanPath(path);
    // A path outside the current root, or any path before a root is set, first switches the tree
    // to that path's volume.
    if (m_root.isEmpty() || !isAtOrBelow(wanted, m_root))
        setRoot(DriveBox::driveOf(wanted));

    QTreeWidgetItem* item = topLevelItem(0);
    // At each step the walk reads the current folder, expands it and moves into the child at or
    // above wanted. For example, with root / and /home/a/b, it visits /, /home, /home/a and
    // /home/a/b.
    while (item && pathOf(item) != wanted) {
        populate(item);
        item->setExpanded(true);
        QTreeWidgetItem* next = nullptr;
        for (int i = 0; i < item->childCount() && !next; ++i)
            if (isAtOrBelow(wanted, pathOf(item->child(i))))
                next = item->child(i);
        if (!next)
            break;  // the rest of the path does not exist
        item = next;
    }
    if (item) {
        setCurrentItem(item);
        // The direct call makes sure directoryChanged is emitted even when the item was already
        // current. When setCurrentItem's signal has handled it already, this call does nothing
        // because m_directory matches.
        onCurrentItemChanged(item);
        showItem(item);
        // Once the column has its new width.
        QTimer::singleShot(0, this, [this] { showItem(currentItem()); });
    }
}

void FolderList::showEvent(QShowEvent* event)
{
    QTreeWidget::showEvent(event);
    // The scroll is deferred to the event loop so that it happens after the widget has its shown
    // size.
    QTimer::singleShot(0, this, [this] { showItem(currentItem()); });
}

void FolderList::showItem(QTreeWidgetItem* item)
{
    if (!item)
        return;
    scrollToItem(item, QAbstractItemView::PositionAtCenter);
    // Sideways so that the folder's name, not only its indentation, shows.
    const QRect r = visualItemRect(item);
    QScrollBar* h = horizontalScrollBar();
    // This is the right edge of the name plus a 40-pixel margin. For example, a name starting at x
    // 300 and 120 wide, in a viewport 350 wide, scrolls right by 110.
    const int right = r.left() + fontMetrics().horizontalAdvance(item->text(0)) + 40;
    if (right > viewport()->width())
        h->setValue(h->value() + right - viewport()->width());
}

void FolderList::onCurrentItemChanged(QTreeWidgetItem* current)
{
    if (!current)
        return;
    const QString native = QDir::toNativeSeparators(pathOf(current));
    if (native == m_directory)
        return;
    m_directory = native;
    emit directoryChanged(m_directory);
}

// ---- FileList ----

FileList::FileList(QWidget* parent) : QTreeWidget(parent)
{
    setColumnCount(3);
    setHeaderLabels({"Name", "Geändert", "Größe"});
    setRootIsDecorated(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(0, QHeaderView::Stretch);
    header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
}

void FileList::setDirectory(const QString& folder)
{
    m_folder = QDir::toNativeSeparators(folder);
    clear();
    if (folder.isEmpty())
        return;
    const QLocale german(QLocale::German, QLocale::Germany);
    const QFileInfoList files =
        QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& f : files) {
        auto* item = new QTreeWidgetItem(this);
        item->setText(0, f.fileName());
        item->setText(1, f.lastModified().toString("dd.MM.yyyy hh:mm:ss"));
        // Sizes are formatted the German way, with no decimals and traditional 1024-based units.
        item->setText(2, german.formattedDataSize(f.size(), 0, QLocale::DataSizeTraditionalFormat));
        item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        item->setData(0, kPathRole, QDir::toNativeSeparators(f.absoluteFilePath()));
    }
}

QString FileList::selectedFile() const
{
    const QList<QTreeWidgetItem*> sel = selectedItems();
    // Returns the native full path, not the shown name; it is empty when nothing is selected.
    return sel.isEmpty() ? QString() : sel.constFirst()->data(0, kPathRole).toString();
}

bool FileList::selectFile(const QString& name)
{
    for (int i = 0; i < topLevelItemCount(); ++i) {
        if (topLevelItem(i)->text(0) == name) {
            setCurrentItem(topLevelItem(i));
            topLevelItem(i)->setSelected(true);
            return true;
        }
    }
    return false;
}

QStringList FileList::fileNames() const
{
    QStringList names;
    for (int i = 0; i < topLevelItemCount(); ++i)
        names << topLevelItem(i)->text(0);
    return names;
}

}  // namespace tessarorest
