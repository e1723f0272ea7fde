// The page "FTP-Ütra" as a person meets it, against pyftpdlib with TLS on
// loopback: connect with Button4, double clicks down the tree, the grid's
// menu commands with the progress fields alive and the page's commands off
// during the transfer, the abort, the tree's "Verzeichnis löschen" on a
// folder that is not empty, Button9. CTest runs it offscreen and on Xvfb
// with the xcb platform (tests/support/with_xvfb.sh).

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "backup_window/main_window.h"
#include "ftp/ftp_browser.h"
#include "ftp/ftp_browser_page.h"
#include "ftp/ftptools.h"
#include "ftp_test_support.h"
#include "restore/restore_main_window.h"
#include "restore/settings_page.h"
#include "sets/set_file.h"
#include "store/compression.h"
#include "system/host.h"
#include "tests/support/scripted_backup_dialogs.h"
#include "tests/support/scripted_restore_dialogs.h"

namespace tessaro {
namespace {

using namespace ftp_test;

// Drives FtpBrowserPage inside PageWindow, which implements FtpHost, so the session's pump, abort
// flag and progress callbacks reach a progress bar and two line edits. SetUp builds a server tree
// whose folder Daten holds Alt/x.txt, a version file written with kKey and a 4 MiB report.pdf. It
// then starts FtpServer on that tree and attaches the page to the session with hooks that record
// messages, questions and opened paths. Tests act through clicks, double clicks and triggered
// actions, and w.onPump watches a transfer from inside each pump and can request the abort. The
// last test repeats the download in both programs' windows, loaded from a set file.
const char* const kPassword = "P4ge!Pw";
// The same key writes brief.doc's version file in SetUp and is returned by hooks.key, so the page
// can decipher that file.
const char* const kKey = "Schlüssel7";

// The window around the page: the progress fields and the session's host
// as a program has them.
class PageWindow : public QMainWindow, public FtpHost {
public:
    // The page sits above the bar and the two fields, and stretch 1 gives it all the spare height.
    PageWindow()
    {
        auto* central = new QWidget(this);
        auto* layout = new QVBoxLayout(central);
        page = new FtpBrowserPage(central);
        pb = new QProgressBar(central);
        pro = new QLineEdit(central);
        total = new QLineEdit(central);
        layout->addWidget(page, 1);
        layout->addWidget(pb);
        layout->addWidget(pro);
        layout->addWidget(total);
        setCentralWidget(central);
        resize(900, 600);
    }

    void setStatus(std::string_view text) override { status = std::string(text); }
    // onPump runs before events are processed, so a test sees the state mid-transfer and can set
    // abort before the session checks abortRequested.
    void pump() override
    {
        if (onPump)
            onPump();
        QCoreApplication::processEvents();
    }
    bool abortRequested() const override { return abort; }
    void clearAbortRequested() override { abort = false; }
    // The page's own static formatter fills the fields, so ProgressWithoutATotalDividesByOne tests
    // the same text a transfer shows.
    void setTransferProgress(std::uint64_t done, std::uint64_t expected) override
    {
        FtpBrowserPage::showTransferProgress(pb, pro, total, done, expected);
    }
    void clearTransferProgress() override { FtpBrowserPage::clearTransferProgress(pb, pro, total); }
    // The Button9 test depends on this: a closed session empties the tree and the grid.
    void sessionClosed() override { page->clearView(); }

    FtpBrowserPage* page = nullptr;
    QProgressBar* pb = nullptr;
    // pro takes the percent text and total takes the "kB von" text.
    QLineEdit *pro = nullptr, *total = nullptr;
    std::string status;
    bool abort = false;
    std::function<void()> onPump;
};

class FtpBrowserPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        useBerlinTime();
        setenv(kCaFileVariable, TestPki::get().ca.c_str(), 1);
        // TMPDIR must point into the test folder, and that folder must exist, before TempPath is
        // read. Otherwise tempDir, where downloads land as "§tmp.pdf", would be outside it.
        setenv("TMPDIR", (tmp.path() / "tmp").c_str(), 1);
        fs::create_directories(tmp.path() / "tmp");
        tempDir = *TempPath();

        ftpRoot = tmp.path() / "ftp";
        daten = ftpRoot / "private" / "DS" / "C$" / "Daten";
        fs::create_directories(daten / "Alt");
        writeText(daten / "Alt" / "x.txt", "x");
        writeText(tmp.path() / "brief.doc", "Brieftext");
        // A failed ASSERT here ends SetUp only, and gtest then skips the test body.
        ASSERT_TRUE(theZip().WriteVersion((tmp.path() / "brief.doc").string(), (daten / "brief.doc.00003.bkz").string(),
                                          kKey, LocalDateTime{}, RunContext{}));
        // 4 * 1024 * 1024 = 4194304 bytes is 4096 kB, which gives the "4096,000" the first test
        // expects. It is also large enough that the transfer spans several pumps.
        pdf.assign(4 * 1024 * 1024, 'p');
        writeText(daten / "report.pdf", pdf);
        FtpServer::Options o;
        o.root = ftpRoot;
        o.password = kPassword;
        server = std::make_unique<FtpServer>(o);

        FtpBrowserPage::Hooks hooks;
        hooks.settings = [this] { return loopbackFtpSet(*server, kPassword, true); };
        hooks.key = [] { return std::string(kKey); };
        hooks.message = [this](const QString& t) { messages << t; };
        // Every question is recorded and answered yes, so deletions go ahead.
        hooks.confirm = [this](const QString& t) {
            questions << t;
            return true;
        };
        hooks.openDocument = [this](const QString& p) {
            opened << p;
            return true;
        };
        // This resets the flag onPump set, so the second download in the first test is not stopped
        // by the first one's abort.
        hooks.clearAbortRequest = [this] { w.abort = false; };
        w.page->attach(session, hooks);
        w.show();
        // The window must be exposed before the tests click, or the item rectangles are not yet
        // laid out.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    }
    void TearDown() override
    {
        unsetenv(kCaFileVariable);
        unsetenv("TMPDIR");
    }
    // Searches direct children only and returns the first whose column 0 matches, or nullptr.
    QTreeWidgetItem* child(QTreeWidgetItem* parent, const QString& name)
    {
        for (int i = 0; i < parent->childCount(); ++i)
            if (parent->child(i)->text(0) == name)
                return parent->child(i);
        return nullptr;
    }
    // Scrolls first so the centre point lies inside the viewport, then sends a single click and a
    // double click there.
    void doubleClick(QTreeWidgetItem* item)
    {
        QTreeWidget* dl = w.page->dl;
        dl->scrollToItem(item);
        const QPoint at = dl->visualItemRect(item).center();
        QTest::mouseClick(dl->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(dl->viewport(), Qt::LeftButton, {}, at);
    }
    // Column 1 holds the names. FAIL returns from this helper only, so the caller carries on with
    // the old selection.
    void selectGridRow(const QString& name)
    {
        QTableWidget* g = w.page->Vvzo;
        for (int r = 0; r < g->rowCount(); ++r)
            if (g->item(r, 1) && g->item(r, 1)->text() == name) {
                g->setCurrentCell(r, 1);
                return;
            }
        FAIL() << "no row " << name.toStdString();
    }
    // Connected and down to C$/Daten by double clicks.
    void openDaten()
    {
        // Button4 connects and shows the single top node DS. Each double click loads a node's
        // children, so child() finds C$ and Daten only after their parent has been double clicked.
        // Daten is left as the current item.
        QTest::mouseClick(w.page->Button4, Qt::LeftButton);
        QTreeWidget* dl = w.page->dl;
        ASSERT_EQ(dl->topLevelItemCount(), 1);
        QTreeWidgetItem* ds = dl->topLevelItem(0);
        ASSERT_EQ(ds->text(0), "DS");
        doubleClick(ds);
        QTreeWidgetItem* c = child(ds, "C$");
        ASSERT_NE(c, nullptr);
        doubleClick(c);
        QTreeWidgetItem* d = child(c, "Daten");
        ASSERT_NE(d, nullptr);
        doubleClick(d);
        ASSERT_NE(child(d, "Alt"), nullptr);
    }

    TempFolder tmp;
    fs::path ftpRoot, daten;
    std::string tempDir, pdf;
    std::unique_ptr<FtpServer> server;
    PageWindow w;
    FtpSession session{w};
    QStringList messages, questions, opened;
};

TEST_F(FtpBrowserPageTest, BrowsesDownloadsWithLiveProgressAndAborts)
{
    FtpBrowserPage* p = w.page;
    EXPECT_EQ(p->Button4->text(), "FTP-Verbindung herstellen");
    EXPECT_EQ(p->Button9->text(), "FTP-Verbindung trennen");
    EXPECT_EQ(p->Vvzo->columnCount(), 8);
    // The grid holds one row fewer than kGridRows, and the hidden columns 0 and 7 leave six
    // visible.
    EXPECT_EQ(p->Vvzo->rowCount() + 1, FtpBrowserPage::kGridRows);
    EXPECT_EQ(p->Vvzo->horizontalHeaderItem(1)->text(), "Name");
    EXPECT_EQ(p->Vvzo->horizontalHeaderItem(3)->text(), "Grösse");
    EXPECT_TRUE(p->Vvzo->isColumnHidden(0));
    EXPECT_TRUE(p->Vvzo->isColumnHidden(7));

    openDaten();
    EXPECT_TRUE(messages.isEmpty()) << messages.join("|").toStdString();
    selectGridRow("report.pdf");
    EXPECT_EQ(p->gridSelectedName(), "report.pdf");

    // During the transfer: live progress, the page's commands off; then
    // "Aktion abbrechen".
    QStringList pros, totals;
    bool commandsOff = true;
    // Records only while the page is busy. commandsOff stays true only if every pump saw all four
    // controls disabled. The abort is requested only once the bar shows progress, so at least one
    // progress text is recorded first.
    w.onPump = [&] {
        if (!p->busy())
            return;
        pros << w.pro->text();
        totals << w.total->text();
        commandsOff = commandsOff && !p->Vvzo->isEnabled() && !p->dl->isEnabled() && !p->Button4->isEnabled()
                      && !p->dieseDateiherunterladen1->isEnabled();
        if (w.pb->value() > 0)
            w.abort = true;
    };
    p->dieseDateiherunterladen1->trigger();
    EXPECT_TRUE(commandsOff);
    ASSERT_FALSE(pros.isEmpty());
    EXPECT_TRUE(pros.last().endsWith(" %")) << pros.last().toStdString();
    EXPECT_TRUE(totals.last().endsWith("kB von 4096,000")) << totals.last().toStdString();
    EXPECT_EQ(messages.last(), browsertext::kTransferAborted);
    // An aborted download leaves no file at the target path.
    EXPECT_FALSE(fs::exists(tempDir + "§tmp.pdf"));
    EXPECT_TRUE(p->Vvzo->isEnabled());
    EXPECT_TRUE(w.pro->text().isEmpty());
    EXPECT_TRUE(w.total->text().isEmpty());
    EXPECT_EQ(w.pb->value(), 0);

    // Again without the abort: the whole file.
    w.onPump = nullptr;
    p->dieseDateiherunterladen1->trigger();
    // This succeeds because hooks.clearAbortRequest reset w.abort after the abort above.
    EXPECT_EQ(messages.last().toStdString(), "Datei wurde nach " + tempDir + "§tmp.pdf heruntergeladen");
    EXPECT_EQ(readText(tempDir + "§tmp.pdf"), pdf);

    // The version file, deciphered, expanded and opened.
    selectGridRow("brief.doc.00003.bkz");
    // The opened path arrives through hooks.openDocument, so nothing is started outside the test.
    p->diesedateiherunterladenundtempffnen1->trigger();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].toStdString(), tempDir + "§tmp.doc");
    EXPECT_EQ(readText(tempDir + "§tmp.doc"), "Brieftext");
}

TEST_F(FtpBrowserPageTest, ProgressWithoutATotalDividesByOne)
{
    // An expected total of 0 is shown as a divisor of 1 byte, which is "0,001" kB, and the bar's
    // maximum becomes 1.
    FtpBrowserPage::showTransferProgress(w.pb, w.pro, w.total, 0, 0);
    EXPECT_EQ(w.pro->text(), "0,00 %");
    EXPECT_EQ(w.total->text(), "0,000kB von 0,001");
    EXPECT_EQ(w.pb->maximum(), 1);
    // 524288 / 2097152 = 25 %, and 524288 / 1024 = 512 kB.
    FtpBrowserPage::showTransferProgress(w.pb, w.pro, w.total, 512 * 1024, 2048 * 1024);
    EXPECT_EQ(w.pro->text(), "25,00 %");
    EXPECT_EQ(w.total->text(), "512,000kB von 2048,000");
    // 3 GiB fit the bar.
    FtpBrowserPage::showTransferProgress(w.pb, w.pro, w.total, 3ull << 30, 3ull << 30);
    EXPECT_EQ(w.pb->value(), w.pb->maximum());
    EXPECT_EQ(w.total->text(), "3145728,000kB von 3145728,000");
}

TEST_F(FtpBrowserPageTest, DeletingAFolderThatIsNotEmptyKeepsTheNodeAndButton9EmptiesThePage)
{
    openDaten();
    QTreeWidgetItem* daten = w.page->dl->currentItem();
    ASSERT_NE(daten, nullptr);
    QTreeWidgetItem* alt = child(daten, "Alt");
    w.page->dl->setCurrentItem(alt);
    // The first delete fails because Alt still holds x.txt. The node keeps the same pointer, so
    // the tree was not rebuilt.
    w.page->Verzeichnislschen1->trigger();
    EXPECT_EQ(questions.last(), "Verzeichnis Alt auf dem FTP-Server löschen?");
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_TRUE(messages.last().startsWith("Fehler beim Löschen von Alt: ")) << messages.last().toStdString();
    EXPECT_EQ(child(daten, "Alt"), alt);
    EXPECT_TRUE(fs::exists(ftpRoot / "private" / "DS" / "C$" / "Daten" / "Alt"));

    // Emptied: the folder goes, and so does its node.
    fs::remove(ftpRoot / "private" / "DS" / "C$" / "Daten" / "Alt" / "x.txt");
    // With Alt empty the delete succeeds, and the node goes from under Daten.
    w.page->Verzeichnislschen1->trigger();
    EXPECT_EQ(child(daten, "Alt"), nullptr);
    EXPECT_FALSE(fs::exists(ftpRoot / "private" / "DS" / "C$" / "Daten" / "Alt"));

    // Disconnecting clears the tree and the grid through sessionClosed and sets the status text.
    QTest::mouseClick(w.page->Button9, Qt::LeftButton);
    EXPECT_EQ(w.page->dl->topLevelItemCount(), 0);
    EXPECT_EQ(w.page->Vvzo->item(0, 1), nullptr);
    EXPECT_EQ(w.status, "Verbindung getrennt");
}

// Both programs: the page sits on the program's session, and the program's
// own abort command ("Aktion abbrechen", "Sicherung abbrechen") stops its
// transfer. A run asked for in the middle waits for the transfer.
TEST_F(FtpBrowserPageTest, TheProgramsAbortCommandsStopAPageTransfer)
{
    // Points the program's ini, home and config paths into the temp folder, so neither window
    // touches the user's own.
    setenv("TESSARO_INI", (tmp.path() / "tessaro.ini").c_str(), 1);
    setenv("HOME", (tmp.path() / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (tmp.path() / "config").c_str(), 1);
    fs::create_directories(tmp.path() / "home");
    BackupSet set;
    // These fields point the set at the loopback server, with passive mode and the folder path
    // below ftpRoot.
    set.cbFTP = true;
    set.EFTPHost = "localhost";
    set.EFTPPort = std::to_string(server->port());
    set.EFTPUsername = "tester";
    set.EFTPpassw = kPassword;
    set.EBasis = "private/";
    set.eVerzeichnis = "DS";
    set.CBPassive = true;
    set.edZiel1 = (tmp.path() / "store").string();
    const std::string setFile = (tmp.path() / "ftp.set").string();
    auto bytes = ComposeSetFile(set);
    ASSERT_TRUE(bytes);
    writeText(setFile, *bytes);

    // Down to C$/Daten and "diese Datei herunterladen" on report.pdf.
    const auto download = [&](FtpBrowserPage* p) {
        // Calls the slots directly instead of clicking. The empty first name double clicks the top
        // node itself, and each later name is a child of the previous node. An ASSERT failure
        // returns from this lambda only.
        p->Button4Click();
        ASSERT_EQ(p->dl->topLevelItemCount(), 1);
        QTreeWidgetItem* item = p->dl->topLevelItem(0);
        for (const char* name : {"", "C$", "Daten"}) {
            if (*name)
                item = child(item, name);
            ASSERT_NE(item, nullptr) << name;
            p->dlDblClick(item);
        }
        QTableWidget* g = p->Vvzo;
        // The loop does not stop at a match, so the last matching row is selected.
        for (int r = 0; r < g->rowCount(); ++r)
            if (g->item(r, 1) && g->item(r, 1)->text() == "report.pdf")
                g->setCurrentCell(r, 1);
        ASSERT_EQ(p->gridSelectedName(), "report.pdf");
        p->dieseDateiherunterladen1->trigger();
    };

    {
        ScriptedRestoreDialogs dialogs;
        tessarorest::setRestoreDialogs(&dialogs);
        tessarorest::Ttessaro r(QStringList{QString::fromStdString(setFile)});
        EXPECT_TRUE(r.ftp->isTabVisible(tessarorest::Ttessaro::kFtpPage));
        bool closedEarly = false;
        // Acts once the bar shows progress and no abort is pending. closedEarly becomes true only
        // if the window hid while the page was still busy. The window's own abort action then ends
        // the transfer.
        r.setPumpHook([&] {
            if (!r.TabSheet5->busy() || r.pb->value() == 0 || r.fields().abortRequested)
                return;
            // Closing waits for the transfer; the abort ends it.
            r.close();
            closedEarly = !r.isVisible() && r.TabSheet5->busy();
            r.Aktionabbrechen1->trigger();
        });
        r.show();
        download(r.TabSheet5);
        EXPECT_FALSE(closedEarly);
        EXPECT_EQ(dialogs.texts("message").value(0).toStdString(), browsertext::kTransferAborted)
            << dialogs.texts("message").join("|").toStdString();
        EXPECT_FALSE(r.fields().abortRequested);
        EXPECT_FALSE(fs::exists(tempDir + "§tmp.pdf"));
        // "Verbindung testen" on the page "Sichern".
        r.setPumpHook(nullptr);
        // Removing the hook before this click keeps the connection test from aborting itself.
        QTest::mouseClick(r.TabSheet1->Button11, Qt::LeftButton);
        EXPECT_EQ(dialogs.texts("message").last(), "Verbindung hergestellt mit: localhost");
        // The dialogs are unset before ScriptedRestoreDialogs leaves scope.
        tessarorest::setRestoreDialogs(nullptr);
    }
    {
        ScriptedBackupDialogs dialogs;
        setBackupDialogs(&dialogs);
        Ttessaro b(QStringList{QString::fromStdString(setFile)});
        b.setPauseFunction([](int) {});
        bool runDuringTransfer = false;
        // On each pump mid-transfer, asks for a run and then clicks Button15 for the abort. A
        // started run or a new log line counts as a run during the transfer.
        b.setPumpHook([&] {
            if (!b.TabSheet5->busy() || b.pb->value() == 0)
                return;
            if (b.fields().abortRequested)
                return;
            const std::size_t lines = b.runLog().lineCount();
            b.SaveAusfuehren();  // e.g. the schedule's tick
            runDuringTransfer = runDuringTransfer || b.fields().runInProgress || b.runLog().lineCount() != lines;
            QTest::mouseClick(b.Button15, Qt::LeftButton);
        });
        download(b.TabSheet5);
        EXPECT_FALSE(runDuringTransfer);
        QStringList messages;
        for (const auto& c : dialogs.calls)
            if (c.kind == "message")
                messages << c.text;
        ASSERT_FALSE(messages.isEmpty());
        EXPECT_EQ(messages.last().toStdString(), browsertext::kTransferAborted);
        EXPECT_FALSE(fs::exists(tempDir + "§tmp.pdf"));
        // The run that was asked for comes after the transfer.
        b.setPumpHook(nullptr);
        const std::size_t linesAfterTransfer = b.runLog().lineCount();
        // Polls while processing events for up to 10000 ms: first until the deferred run logs a
        // line, then until it has finished.
        QTRY_VERIFY_WITH_TIMEOUT(b.runLog().lineCount() > linesAfterTransfer, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!b.fields().runInProgress, 10000);
        setBackupDialogs(nullptr);
    }
    unsetenv("TESSARO_INI");
}

}  // namespace
}  // namespace tessaro

// QApplication must exist before any fixture creates widgets, and it is built before gtest parses
// the command line.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
