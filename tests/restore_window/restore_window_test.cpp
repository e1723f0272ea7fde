// The restore program's windows as a person meets them: the start rule, the
// main window on a set and without one, the folder restore in every version
// mode with the question answered both ways, the single-file commands, the
// folder-restore rules, "Aktion abbrechen" during a restore, the single-file
// window. CTest runs this program twice: offscreen and on Xvfb with the xcb
// platform (tests/support/with_xvfb.sh); on xcb it also starts the built
// program and looks at its windows on the X server.
//
// Boxes, dialogs and the desktop's opener are scripted
// (ScriptedRestoreDialogs); nothing waits for a person.

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "restore/file_restore_page.h"
#include "restore/folder_restore_page.h"
#include "restore/log_page.h"
#include "restore/qt_file_lists.h"
#include "restore/qt_restore_start.h"
#include "restore/restore_engine.h"
#include "restore/restore_main_window.h"
#include "restore/restore_rules.h"
#include "restore/settings_page.h"
#include "restore/single_file_window.h"
#include "sets/set_file.h"
#include "store/compression.h"
#include "store/store_paths.h"
#include "store/store_verify.h"
#include "system/file_system.h"
#include "system/host.h"
#include "tests/support/scripted_restore_dialogs.h"

namespace fs = std::filesystem;
using namespace tessaro;
using tessarorest::TExplF;
using tessarorest::Ttessaro;

// QTest::addColumn<std::string> and QFETCH in folderRestoreInEveryVersionMode need std::string
// registered as a metatype; without this the data rows carrying the expected body and version
// number would not compile.
Q_DECLARE_METATYPE(std::string)

namespace {

// Every version file and every set in these tests uses this key. Its non-ASCII bytes check that
// the key reaches the password field unchanged (startWithSetShowsTheStore compares it). Tests that
// need a failing decipher type "falsch" instead.
const std::string kKey = "Schl\xC3\xBC" "ssel 42";
const QString kMacron = QString::fromUtf8("\xC2\xAF");
// Three version dates two days apart. A moment of 4 May 23:59 falls between the second and third,
// so "up to" picks the version of 3 May.
const LocalDateTime kMay1{2024, 5, 1, 10, 0, 0};
const LocalDateTime kMay3{2024, 5, 3, 10, 0, 0};
const LocalDateTime kMay5{2024, 5, 5, 10, 0, 0};

// fromStdString reads the bytes as UTF-8, so the two-byte "¯" in store paths becomes the single
// character the widgets show, and the comparisons against widget text match.
QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}

// A file that cannot be read gives the text "<fehlt>", which differs from every expected body, so
// a missing file fails the comparison instead of stopping the test.
std::string readFile(const std::string& path)
{
    auto r = readWholeFile(path);
    return r ? *r : std::string("<fehlt>");
}

// When no modification time can be read, the default LocalDateTime comes back; it differs from
// kMay1, kMay3 and kMay5, so date checks fail cleanly.
LocalDateTime dateOf(const std::string& path)
{
    auto t = realFileSystem().modTime(path);
    return t ? *t : LocalDateTime{};
}

// An empty log gives an empty string. The abort tests use this to check that the last log line is
// "fertig" even after a stopped restore.
QString lastLine(const Ttessaro& w)
{
    const QStringList lines = w.TabSheet4->lines();
    return lines.isEmpty() ? QString() : lines.last();
}

}  // namespace

// Qt Test runs each private slot as one test. init and cleanup run around every slot and give it a
// new temporary folder, a source folder, a store and redirected environment variables.
// initTestCase and cleanupTestCase install and remove the scripted dialogs once for the whole run.
class RestoreWindowTest : public QObject {
    Q_OBJECT

private:
    // Created in init and deleted in cleanup, so each test starts with an empty folder and all
    // files it wrote go away afterwards.
    QTemporaryDir* m_tmp = nullptr;
    // Installed as the restore dialogs in initTestCase. Tests queue answers (okCancel, okNo, save,
    // folder, openSet) and read back what was asked (calls, texts, pauses, opened, beeps). init
    // resets it, so answers left over from one test never reach the next.
    ScriptedRestoreDialogs m_dialogs;
    std::string m_src;    // the source folder that was backed up
    std::string m_store;  // the store root
    // Saved once in initTestCase and put back in cleanup, because init points TMPDIR into each
    // test's own folder.
    QByteArray m_tmpdir;  // TMPDIR as the test found it

    // An absolute path below the per-test temporary folder. All sources, stores, set files and
    // targets are built with it.
    std::string spath(const std::string& rel) const { return m_tmp->filePath(qs(rel)).toStdString(); }

    // Creates the parent folders first and opens in binary mode with truncation, so the body lands
    // byte for byte and replaces any earlier content.
    static void writeFile(const std::string& path, const std::string& body)
    {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << body;
    }
    // A version file written by the store's own writer.
    void writeVersion(const std::string& versionFile, const std::string& body, const LocalDateTime& date,
                      const std::string& key = kKey)
    {
        // The body goes to a scratch file, which the store's writer then turns into a version file
        // with the key and date. The scratch file is removed afterwards. QVERIFY in a helper only
        // leaves the helper, but the failure is still recorded for the running test.
        const std::string source = spath("version-source");
        writeFile(source, body);
        QVERIFY(theZip().WriteVersion(source, versionFile, key, date, RunContext{}));
        fs::remove(source);
    }
    // The versioned store folder of a source folder (blanks as "¯").
    std::string storeOf(const std::string& sourceFolder, const std::string& root = {}) const
    {
        // Uses the test's store unless another root is given. EncodeSpaces turns each blank of the
        // whole path into "¯", so the path names the folder as it lies on disk.
        return EncodeSpaces(StoreFolderFor(root.empty() ? m_store : root, sourceFolder));
    }
    // A set file on `store` with the key; `ftp` switches the FTP page on.
    QString writeSet(const std::string& store, bool ftp = false, const std::string& name = "job.set")
    {
        // Only the first target is filled; the second is cleared. Without a set file no window
        // test can go on, so a failed write stops the program with qFatal instead of failing
        // softly.
        BackupSet s;
        s.edZiel1 = store;
        s.EdZiel2.clear();
        s.eschlussel = kKey;
        s.cbFTP = ftp;
        const std::string file = spath(name);
        if (!Writeini(s, file))
            qFatal("set file not written");
        return qs(file);
    }
    // The series of "a b.txt" in m_src: versions of 1, 3 and 5 May.
    std::string writeSeries()
    {
        // The source name "a b.txt" has a blank, so its versions are named "a¯b.txt.0000N.bkz".
        // Restores must turn the name back into "a b.txt" in m_src. The versions of 1, 3 and 5 May
        // carry the bodies "Fassung 1" to "Fassung 3".
        const std::string folder = storeOf(m_src);
        writeVersion(folder + "/a" + "\xC2\xAF" + "b.txt.00001.bkz", "Fassung 1", kMay1);
        writeVersion(folder + "/a" + "\xC2\xAF" + "b.txt.00002.bkz", "Fassung 2", kMay3);
        writeVersion(folder + "/a" + "\xC2\xAF" + "b.txt.00003.bkz", "Fassung 3", kMay5);
        return folder;
    }
    std::unique_ptr<Ttessaro> window(const QStringList& args)
    {
        // Builds the main window with the arguments it would get on the command line and shows it.
        // The unique_ptr deletes the window when the test ends.
        auto w = std::make_unique<Ttessaro>(args);
        w->show();
        return w;
    }
    // The folder-restore page on `folder`.
    static void chooseStoreFolder(Ttessaro& w, const std::string& folder)
    {
        // The tab is switched before goTo. The comparison then checks that StartDir, which the
        // folder restore starts from, follows the chosen folder.
        w.ftp->setCurrentIndex(Ttessaro::kFolderPage);
        w.TabSheet3->goTo(qs(folder));
        QCOMPARE(w.TabSheet3->StartDir->text(), qs(folder));
    }
    // The user types another key on the page "Sichern".
    static void typeKey(Ttessaro& w, const QString& key)
    {
        // selectAll makes the typed text replace the key instead of being appended. The check
        // shows that settings(), which the later commands read, already holds the typed key.
        w.TabSheet1->eschlussel->selectAll();
        QTest::keyClicks(w.TabSheet1->eschlussel, key);
        QCOMPARE(qs(w.settings().eschlussel), key);
    }
    // qfile on `file`, selected.
    static void selectStoreFile(Ttessaro& w, const std::string& file)
    {
        // The file list only holds files of its current folder, so the helper first goes to the
        // parent folder and then selects the file by name. selectedFile must give back the full
        // path.
        w.ftp->setCurrentIndex(Ttessaro::kFilePage);
        w.TabSheet2->goTo(qs(fs::path(file).parent_path().string()));
        QVERIFY(w.TabSheet2->qfile->selectFile(qs(fs::path(file).filename().string())));
        QCOMPARE(w.TabSheet2->qfile->selectedFile(), qs(file));
    }

private slots:
    void initTestCase()
    {
        // TMPDIR is saved before the first init changes it. A fixed TZ with tzset makes local
        // dates such as 1 May 10:00 mean the same instant on every machine; texts like "Stand:
        // 01.05.2024 10:00" and the date checks depend on this.
        m_tmpdir = qgetenv("TMPDIR");
        qputenv("TZ", "Europe/Berlin");
        ::tzset();
        // From here on every box, dialog and opener call of the restore code goes to m_dialogs.
        // cleanupTestCase removes the pointer again before m_dialogs is destroyed.
        tessarorest::setRestoreDialogs(&m_dialogs);
    }
    void cleanupTestCase() { tessarorest::setRestoreDialogs(nullptr); }
    void init()
    {
        // TESSARO_INI, HOME and TMPDIR all point into the test's folder, so settings, the home
        // folder that the lists start in, and deciphered temporary copies never touch the real
        // user's files.
        m_tmp = new QTemporaryDir;
        QVERIFY(m_tmp->isValid());
        qputenv("TESSARO_INI", m_tmp->filePath("tessaro.ini").toLocal8Bit());
        qputenv("HOME", m_tmp->filePath("home").toLocal8Bit());
        qputenv("TMPDIR", m_tmp->filePath("tmp").toLocal8Bit());
        QDir().mkpath(m_tmp->filePath("home"));
        QDir().mkpath(m_tmp->filePath("tmp"));
        m_src = spath("Quelle/Daten");
        m_store = spath("Sicherung");
        fs::create_directories(m_src);
        fs::create_directories(m_store);
        m_dialogs.reset();
        // The start window sets the application's display name, and startRuleByExtension checks
        // it. Clearing it here keeps one test's value from reaching the next.
        QGuiApplication::setApplicationDisplayName(QString());
    }
    void cleanup()
    {
        (void)tempOpenFiles().removeAll();
        // TMPDIR is put back only after the temporary copies below it were removed, then the whole
        // folder goes with m_tmp.
        qputenv("TMPDIR", m_tmpdir);
        delete m_tmp;
        m_tmp = nullptr;
    }

    // ---- start ----

    void startRuleByExtension_data()
    {
        // The rule depends on the letter case of the extension: ".bkz", ".BKZ", ".bk0" and ".BK0"
        // open the single-file window, while ".Bkz" with mixed case, a set file or no argument
        // open the main window.
        QTest::addColumn<QString>("argument");
        QTest::addColumn<bool>("singleFile");
        QTest::newRow(".bkz") << "s/$/a/b.txt.00001.bkz" << true;
        QTest::newRow(".BKZ") << "s/$/a/b.txt.00001.BKZ" << true;
        QTest::newRow(".bk0") << "s/$/a/b.txt.00001.bk0" << true;
        QTest::newRow(".BK0") << "s/$/a/b.txt.00001.BK0" << true;
        QTest::newRow(".Bkz") << "s/$/a/b.txt.00001.Bkz" << false;
        QTest::newRow("set") << "job.set" << false;
        QTest::newRow("none") << "" << false;
    }
    void startRuleByExtension()
    {
        QFETCH(QString, argument);
        QFETCH(bool, singleFile);
        // An empty row means no argument at all, not an empty string. The other paths need not
        // exist, because only the name decides which window opens.
        const QStringList args = argument.isEmpty() ? QStringList() : QStringList{m_tmp->filePath(argument)};
        tessarorest::RestoreStart start = tessarorest::createRestoreStartWindow(args);
        start.window->show();
        if (singleFile) {
            // qobject_cast gives null for the other window type, so the QVERIFY that follows
            // checks which window the start rule chose.
            auto* w = qobject_cast<TExplF*>(start.window.get());
            QVERIFY(w);
            QCOMPARE(w->windowTitle(), QString("Tessaro DoubleKlick"));
            QCOMPARE(QGuiApplication::applicationDisplayName(), QString("Datenrücksicherung"));
            QCOMPARE(w->Edit1->text(), args.first());
            QVERIFY(w->eschlussel->text().isEmpty());
            QCOMPARE(w->eschlussel->echoMode(), QLineEdit::Password);
            // The only window: closing it leaves nothing behind.
            w->Button3->click();
            // After Button3 the single-file window counts as ended and is hidden. The loop below
            // checks that no main window was ever created beside it.
            QVERIFY(w->ended());
            QVERIFY(!w->isVisible());
            for (QWidget* top : QApplication::topLevelWidgets())
                QVERIFY2(!qobject_cast<Ttessaro*>(top), "main window created");
        } else {
            auto* w = qobject_cast<Ttessaro*>(start.window.get());
            QVERIFY(w);
            QCOMPARE(w->windowTitle(), QString("tessaro Wiederherstellen"));
            QCOMPARE(QGuiApplication::applicationDisplayName(), QString("tessaro Datenrücksicherung"));
        }
    }

    void startWithSetShowsTheStore_data()
    {
        QTest::addColumn<bool>("ftpOn");
        QTest::newRow("FTP off") << false;
        QTest::newRow("FTP on") << true;
    }
    void startWithSetShowsTheStore()
    {
        // Run with FTP off and on; only the visibility of the FTP page may differ between the two
        // rows.
        QFETCH(bool, ftpOn);
        writeSeries();
        const QString set = writeSet(m_store, ftpOn);
        auto w = window({set});

        QCOMPARE(w->TabSheet1->Edit1->text(), set);
        QVERIFY(!w->TabSheet1->Edit1->isEnabled());
        QCOMPARE(w->TabSheet1->edZiel->text(), qs(m_store));
        QVERIFY(!w->TabSheet1->edZiel->isEnabled());
        QCOMPARE(w->TabSheet1->eschlussel->text(), qs(kKey));
        QCOMPARE(w->TabSheet1->eschlussel->echoMode(), QLineEdit::Password);
        QVERIFY(w->TabSheet1->MitSSL->isChecked());  // no defaults file: on
        // Both folder lists and their file lists on the store folder.
        QCOMPARE(w->TabSheet2->qdir->directory(), qs(m_store));
        QCOMPARE(w->TabSheet2->qfile->directory(), qs(m_store));
        QCOMPARE(w->TabSheet3->zdlbdir->directory(), qs(m_store));
        QCOMPARE(w->TabSheet3->StartDir->text(), qs(m_store));
        // Both drive boxes show the drive of the store, the same one driveOf derives from the
        // store path.
        QCOMPARE(w->TabSheet3->Drives->drive(), tessarorest::DriveBox::driveOf(qs(m_store)));
        QCOMPARE(w->TabSheet2->JvDriveCombo1->drive(), tessarorest::DriveBox::driveOf(qs(m_store)));
        // Page 0 and its heading; "FTP-Ütra" only with FTP on.
        QCOMPARE(w->ftp->currentIndex(), Ttessaro::kSettingsPage);
        QCOMPARE(w->Label5->text(), QString("Sicherungs-Einstellungen"));
        QCOMPARE(w->ftp->isTabVisible(Ttessaro::kFtpPage), ftpOn);
        QCOMPARE(w->ftp->tabText(Ttessaro::kFtpPage), QString("FTP-Ütra"));
        const char* headings[] = {"Sicherungs-Einstellungen", "einzelne Datei wiederherstellen",
                                  "Verzeichnisse wiederherstellen", "Log ansehen", "Verbindung zum FTP-Verzeichnis "};
        // Visits the five pages 0 to 4 in turn and checks that the heading follows the page. The
        // FTP heading ends in a blank, which the comparison includes.
        for (int i = 0; i < 5; ++i) {
            w->ftp->setCurrentIndex(i);
            QCOMPARE(w->Label5->text(), QString(headings[i]));
        }
        // Version starts at "neueste Version zurückladen", the moment at
        // today 23:59, and only Art 1 opens Zieldir.
        QCOMPARE(w->TabSheet3->versionIndex(), kVersionNewest);
        // The date field starts at the day the test runs, read from the system date when the check
        // runs.
        QCOMPARE(w->TabSheet3->Erldat->text(), QDate::currentDate().toString("dd.MM.yyyy"));
        QCOMPARE(w->TabSheet3->Erltime->text(), QString("23:59"));
        QCOMPARE(w->TabSheet3->artIndex(), 0);
        QVERIFY(!w->TabSheet3->Zieldir->isEnabled());
        // A readable set asks nothing and shows no message at start.
        QVERIFY(m_dialogs.calls.isEmpty());
    }

    void startWithoutArgumentReadsNoSet()
    {
        // The settings file, written with CRLF line ends, names a set. Without an argument the
        // window only shows that name and does not read the set, so store, key and FTP page stay
        // empty and the file page starts at the home folder.
        std::ofstream(spath("tessaro.ini")) << "[MF]\r\nSetName=/irgendwo/buero.set\r\n";
        auto w = window({});
        QCOMPARE(w->windowTitle(), QString("tessaro Wiederherstellen"));
        QCOMPARE(w->TabSheet1->Edit1->text(), QString("/irgendwo/buero.set"));
        QVERIFY(w->TabSheet1->edZiel->text().isEmpty());
        QVERIFY(w->TabSheet1->eschlussel->text().isEmpty());
        QVERIFY(!w->ftp->isTabVisible(Ttessaro::kFtpPage));
        QCOMPARE(w->TabSheet2->qdir->directory(), QDir::toNativeSeparators(QDir::homePath()));
        QVERIFY(m_dialogs.calls.isEmpty());

        // "öffnen" then reads a set and moves both lists to its store.
        const QString set = writeSet(m_store);
        // Answers are used in order: the first "öffnen" gets an empty answer, which counts as
        // cancel; the second gets the set.
        m_dialogs.openSet = {QString(), set};
        w->ffnen1->trigger();
        QCOMPARE(w->TabSheet1->Edit1->text(), QString("/irgendwo/buero.set"));  // cancelled
        w->ffnen1->trigger();
        QCOMPARE(w->TabSheet1->Edit1->text(), set);
        QCOMPARE(w->TabSheet1->eschlussel->text(), qs(kKey));
        // Reading the set through "öffnen" moves the file page and the folder page to the set's
        // store, as a start with the set does.
        QCOMPARE(w->TabSheet2->qdir->directory(), qs(m_store));
        QCOMPARE(w->TabSheet3->StartDir->text(), qs(m_store));
    }

    void unreadableSetIsReported()
    {
        // A set that does not exist gives exactly one message and still leaves its path in the
        // field.
        auto w = window({m_tmp->filePath("fehlt.set")});
        QCOMPARE(m_dialogs.texts("message").size(), 1);
        QVERIFY(m_dialogs.texts("message").first().startsWith("Sicherungsset nicht gefunden"));
        QCOMPARE(w->TabSheet1->Edit1->text(), m_tmp->filePath("fehlt.set"));
    }

    // The versioned part of a store whose root has a blank lies below the
    // root's "¯" form: it is one click away in the folder list.
    void storeWithBlankInItsRootIsReachable()
    {
        // The set names the root with a blank, but the versioned folders lie below its "¯" form,
        // which the check below confirms by the prefix twin + "/$/".
        const std::string root = spath("Mein Sicherung");
        fs::create_directories(root);  // the root as the set names it
        const std::string twin = EncodeSpaces(root);
        const std::string folder = storeOf(m_src, root);
        QVERIFY(folder.rfind(twin + "/$/", 0) == 0);
        writeVersion(folder + "/x.txt.00001.bkz", "aus dem Zwilling", kMay1);
        auto w = window({writeSet(root)});
        QCOMPARE(w->TabSheet3->zdlbdir->directory(), qs(root));

        // itemFor gives null if the "¯" folder is not listed beside the root. Expanding the item
        // loads its children, so "$" can then be found below it.
        QTreeWidgetItem* item = w->TabSheet3->zdlbdir->itemFor(qs(twin));
        QVERIFY2(item, "the \"¯\" form is not shown beside the root");
        item->setExpanded(true);
        item = w->TabSheet3->zdlbdir->itemFor(qs(twin + "/$"));
        QVERIFY(item);
        w->TabSheet3->zdlbdir->setCurrentItem(item);
        QCOMPARE(w->TabSheet3->StartDir->text(), qs(twin + "/$"));
        // With Art 0 the restore writes back to the decoded source, so x.txt appears in m_src with
        // the body written into the "¯" folder.
        w->TabSheet3->Button2->click();
        QCOMPARE(readFile(m_src + "/x.txt"), std::string("aus dem Zwilling"));

        // With only the "¯" form on disk the lists start there.
        fs::remove(root);
        // With the root removed only the "¯" form exists, and the folder list starts there
        // instead.
        auto w2 = window({writeSet(root, false, "zwilling.set")});
        QCOMPARE(w2->TabSheet3->zdlbdir->directory(), qs(twin));
    }

    // ---- folder restore ----

    void folderRestoreInEveryVersionMode_data()
    {
        // Each row gives the version mode, the answer to the "ersetzen?" question, the body the
        // target should hold afterwards and the number of the version that the log line names.
        // Cancel rows keep "alt" but still name the chosen version.
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("answerOk");
        QTest::addColumn<std::string>("expected");
        QTest::addColumn<std::string>("expectedVersion");
        const std::string v1 = "00001", v2 = "00002", v3 = "00003";
        QTest::newRow("first, OK") << kVersionFirst << true << std::string("Fassung 1") << v1;
        QTest::newRow("first, Cancel") << kVersionFirst << false << std::string("alt") << v1;
        QTest::newRow("up to 4 May 23:59, OK") << kVersionUpTo << true << std::string("Fassung 2") << v2;
        QTest::newRow("up to 4 May 23:59, Cancel") << kVersionUpTo << false << std::string("alt") << v2;
        QTest::newRow("newest, OK") << kVersionNewest << true << std::string("Fassung 3") << v3;
        QTest::newRow("newest, Cancel") << kVersionNewest << false << std::string("alt") << v3;
    }
    void folderRestoreInEveryVersionMode()
    {
        QFETCH(int, version);
        QFETCH(bool, answerOk);
        QFETCH(std::string, expected);
        QFETCH(std::string, expectedVersion);
        const std::string folder = writeSeries();
        const std::string target = m_src + "/a b.txt";
        // The target already exists with the body "alt", which is what makes the restore ask
        // before replacing it.
        writeFile(target, "alt");
        auto w = window({writeSet(m_store)});
        chooseStoreFolder(*w, folder);
        w->TabSheet3->setVersionIndex(version);
        // The date field only takes input in the "up to" mode. Setting it to 4 May with the
        // default time 23:59 makes "up to" pick the version of 3 May, number 00002.
        QCOMPARE(w->TabSheet3->Erldat->isEnabled(), version == kVersionUpTo);
        w->TabSheet3->Erldat->setDate(QDate(2024, 5, 4));
        // The question box is on by default; that is why exactly one okCancel call is expected.
        QVERIFY(w->TabSheet3->frag->isChecked());
        m_dialogs.okCancel = {answerOk};
        // The question comes while the restore runs: busy, button off.
        bool busyDuringQuestion = false;
        // onCall runs at the moment the question is asked, so it records the state while the
        // restore is still running: busy and with the button off.
        m_dialogs.onCall = [&](const ScriptedRestoreDialogs::Call&) {
            busyDuringQuestion = w->busy() && !w->TabSheet3->Button2->isEnabled();
        };

        w->TabSheet3->Button2->click();

        QVERIFY(busyDuringQuestion);
        QCOMPARE(m_dialogs.calls.size(), 1);
        QCOMPARE(m_dialogs.calls[0].kind, QString("okCancel"));
        QCOMPARE(m_dialogs.calls[0].text, "Datei " + qs(target) + " ersetzen?");
        QCOMPARE(m_dialogs.calls[0].title, QString("Datei wiederherstellen, überschreiben?"));
        QCOMPARE(readFile(target), expected);
        QCOMPARE(w->ftp->currentIndex(), Ttessaro::kLogPage);
        QCOMPARE(w->Label5->text(), QString("Log ansehen"));
        const QStringList lines = w->TabSheet4->lines();
        // Three log lines: "start", one line for the chosen version, and "fertig". The file line
        // joins the version path and the target with "--->   ", which has three blanks.
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], QString("start"));
        const QString chosen = qs(folder + "/a\xC2\xAF" "b.txt." + expectedVersion + ".bkz");
        if (answerOk) {
            QVERIFY2(lines[1].startsWith(chosen + "--->   "), qPrintable(lines[1]));
            QVERIFY(lines[1].endsWith(" " + qs(target)));
        } else {
            QCOMPARE(lines[1], "ERROR *****" + chosen + "--->   nicht rückgesichert");
        }
        QCOMPARE(lines[2], QString("fertig"));
        QVERIFY(w->TabSheet3->Button2->isEnabled());
        QVERIFY(!w->busy());
        QCOMPARE(w->pb->maximum(), 100);  // the marquee is off again
    }

    void aktionAbbrechenStopsAfterTheEntryAtHand()
    {
        // Four series: two in A, one in B and one at the top, each with a single version.
        const std::string folder = storeOf(m_src);
        for (const char* name : {"A/1.txt", "A/2.txt", "B/3.txt", "c.txt"})
            writeVersion(folder + "/" + name + ".00001.bkz", name, kMay1);
        // One worker: the walk stops right after the entry at hand (with
        // several, the entries already handed over are finished too).
        struct OneWorker {
            // Setting the variable in the constructor and removing it in the destructor keeps the
            // worker count at one for the window made below, and removes it even when a failed
            // check leaves the test early.
            OneWorker() { qputenv("TESSARO_WORKERS", "1"); }
            ~OneWorker() { qunsetenv("TESSARO_WORKERS"); }
        } oneWorker;
        auto w = window({writeSet(m_store)});
        chooseStoreFolder(*w, folder);
        int pumps = 0;
        bool secondClickRefused = true;
        // The hook runs each time the restore pumps events. Once the log holds "start" and the
        // first entry, it triggers "Aktion abbrechen". On every pump it also calls Button2Click,
        // and the log must stay unchanged, which shows that a second restore cannot start inside
        // the first.
        w->setPumpHook([&] {
            ++pumps;
            // The menu works while the restore runs.
            if (w->TabSheet4->lines().size() == 2)
                w->Aktionabbrechen1->trigger();
            // A second "Zurückladen" from the pump does nothing.
            const QStringList before = w->TabSheet4->lines();
            w->Button2Click();
            secondClickRefused = secondClickRefused && w->TabSheet4->lines() == before;
        });

        w->TabSheet3->Button2->click();

        QVERIFY(pumps > 0);
        QVERIFY(secondClickRefused);
        QCOMPARE(w->lastOutcome().end, RestoreOutcome::End::Aborted);
        // Only A/1.txt was restored before the abort took effect; A/2.txt and c.txt must not
        // exist.
        QCOMPARE(w->lastOutcome().seriesRestored, 1u);
        QCOMPARE(lastLine(*w), QString("fertig"));
        QVERIFY(fs::exists(m_src + "/A/1.txt"));
        QVERIFY(!fs::exists(m_src + "/A/2.txt"));
        QVERIFY(!fs::exists(m_src + "/c.txt"));

        // The next "Zurückladen" starts afresh.
        w->setPumpHook({});
        // With the hook cleared the same button restores everything and ends as Completed, so
        // c.txt now exists.
        w->TabSheet3->Button2->click();
        QCOMPARE(w->lastOutcome().end, RestoreOutcome::End::Completed);
        QVERIFY(fs::exists(m_src + "/c.txt"));
    }

    void closingDuringARestoreStopsItFirst()
    {
        const std::string folder = storeOf(m_src);
        for (const char* name : {"1.txt", "2.txt", "3.txt"})
            writeVersion(folder + "/" + name + ".00001.bkz", name, kMay1);
        auto w = window({writeSet(m_store)});
        chooseStoreFolder(*w, folder);
        bool visibleAfterClose = false;
        // close() during the restore first stops it: right after the call the window is still
        // visible. It hides only after the restore has ended with "fertig", so QTRY_VERIFY waits
        // for that.
        w->setPumpHook([&] {
            if (!visibleAfterClose) {
                w->close();
                visibleAfterClose = w->isVisible();
            }
        });
        w->TabSheet3->Button2->click();
        QVERIFY(visibleAfterClose);
        QCOMPARE(w->lastOutcome().end, RestoreOutcome::End::Aborted);
        QCOMPARE(lastLine(*w), QString("fertig"));
        QTRY_VERIFY(!w->isVisible());
    }

    // "Datei" > "Sicherung prüfen": the check of the set's store with the
    // key of the page "Sichern", its result on the page "Log"; a wrong key
    // typed there is found.
    void sicherungPruefenWritesItsResultIntoTheLog()
    {
        const std::string folder = writeSeries();
        // A leftover ".tessaro-part" file next to the series is reported as one error, while three
        // version files are counted as checked.
        writeFile(folder + "/halb.txt.00001.bkz.tessaro-part", "halb");
        auto w = window({writeSet(m_store)});
        QCOMPARE(w->Sicherungprfen1->objectName(), QString("Sicherungprfen1"));
        QCOMPARE(w->Sicherungprfen1->text(), QString("Sicherung prüfen"));
        QVERIFY(w->Datei1->actions().contains(w->Sicherungprfen1));

        int pumps = 0;
        bool disabledMeanwhile = true;
        w->setPumpHook([&] {
            ++pumps;
            // During the check, both "Sicherung prüfen" and "öffnen" must stay disabled on every
            // pump.
            disabledMeanwhile = disabledMeanwhile && !w->Sicherungprfen1->isEnabled() && !w->ffnen1->isEnabled();
        });
        w->Sicherungprfen1->trigger();
        w->setPumpHook({});
        QCOMPARE(w->ftp->currentIndex(), int(Ttessaro::kLogPage));
        QVERIFY(pumps > 0);
        QVERIFY(disabledMeanwhile);
        QVERIFY(w->Sicherungprfen1->isEnabled());
        QVERIFY(w->lastVerify().has_value());
        QCOMPARE(w->lastVerify()->files, std::uint64_t(3));
        QCOMPARE(w->lastVerify()->errors, std::uint64_t(1));
        const QStringList lines = w->TabSheet4->lines();
        // The leftover's error line is "FEHLER: ", its path, ": " and the leftover text. The
        // summary line must appear in the log and in the status bar alike.
        QVERIFY(lines.contains(qs("FEHLER: " + folder + "/halb.txt.00001.bkz.tessaro-part: ")
                               + verifytext::kLeftover));
        QVERIFY2(lines.contains(qs(verifySummaryLine(*w->lastVerify()))), qPrintable(lines.join('\n')));
        QCOMPARE(w->sbPanel0->text(), qs(verifySummaryLine(*w->lastVerify())));

        fs::remove(folder + "/halb.txt.00001.bkz.tessaro-part");
        w->Sicherungprfen1->trigger();
        QCOMPARE(w->lastVerify()->errors, std::uint64_t(0));
        // With a wrong key none of the three versions deciphers, so the error count becomes 3.
        typeKey(*w, "falsch");
        w->Sicherungprfen1->trigger();
        QCOMPARE(w->lastVerify()->errors, std::uint64_t(3));

        // "Aktion abbrechen" stops the check.
        w->setPumpHook([&] { w->Aktionabbrechen1->trigger(); });
        // The hook triggers "Aktion abbrechen" on the first pump; the result is then marked as
        // aborted and the status bar text ends in "abgebrochen".
        w->Sicherungprfen1->trigger();
        w->setPumpHook({});
        QVERIFY(w->lastVerify()->aborted);
        QVERIFY(w->sbPanel0->text().endsWith("abgebrochen"));
    }

    void artAndZieldirRules()
    {
        auto w = window({writeSet(m_store)});
        tessarorest::FolderRestorePage& p = *w->TabSheet3;
        QVERIFY(!p.Zieldir->isEnabled());
        QVERIFY(!p.ZieldirButton->isEnabled());
        // Only Art 1 enables Zieldir and its button; Art 0 disables them again.
        p.ArtButtons->button(1)->click();
        QVERIFY(p.Zieldir->isEnabled());
        QVERIFY(p.ZieldirButton->isEnabled());

        // Before the dialog "¯" becomes a blank; after it the folder ends in
        // a separator, also when the dialog was cancelled.
        p.Zieldir->setText(qs(spath("Neu") + "\xC2\xAF" "Ordner"));
        // The dialog is answered with cancel. Its title carries the start folder with "¯" turned
        // into a blank, and even after cancel the field holds that folder with a trailing "/".
        m_dialogs.folder = {QString()};
        p.ZieldirButton->click();
        QCOMPARE(m_dialogs.calls.last().kind, QString("folder"));
        QCOMPARE(m_dialogs.calls.last().text, QString("Zielverzeichnis auswählen"));
        QCOMPARE(m_dialogs.calls.last().title, qs(spath("Neu Ordner")));
        QCOMPARE(p.Zieldir->text(), qs(spath("Neu Ordner") + "/"));
        m_dialogs.folder = {qs(spath("Gewählt"))};
        p.ZieldirButton->click();
        QCOMPARE(p.Zieldir->text(), qs(spath("Gewählt") + "/"));
        p.Zieldir->clear();
        // An empty field stays empty after the dialog step and gets no lone "/".
        p.ZieldirAfterDialog();
        QVERIFY(p.Zieldir->text().isEmpty());

        p.ArtButtons->button(0)->click();
        QVERIFY(!p.Zieldir->isEnabled());
        // Back at Art 0, the page reports Art 0 in the restore settings it hands over.
        QCOMPARE(p.restorePage().Art, 0);
    }

    void newFolderRestoresBelowItAndNeverIntoTheStore()
    {
        const std::string folder = writeSeries();
        writeVersion(folder + "/sub/x.txt.00001.bkz", "tief", kMay1);
        auto w = window({writeSet(m_store)});
        chooseStoreFolder(*w, folder);
        w->TabSheet3->setArtIndex(1);
        w->TabSheet4->log().append("vom letzten Mal");
        // Counts all regular files in the store, so each refused attempt can be shown to have
        // written nothing there.
        const auto storeFiles = [&] {
            int n = 0;
            for (const auto& e : fs::recursive_directory_iterator(m_store))
                n += e.is_regular_file() ? 1 : 0;
            return n;
        };
        const int before = storeFiles();

        // Refused targets: a folder inside the store, the versioned folder itself, the store root,
        // a path whose ".." leads back into the store, and a relative path, which gets its own
        // message.
        const struct {
            std::string zieldir;
            const char* message;
        } refused[] = {
            {m_store + "/Neu", "Das neue Verzeichnis liegt im Sicherungsordner. Bitte neu wählen!"},
            {folder, "Das neue Verzeichnis liegt im Sicherungsordner. Bitte neu wählen!"},
            {m_store, "Das neue Verzeichnis liegt im Sicherungsordner. Bitte neu wählen!"},
            {m_store + "/x/../Neu2", "Das neue Verzeichnis liegt im Sicherungsordner. Bitte neu wählen!"},
            {"relativ/Neu", "Kein Zielverzeichnis. Bitte neu wählen!"},
        };
        for (const auto& c : refused) {
            m_dialogs.calls.clear();
            w->TabSheet3->Zieldir->setText(qs(c.zieldir));
            w->TabSheet3->Button2->click();
            QCOMPARE(m_dialogs.texts("message"), QStringList{c.message});
            QCOMPARE(storeFiles(), before);
            QVERIFY(!fs::exists(m_store + "/Neu"));
            QVERIFY(!fs::exists(m_store + "/Neu2"));
        }
        QCOMPARE(w->TabSheet4->lines().first(), QString("vom letzten Mal"));

        // A link into the store is the store too.
        fs::create_directory_symlink(m_store, spath("Verweis"));
        m_dialogs.calls.clear();
        // The link leads into the store, so a folder below it counts as lying in the store and is
        // refused with one message.
        w->TabSheet3->Zieldir->setText(qs(spath("Verweis/Neu")));
        w->TabSheet3->Button2->click();
        QCOMPARE(m_dialogs.texts("message").size(), 1);

        // Outside the store: the relative part below the new folder.
        m_dialogs.calls.clear();
        // A folder outside the store needs no question. The newest version lands there with its
        // own date, subfolders keep their place below it, and the source folder stays untouched.
        w->TabSheet3->Zieldir->setText(qs(spath("Wieder")));
        w->TabSheet3->Button2->click();
        QVERIFY(m_dialogs.calls.isEmpty());
        QCOMPARE(readFile(spath("Wieder/a b.txt")), std::string("Fassung 3"));
        QCOMPARE(dateOf(spath("Wieder/a b.txt")), kMay5);
        QCOMPARE(readFile(spath("Wieder/sub/x.txt")), std::string("tief"));
        QVERIFY(!fs::exists(m_src + "/a b.txt"));
    }

    // ---- single-file commands ----

    void wiederherstellenAsksAboutTheDecodedTarget()
    {
        const std::string folder = writeSeries();
        auto w = window({writeSet(m_store)});
        selectStoreFile(*w, folder + "/a\xC2\xAF" "b.txt.00002.bkz");
        const std::string target = m_src + "/a b.txt";

        // Answers in order: No for the first command, then Ok for the second.
        m_dialogs.okNo = {false, true};
        w->TabSheet2->wiederherstellen2->trigger();
        QCOMPARE(m_dialogs.texts("okNo"), QStringList{"Datei " + qs(target) + " überschreiben?"});
        QVERIFY(!fs::exists(target));  // asked although it does not exist; No writes nothing
        QVERIFY(m_dialogs.pauses.isEmpty());

        // Taken before the restore. The restored file's date is expected to be the time of
        // restoring, allowing 2 seconds for the coarse file time.
        const std::time_t start = std::time(nullptr);
        w->TabSheet2->wiederherstellen2->trigger();
        QCOMPARE(readFile(target), std::string("Fassung 2"));
        // Not the version's date: the time of restoring.
        QVERIFY(fromLocal(dateOf(target)) >= start - 2);
        // The Ok path records two pauses of 500 each, while the No path before it recorded none.
        QCOMPARE(m_dialogs.pauses, (QList<int>{500, 500}));
        QVERIFY(m_dialogs.texts("message").isEmpty());
        QVERIFY(w->TabSheet4->lines().isEmpty());

        // A file outside any store has no source.
        writeFile(spath("lose/x.txt.00001.bkz"), "");
        // A version file outside every store has no source path, so the command only shows "Kein
        // Backup-Pfad".
        selectStoreFile(*w, spath("lose/x.txt.00001.bkz"));
        w->TabSheet2->wiederherstellen2->trigger();
        QCOMPARE(m_dialogs.texts("message"), QStringList{"Kein Backup-Pfad. Bitte neu wählen!"});
    }

    void wiederherstellenAnAnderenOrt()
    {
        const std::string folder = writeSeries();
        auto w = window({writeSet(m_store)});
        selectStoreFile(*w, folder + "/a\xC2\xAF" "b.txt.00001.bkz");
        // The first answer cancels, the second names a file. The dialog starts in the decoded
        // source folder with "a b.txt" as the suggested name.
        m_dialogs.save = {QString(), qs(spath("Anderswo/kopie.txt"))};
        w->TabSheet2->wiederherstellenananderenOrt1->trigger();  // cancelled
        QCOMPARE(m_dialogs.calls.last().title, qs(m_src));
        QCOMPARE(m_dialogs.calls.last().extra, QString("a b.txt"));
        QVERIFY(!fs::exists(spath("Anderswo")));
        w->TabSheet2->wiederherstellenananderenOrt1->trigger();
        QCOMPARE(readFile(spath("Anderswo/kopie.txt")), std::string("Fassung 1"));

        // A wrong key: the message, and the file chosen keeps its bytes.
        typeKey(*w, "falsch");
        // With the wrong key the command shows its error, and the file already chosen keeps the
        // bytes of the earlier restore.
        m_dialogs.save = {qs(spath("Anderswo/kopie.txt"))};
        w->TabSheet2->wiederherstellenananderenOrt1->trigger();
        QCOMPARE(m_dialogs.texts("message"), QStringList{"Fehler beim Zurückladen der Datei"});
        QCOMPARE(readFile(spath("Anderswo/kopie.txt")), std::string("Fassung 1"));
    }

    void tempOeffnenOpensDecipheredCopiesAndRemovesThem()
    {
        const std::string folder = storeOf(m_src);
        writeVersion(folder + "/bericht.docx.00001.bkz", "Bericht 1", kMay1);
        writeVersion(folder + "/bericht.docx.00002.bkz", "Bericht 2", kMay3);
        writeVersion(folder + "/anderer.docx.00001.bkz", "Anderer", kMay3);
        writeFile(folder + "/plain.pdf", "%PDF");
        auto w = window({writeSet(m_store)});
        // TempPath lies below the TMPDIR that init set. The opened copy is named with a fixed part
        // and the source's extension, so every ".docx" gets the same name.
        const auto temp = TempPath();
        QVERIFY(temp);
        QVERIFY(temp->rfind(m_tmp->filePath("tmp").toStdString(), 0) == 0);
        const std::string opened = *temp + "\xC2\xA7tmp.docx";

        selectStoreFile(*w, folder + "/bericht.docx.00002.bkz");
        w->TabSheet2->tempffnen2->trigger();
        QCOMPARE(m_dialogs.opened, QStringList{qs(opened)});
        QCOMPARE(readFile(opened), std::string("Bericht 2"));
        struct stat st {};
        QCOMPARE(::stat(temp->c_str(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0700u);  // private folder

        // Another docx replaces it.
        selectStoreFile(*w, folder + "/anderer.docx.00001.bkz");
        // The second ".docx" uses the same name, so it replaces the first copy and the opener is
        // called a second time.
        w->TabSheet2->tempffnen2->trigger();
        QCOMPARE(m_dialogs.opened.size(), 2);
        QCOMPARE(readFile(opened), std::string("Anderer"));

        // A version that does not decompress opens nothing: not the
        // earlier file of the same name either.
        typeKey(*w, "falsch");
        // With the wrong key nothing is opened, and the copy of the same name from before keeps
        // the body "Anderer".
        selectStoreFile(*w, folder + "/bericht.docx.00001.bkz");
        w->TabSheet2->tempffnen2->trigger();
        QCOMPARE(m_dialogs.texts("message"), QStringList{"Fehler beim Zurückladen der Datei"});
        QCOMPARE(m_dialogs.opened.size(), 2);
        QCOMPARE(readFile(opened), std::string("Anderer"));

        // A plain store file opens where it lies.
        selectStoreFile(*w, folder + "/plain.pdf");
        // A store file that is not a version is opened in place, without a copy.
        w->TabSheet2->tempffnen2->trigger();
        QCOMPARE(m_dialogs.opened.last(), qs(folder + "/plain.pdf"));

        // At the program's end the deciphered copy goes.
        QVERIFY(tempOpenFiles().removeAll().empty());
        QVERIFY(!fs::exists(opened));
        QVERIFY(fs::exists(folder + "/plain.pdf"));
    }

    // A "*:" entry of the set keeps version bodies under plain names: the
    // file page opens and restores them expanded, and so does the folder
    // page.
    void compressedCopiesOfTheSetAreExpanded()
    {
        // StoreFolderFor without EncodeSpaces keeps the blank of "Beide Mal". The version is
        // written under the plain name notiz.txt, and the set's "*:" entry names this source.
        const std::string both = spath("Beide Mal");
        const std::string folder = StoreFolderFor(m_store, both);  // blanks kept
        writeVersion(folder + "/notiz.txt", "gepackt", kMay1);
        BackupSet s;
        s.edZiel1 = m_store;
        s.EdZiel2.clear();
        s.eschlussel = kKey;
        s.ZS = {"*:" + both};
        QVERIFY(Writeini(s, spath("beide.set")));
        auto w = window({qs(spath("beide.set"))});

        selectStoreFile(*w, folder + "/notiz.txt");
        w->TabSheet2->tempffnen2->trigger();
        QCOMPARE(m_dialogs.opened.size(), 1);
        QCOMPARE(readFile(m_dialogs.opened.last().toStdString()), std::string("gepackt"));

        // The file page restores the expanded body to the source and keeps the version's date of 1
        // May.
        m_dialogs.okNo = {true};
        w->TabSheet2->wiederherstellen2->trigger();
        QCOMPARE(readFile(both + "/notiz.txt"), std::string("gepackt"));
        QCOMPARE(dateOf(both + "/notiz.txt"), kMay1);

        // After the source folder is removed, the folder page restores the same plain-named file
        // again, expanded.
        fs::remove_all(both);
        chooseStoreFolder(*w, folder);
        w->TabSheet3->Button2->click();
        QCOMPARE(readFile(both + "/notiz.txt"), std::string("gepackt"));
        QVERIFY(tempOpenFiles().removeAll().empty());
    }

    void contextMenuSelectsTheFileUnderTheMouse()
    {
        const std::string folder = writeSeries();
        auto w = window({writeSet(m_store)});
        w->ftp->setCurrentIndex(Ttessaro::kFilePage);
        w->TabSheet2->goTo(qs(folder));
        auto* list = w->TabSheet2->qfile;
        QCOMPARE(list->fileNames().size(), 3);
        // The centre of the second row. menuForFileAt selects the file under the point before it
        // returns the menu, so the selection becomes version 00002.
        const QPoint second = list->visualItemRect(list->topLevelItem(1)).center();
        QMenu* menu = w->TabSheet2->menuForFileAt(second);
        QVERIFY(menu);
        QCOMPARE(list->selectedFile(), qs(folder + "/a\xC2\xAF" "b.txt.00002.bkz"));
        QStringList captions;
        for (QAction* a : menu->actions())
            captions << a->text();
        QCOMPARE(captions, (QStringList{"temp. öffnen", "wiederherstellen", "wiederherstellen an anderen Ort"}));
        // A point near the bottom of the list lies below its three rows and gives no menu.
        QVERIFY(!w->TabSheet2->menuForFileAt(QPoint(5, list->viewport()->height() - 2)));
    }

    void endOfSessionBeepsAndCloses()
    {
        auto w = window({writeSet(m_store)});
        // The end of the session beeps once and hides the window without a question.
        w->WMQueryEndSession();
        QCOMPARE(m_dialogs.beeps, 1);
        QVERIFY(!w->isVisible());
    }

    // ---- single-file window ----

    void singleFileWindowOpensAndRestores_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::newRow(".bkz") << ".bkz";
        QTest::newRow(".BKZ") << ".BKZ";
    }
    void singleFileWindowOpensAndRestores()
    {
        QFETCH(QString, extension);
        const std::string folder = storeOf(m_src);
        // The same version under ".bkz" and ".BKZ". The raw bytes are kept so that the ".BKZ" row
        // can check its copy byte for byte.
        const std::string file = folder + "/a\xC2\xAF" "b.docx.00001" + extension.toStdString();
        writeVersion(file, "Inhalt", kMay1);
        const std::string stored = readFile(file);
        const auto temp = TempPath();
        QVERIFY(temp);

        // "Datei Temp. Öffnen": deciphered and expanded, opened, the window
        // stays (closing it removes the copy).
        {
            TExplF w({qs(file)});
            w.show();
            // The status panel shows the version's date in local time, which the fixed TZ makes
            // 10:00.
            QVERIFY(w.sbPanel1->text().startsWith("Stand: 01.05.2024 10:00"));
            w.eschlussel->setText(qs(kKey));
            w.Button1->click();
            const std::string opened = *temp + "\xC2\xA7tmp.docx";
            QCOMPARE(m_dialogs.opened, QStringList{qs(opened)});
            QCOMPARE(readFile(opened), std::string("Inhalt"));
            QVERIFY(!w.ended());
            QVERIFY(w.Label2->isVisible());
            QVERIFY(w.isVisible());
            w.Button3->click();
            QVERIFY(w.ended());
        }

        // "Datei wiederherstellen nach ...": presets from the decoded source;
        // ".bkz" is expanded, ".BKZ" copied as it is; then the program ends.
        m_dialogs.reset();
        // A new window after reset, so only this part's dialog calls are counted.
        TExplF w({qs(file)});
        w.show();
        w.eschlussel->setText(qs(kKey));
        const std::string chosen = spath("Ziel/ergebnis");
        m_dialogs.save = {qs(chosen)};
        w.Button2->click();
        QCOMPARE(m_dialogs.calls.last().title, qs(m_src));
        // For ".bkz" the suggested name is the decoded source name; for ".BKZ" it is the whole
        // version file name, and the bytes are copied unchanged.
        QCOMPARE(m_dialogs.calls.last().extra,
                 extension == ".bkz" ? QString("a b.docx") : QString("a b.docx.00001.BKZ"));
        QCOMPARE(readFile(chosen), extension == ".bkz" ? std::string("Inhalt") : stored);
        QVERIFY(w.ended());
    }

    void singleFileWindowFailuresKeepTheWindow()
    {
        const std::string file = storeOf(m_src) + "/brief.txt.00001.bkz";
        writeVersion(file, "Inhalt", kMay1);
        const auto temp = TempPath();
        QVERIFY(temp);
        // A copy with the name that opening would produce; a failed decipher must leave its
        // content as it is.
        const std::string earlier = *temp + "\xC2\xA7tmp.txt";
        writeFile(earlier, "von vorher");

        TExplF w({qs(file)});
        w.show();
        w.eschlussel->setText("falsch");
        w.Button1->click();
        QCOMPARE(m_dialogs.texts("message"), QStringList{"Fehler beim Zurückladen der Datei"});
        QVERIFY(m_dialogs.opened.isEmpty());
        QCOMPARE(readFile(earlier), std::string("von vorher"));
        QVERIFY(!w.ended());

        m_dialogs.save = {qs(spath("Ziel/brief.txt"))};
        w.Button2->click();
        // The failed restore adds a second message and writes no file, and the window stays open.
        QCOMPARE(m_dialogs.texts("message").size(), 2);
        QVERIFY(!fs::exists(spath("Ziel/brief.txt")));
        QVERIFY(!w.ended());

        // The right key; a cancelled save dialog ends the program.
        w.eschlussel->setText(qs(kKey));
        // With the right key the copy of the same name is replaced. Button2 then meets the cancel
        // that the now empty save script gives, and the program ends.
        w.Button1->click();
        QCOMPARE(readFile(earlier), std::string("Inhalt"));
        w.Button2->click();
        QVERIFY(w.ended());
    }

    // ---- the real boxes ----

    void realBoxesOfferTheirButtons()
    {
        // The scripted dialogs are removed so the real boxes appear. They are put back before the
        // comparisons, because a failing QCOMPARE leaves the slot, and later tests would then meet
        // real boxes.
        tessarorest::setRestoreDialogs(nullptr);
        QWidget parent;
        parent.show();
        const auto answer = [](QMessageBox::StandardButtons expected, QMessageBox::StandardButton press,
                               QString* seen) {
            // singleShot(0) runs inside the modal box's own event loop. It records the title and
            // text, notes wrong buttons, and presses the given button so the call returns.
            QTimer::singleShot(0, [=] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (!box) {
                    *seen = "no box";
                    return;
                }
                *seen = box->windowTitle() + "|" + box->text();
                if (box->standardButtons() != expected)
                    *seen += "|wrong buttons";
                box->button(press)->click();
            });
        };
        QString seen1, seen2;
        answer(QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok, &seen1);
        const bool ok = tessarorest::restoreDialogs().askOkCancel(&parent, "Datei x ersetzen?", "Titel");
        answer(QMessageBox::Ok | QMessageBox::No, QMessageBox::No, &seen2);
        const bool no = tessarorest::restoreDialogs().confirmOkNo(&parent, "Datei y überschreiben?");
        tessarorest::setRestoreDialogs(&m_dialogs);
        QCOMPARE(seen1, QString("Titel|Datei x ersetzen?"));
        // confirmOkNo has no title argument; its box is titled "Bestätigen".
        QCOMPARE(seen2, QString("Bestätigen|Datei y überschreiben?"));
        QVERIFY(ok);
        QVERIFY(!no);
    }

    // ---- the program on the X server ----

    void programShowsTheWindowOfItsArgument()
    {
        // Only the run on the xcb platform has an X server whose windows xwininfo can list.
        if (QGuiApplication::platformName() != "xcb")
            QSKIP("needs the X server (the xcb run of this test)");
        const std::string file = storeOf(m_src) + "/a.txt.00001.bkz";
        writeVersion(file, "x", kMay1);
        const QString set = writeSet(m_store);
        // xwininfo with -root -tree lists every window on the X server with its name, so a shown
        // title can be found in the text.
        const auto windowNames = [] {
            QProcess p;
            p.start("xwininfo", {"-root", "-tree"});
            p.waitForFinished(5000);
            return QString::fromUtf8(p.readAllStandardOutput());
        };
        const struct {
            QString argument;
            QString shown;
            QString notShown;
        } cases[] = {
            {qs(file), "Tessaro DoubleKlick", "tessaro Wiederherstellen"},
            {set, "tessaro Wiederherstellen", "Tessaro DoubleKlick"},
        };
        for (const auto& c : cases) {
            QProcess program;
            // The built program gets the argument as a user would give it. Its window may take up
            // to 20 seconds to appear, and the other kind of window must be missing.
            program.start(TESSAROREST_PROGRAM, {c.argument});
            QVERIFY(program.waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(windowNames().contains(c.shown), 20000);
            QVERIFY(!windowNames().contains(c.notShown));
            // Ended from outside, it closes its window and ends normally.
            program.terminate();
            // terminate asks the program to end, and it must finish within 10 seconds with a
            // normal exit and code 0.
            QVERIFY(program.waitForFinished(10000));
            QCOMPARE(program.exitStatus(), QProcess::NormalExit);
            QCOMPARE(program.exitCode(), 0);
        }
    }
};

// QTEST_MAIN creates the QApplication, which the windows need, and runs every slot. The moc
// include is needed because the Q_OBJECT class is defined in this file.
QTEST_MAIN(RestoreWindowTest)
#include "restore_window_test.moc"
