/*
 * The page of the FTP browser as a Qt widget: it builds the connect and disconnect buttons, the
 * folder tree, the file grid and the text box, and hands every click and menu command to an
 * FtpBrowser, then shows the RemoteDirView that comes back. The private Host adapter turns the
 * browser's host calls into the Hooks given to attach, switches the page's commands off while one
 * runs and emits commandFinished. attach must come first: until it has run, every click handler
 * returns at once because there is no browser. Whether the tree, grid and menus are on depends on
 * two flags, the browser's command lock and the run permission set through setBrowserEnabled. Two
 * static helpers fill and reset a progress bar and its text fields for a transfer.
 */
#include "ftp/ftp_browser_page.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

#include "ftp/ftp_browser.h"
#include "system/operation_host.h"

using namespace tessaro;

namespace {

QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}

// Headers and widths of the grid's columns 0 to 7 (0: hidden).
const char* const kHeaders[] = {"", "Name", "Attribute", "Grösse", "Datum", "DATE", "Zustand", ""};
// A width of 0 hides the column in writeHeader, so only columns 1, 2, 3 and 5 are shown; the
// others stay as empty columns the code does not fill.
const int kWidths[] = {0, 180, 90, 90, 0, 70, 0, 0};

}  // namespace

// What the browser sees of the page.
class FtpBrowserPage::Host : public FtpBrowserHost {
public:
    // The page owns its Host through m_host, so this reference lives exactly as long as the
    // adapter.
    explicit Host(FtpBrowserPage& p) : m_p(p) {}

    void setCommandsEnabled(bool enabled) override
    {
        m_p.m_commandsEnabled = enabled;
        m_p.updateEnabled();
    }
    void setBusyCursor(bool busy) override
    {
        if (busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    }
    void message(const std::string& text) override
    {
        if (m_p.m_hooks.message)
            m_p.m_hooks.message(qs(text));
    }
    // Without a confirm hook the answer is no, so the browser's delete commands stop before
    // touching the server.
    bool confirm(const std::string& text) override
    {
        return m_p.m_hooks.confirm && m_p.m_hooks.confirm(qs(text));
    }
    bool openDocument(const std::string& path) override
    {
        return m_p.m_hooks.openDocument && m_p.m_hooks.openDocument(qs(path));
    }
    // Without a mayStart hook every command may start.
    bool mayStart() const override { return !m_p.m_hooks.mayStart || m_p.m_hooks.mayStart(); }
    void clearAbortRequest() override
    {
        if (m_p.m_hooks.clearAbortRequest)
            m_p.m_hooks.clearAbortRequest();
    }
    void fileOpened(const std::string& path) override
    {
        if (m_p.m_hooks.fileOpened)
            m_p.m_hooks.fileOpened(qs(path));
    }
    // The signal lets the window react once a command has ended, for example to close or to let a
    // waiting run begin.
    void commandFinished() override { emit m_p.commandFinished(); }

private:
    FtpBrowserPage& m_p;
};

// m_host is made here, before any attach, so attach can hand *m_host to the browser it creates.
FtpBrowserPage::FtpBrowserPage(QWidget* parent) : QWidget(parent), m_host(std::make_unique<Host>(*this))
{
    setObjectName("TabSheet5");

    Button4 = new QPushButton("FTP-Verbindung herstellen", this);
    Button4->setObjectName("Button4");
    Button9 = new QPushButton("FTP-Verbindung trennen", this);
    Button9->setObjectName("Button9");

    dl = new QTreeWidget(this);
    dl->setObjectName("dl");
    dl->setHeaderHidden(true);
    dl->setColumnCount(1);
    // Deep store paths scroll sideways instead of being cut off.
    dl->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    dl->header()->setStretchLastSection(false);
    dl->setMinimumWidth(120);
    dl->setContextMenuPolicy(Qt::CustomContextMenu);

    // The grid has a fixed number of rows; showRows writes at most that many and drops the rest of
    // a listing.
    Vvzo = new QTableWidget(kGridRows - 1, 8, this);
    Vvzo->setObjectName("Vvzo");
    Vvzo->verticalHeader()->setVisible(false);
    Vvzo->verticalHeader()->setDefaultSectionSize(std::max(15, Vvzo->fontMetrics().height() + 2));
    Vvzo->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    Vvzo->verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    Vvzo->setShowGrid(true);
    Vvzo->setSelectionMode(QAbstractItemView::ContiguousSelection);
    Vvzo->setSelectionBehavior(QAbstractItemView::SelectRows);
    Vvzo->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Vvzo->setContextMenuPolicy(Qt::CustomContextMenu);
    writeHeader();

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName("Memo1");

    dlpopup = new QMenu(this);
    dlpopup->setObjectName("dlpopup");
    Verzeichnislschen1 = dlpopup->addAction("Verzeichnis löschen");
    Verzeichnislschen1->setObjectName("Verzeichnislschen1");
    vzopopup = new QMenu(this);
    vzopopup->setObjectName("vzopopup");
    dieseDateiherunterladen1 = vzopopup->addAction("diese Datei herunterladen");
    dieseDateiherunterladen1->setObjectName("dieseDateiherunterladen1");
    diesedateiherunterladenundtempffnen1 = vzopopup->addAction("diese datei herunterladen und temp. öffnen");
    diesedateiherunterladenundtempffnen1->setObjectName("diesedateiherunterladenundtempffnen1");
    lschen1 = vzopopup->addAction("löschen");
    lschen1->setObjectName("lschen1");

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Button4);
    buttons->addWidget(Button9);
    buttons->addStretch();
    auto* right = new QSplitter(Qt::Vertical, this);
    right->addWidget(Vvzo);
    right->addWidget(Memo1);
    right->setStretchFactor(0, 4);
    right->setStretchFactor(1, 1);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(dl);
    split->addWidget(right);
    split->setStretchFactor(1, 1);
    split->setSizes({207, 600});
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(split, 1);

    connect(Button4, &QPushButton::clicked, this, &FtpBrowserPage::Button4Click);
    connect(Button9, &QPushButton::clicked, this, &FtpBrowserPage::Button9Click);
    connect(dl, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) { dlDblClick(item); });
    connect(Verzeichnislschen1, &QAction::triggered, this, &FtpBrowserPage::deleteDirectoryClick);
    connect(dieseDateiherunterladen1, &QAction::triggered, this, &FtpBrowserPage::downloadClick);
    connect(diesedateiherunterladenundtempffnen1, &QAction::triggered, this,
            &FtpBrowserPage::downloadAndOpenClick);
    connect(lschen1, &QAction::triggered, this, &FtpBrowserPage::deleteFileClick);
    // A right click first makes the node under the cursor current, because deleteDirectoryClick
    // acts on the current node; on empty space the previous current node stays and the menu still
    // opens.
    connect(dl, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        if (QTreeWidgetItem* item = dl->itemAt(pos))
            dl->setCurrentItem(item);
        dlpopup->popup(dl->viewport()->mapToGlobal(pos));
    });
    // Likewise the row under the cursor becomes current in the name column, which is what
    // gridSelectedName reads.
    connect(Vvzo, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        const int row = Vvzo->rowAt(pos.y());
        if (row >= 0)
            Vvzo->setCurrentCell(row, kNameColumn);
        vzopopup->popup(Vvzo->viewport()->mapToGlobal(pos));
    });
    updateEnabled();
}

FtpBrowserPage::~FtpBrowserPage() = default;

void FtpBrowserPage::attach(FtpSession& session, Hooks hooks)
{
    m_hooks = std::move(hooks);
    m_browser = std::make_unique<FtpBrowser>(session, *m_host);
}

bool FtpBrowserPage::busy() const
{
    return m_browser && m_browser->busy();
}

void FtpBrowserPage::updateEnabled()
{
    // The buttons follow only the command lock, so connecting and disconnecting stay possible
    // while a run forbids browsing; tree, grid and menu actions need both flags.
    const bool on = m_commandsEnabled && m_runAllows;
    Button4->setEnabled(m_commandsEnabled);
    Button9->setEnabled(m_commandsEnabled);
    dl->setEnabled(on);
    Vvzo->setEnabled(on);
    for (QAction* a : {Verzeichnislschen1, dieseDateiherunterladen1, diesedateiherunterladenundtempffnen1, lschen1})
        a->setEnabled(on);
}

void FtpBrowserPage::setBrowserEnabled(bool enabled)
{
    m_runAllows = enabled;
    updateEnabled();
}

void FtpBrowserPage::writeHeader()
{
    Vvzo->setHorizontalHeaderLabels({kHeaders[0], kHeaders[1], kHeaders[2], kHeaders[3], kHeaders[4], kHeaders[5],
                                     kHeaders[6], kHeaders[7]});
    // The widths of the table, or what the desktop's font needs for a date
    // and a size of several gigabytes.
    const QFontMetrics fm = Vvzo->fontMetrics();
    // Each shown column gets the larger of its fixed width and the font's width of a sample text
    // plus a 12-pixel margin; if the size sample measures 110 pixels, column 3 gets 110 instead of
    // 90.
    const int needed[] = {0, 0, 0, fm.horizontalAdvance("9999999,999 kB") + 12, 0,
                          fm.horizontalAdvance("00.00.0000 00:00") + 12, 0, 0};
    for (int c = 0; c < 8; ++c) {
        Vvzo->setColumnHidden(c, kWidths[c] == 0);
        if (kWidths[c] > 0)
            Vvzo->setColumnWidth(c, std::max(kWidths[c], needed[c]));
    }
}

// takeItem hands each item back from the table so delete frees it; the row count stays, only the
// cells of columns 0 to 6 are emptied, and the whole tree is cleared.
void FtpBrowserPage::clearView()
{
    for (int r = 0; r < Vvzo->rowCount(); ++r)
        for (int c = 0; c <= 6; ++c)
            delete Vvzo->takeItem(r, c);
    dl->clear();
}

// The grid is always replaced. With afresh the tree is rebuilt from the top-level nodes; otherwise
// the listed folders replace the children of the current node, and with no current node the tree
// is left as it was.
void FtpBrowserPage::showRemoteDir(const RemoteDirView& view, bool afresh)
{
    showRows(view);
    QTreeWidgetItem* selected = afresh ? nullptr : dl->currentItem();
    if (afresh)
        dl->clear();
    if (selected)
        qDeleteAll(selected->takeChildren());
    if (afresh || selected) {
        for (const std::string& d : view.dirs) {
            auto* node = new QTreeWidgetItem(QStringList{qs(d)});
            if (selected)
                selected->addChild(node);
            else
                dl->addTopLevelItem(node);
        }
    }
    if (selected) {
        selected->setExpanded(true);
        dl->scrollToItem(selected);
        // Deep down, the opened node's name stays in sight.
        QScrollBar* h = dl->horizontalScrollBar();
        // The item's rectangle is in viewport coordinates, so the scroll value is added to get its
        // position in the content; with a rect left of 40, a scroll value of 100 and an
        // indentation of 20, left is 140 and the bar moves to 100.
        const int left = dl->visualItemRect(selected).left() + h->value();
        h->setValue(std::max(0, left - dl->indentation() * 2));
    }
}

void FtpBrowserPage::showRows(const RemoteDirView& view)
{
    // The old rows are freed before writing so that no entry of the previous folder is left below
    // a shorter listing.
    for (int r = 0; r < Vvzo->rowCount(); ++r)
        for (int c = 0; c <= 6; ++c)
            delete Vvzo->takeItem(r, c);
    writeHeader();
    int row = 0;
    for (const BrowserRow& r : view.rows) {
        if (row >= Vvzo->rowCount())
            break;
        Vvzo->setItem(row, 1, new QTableWidgetItem(qs(r.name)));
        Vvzo->setItem(row, 2, new QTableWidgetItem(qs(r.attributes)));
        auto* size = new QTableWidgetItem(qs(r.size));
        size->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        Vvzo->setItem(row, 3, size);
        Vvzo->setItem(row, 5, new QTableWidgetItem(qs(r.date)));
        ++row;
    }
}

// Walking up through the parents and inserting at the front gives the names top-level first, the
// order FtpBrowser expects for a path.
std::vector<std::string> FtpBrowserPage::nodePath(const QTreeWidgetItem* item)
{
    std::vector<std::string> path;
    for (const QTreeWidgetItem* i = item; i; i = i->parent())
        path.insert(path.begin(), i->text(0).toStdString());
    return path;
}

QString FtpBrowserPage::gridSelectedName() const
{
    const int row = Vvzo->currentRow();
    if (row < 0)
        return {};
    const QTableWidgetItem* item = Vvzo->item(row, kNameColumn);
    if (!item)
        return {};
    return qs(FtpSession::trimLeadingBlanks(item->text().toStdString()));
}

void FtpBrowserPage::Button4Click()
{
    if (!m_browser || !m_hooks.settings)
        return;
    // The settings hook supplies the backup set whose server, key and backup list the browser then
    // uses.
    auto view = m_browser->connect(m_hooks.settings());
    if (!view) {
        // The grid and the tree stay as they were.
        m_host->message(view.error().describe());
        return;
    }
    showRemoteDir(*view, true);
}

void FtpBrowserPage::Button9Click()
{
    if (m_browser)
        m_browser->disconnect();
}

void FtpBrowserPage::dlDblClick(QTreeWidgetItem* item)
{
    // While a command runs (a transfer pumps the window's events), a double click is dropped here
    // before it reaches the browser.
    if (!m_browser || !item || busy())
        return;
    dl->setCurrentItem(item);
    RemoteDirView view;
    // On failure the empty view clears the grid and, because the node is current, also removes its
    // old children.
    if (m_browser->openTreeNodeDir(nodePath(item), &view)) {
        showRemoteDir(view, false);
    } else {
        // Nothing of another folder may stay in the grid.
        showRemoteDir(RemoteDirView{}, false);
    }
}

void FtpBrowserPage::downloadClick()
{
    const QString name = gridSelectedName();
    if (m_browser && !name.isEmpty())
        m_browser->download(name.toStdString(), m_hooks.key ? m_hooks.key() : std::string(), false);
}

void FtpBrowserPage::downloadAndOpenClick()
{
    const QString name = gridSelectedName();
    if (m_browser && !name.isEmpty())
        m_browser->download(name.toStdString(), m_hooks.key ? m_hooks.key() : std::string(), true);
}

void FtpBrowserPage::deleteFileClick()
{
    const QString name = gridSelectedName();
    if (!m_browser || name.isEmpty())
        return;
    RemoteDirView view;
    // The grid is replaced only when a new listing arrived; when the browser refuses, the user
    // declines or nothing was removed, the view stays unlisted and the grid keeps its rows.
    const bool wasBusy = busy();
    m_browser->deleteFile(name.toStdString(), &view);
    if (!wasBusy && view.listed)
        showRows(view);  // the grid's folder need not be the selected node
}

void FtpBrowserPage::deleteDirectoryClick()
{
    QTreeWidgetItem* item = dl->currentItem();
    if (!m_browser || !item || busy())
        return;
    // The node and its children leave the tree only after the server removed the folder; a refused
    // or failed removal leaves the tree unchanged.
    if (m_browser->deleteDirectory(nodePath(item)))
        delete item;
}

QString FtpBrowserPage::testConnection(const BackupSet& set)
{
    if (!m_browser)
        return {};
    return qs(m_browser->testConnection(set));
}

void FtpBrowserPage::showTransferProgress(QProgressBar* pb, QLineEdit* pro, QLineEdit* total, std::uint64_t done,
                                          std::uint64_t expected)
{
    const TransferProgressText t = transferProgressText(done, expected);
    // The bar counts in int: large files are shown in steps of `unit` bytes.
    std::uint64_t unit = 1;
    // unit grows by factors of 1024 until the maximum fits an int; a maximum of 5,000,000,000
    // gives unit 1024 and a range of 0 to 4,882,812.
    while (t.maximum / unit > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
        unit *= 1024;
    const int maximum = static_cast<int>(t.maximum / unit);
    pb->setRange(0, maximum);
    // The position is clamped to the range, so the bar never runs past its maximum.
    pb->setValue(static_cast<int>(std::min(t.position / unit, static_cast<std::uint64_t>(maximum))));
    pro->setText(qs(t.pro));
    total->setText(qs(t.total));
}

void FtpBrowserPage::clearTransferProgress(QProgressBar* pb, QLineEdit* pro, QLineEdit* total)
{
    // Resets the bar to an empty 0 to 100 range, independent of the last transfer's unit.
    pb->setRange(0, 100);
    pb->setValue(0);
    pro->clear();
    total->clear();
}
