// The real windows under the offscreen platform: start-up, a run from
// Button5 into Memo2, the questions, "Sicherung abbrechen", the action
// after the run, the dialogs, and the one-shot program without a display.
// Question ticks are shortened, the run's pause is recorded, and power
// actions go to the recording fake.

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <functional>

#include "backup_window/about_dialog.h"
#include "backup_window/log_page.h"
#include "backup_window/main_window.h"
#include "system/german_format.h"
#include "backup_window/options_page.h"
#include "backup_window/save_page.h"
#include "backup_window/password_dialog.h"
#include "backup_window/qt_radio_group.h"
#include "backup_window/question_dialog.h"
#include "sets/set_file.h"
#include "system/file_lock.h"
#include "system/power.h"
#include "tessaro_version.h"

namespace fs = std::filesystem;
using namespace tessaro;

namespace {

// The fixed time the window's clock reports in every test, and kStamp as the window is expected to
// print it (day.month.year hour:minute:second); Memo2 lines, EdZul and the "Last=" entry of the
// set file are compared against kStamp.
const LocalDateTime kNow{2019, 3, 5, 7, 30, 5};
const QString kStamp = "05.03.2019 07:30:05";

// Runs `action` on the next modal dialog of type D as soon as it is shown.
template <typename D>
void onNextModal(std::function<void(D*)> action)
{
    // The dialog's exec() blocks the test until it closes, so the action must run from a timer
    // inside that modal loop. The timer is parented to qApp so cleanup() can find and delete it if
    // no dialog of type D ever appears.
    auto* poll = new QTimer(qApp);
    poll->setObjectName("modalPoll");  // removed in cleanup() when unused
    poll->setInterval(2);
    QObject::connect(poll, &QTimer::timeout, [poll, action] {
        // qobject_cast yields null for any other modal widget, so polling goes on until a D is on
        // top. The timer is stopped and queued for deletion before the action runs, so the action
        // fires once even if it closes the dialog.
        if (auto* d = qobject_cast<D*>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            action(d);
        }
    });
    poll->start();
}

// Splits the log page's text at '\n', so whole runs can be compared line by line against an
// expected list.
QStringList memoLines(const Ttessaro& w)
{
    return w.TabSheet4->Memo2->toPlainText().split('\n');
}

}  // namespace

// Each test gets a fresh temporary folder from init() and loses it in cleanup(). Windows are built
// through window(), which puts in a fixed clock, a recorded pause, collected errors and a one-shot
// exit that does nothing.
class BackupWindowTest : public QObject {
    Q_OBJECT

private:
    // Owned by the fixture: created in init() and deleted in cleanup(), which also removes the
    // folder and every set, source and store file a test wrote into it.
    QTemporaryDir* m_tmp = nullptr;
    // Installed globally in initTestCase(), so shutdown and standby requests are recorded as text
    // in calls instead of being carried out. calls is emptied before each test.
    RecordingPowerControl m_power;
    FixedClock m_clock{kNow};
    QStringList m_errors;
    // Each millisecond value the window asks to pause for is appended here instead of sleeping, so
    // a run finishes without waiting.
    QList<int> m_pauses;

    QString path(const QString& rel) const { return m_tmp->filePath(rel); }
    std::string spath(const QString& rel) const { return path(rel).toStdString(); }
    // Creates the parent folders first, so nested paths such as "src/Ordner/a.txt" work in an
    // empty temp folder. The default body "Inhalt" is 6 bytes, so two default files make the "12
    // Bytes gelesen" in the run summary.
    QString write(const QString& rel, const std::string& body = "Inhalt") const
    {
        const std::string p = spath(rel);
        fs::create_directories(fs::path(p).parent_path());
        std::ofstream(p, std::ios::binary) << body;
        return path(rel);
    }
    // A set file backing up `entries` into <tmp>/store; returns its path.
    QString writeSet(const std::vector<std::string>& entries, const std::function<void(BackupSet&)>& adjust = {})
    {
        // The base set: first target <tmp>/store, no replacement target, versions kept by count
        // with "3", and the log never cleared. adjust may override any field before writing, and
        // every call writes the same job.set, replacing the previous one.
        BackupSet s;
        s.edZiel1 = spath("store");
        s.EdZiel2.clear();
        s.VOpt = kVOptByCount;
        s.EAnz = "3";
        s.LOpt = kLOptNeverClear;
        s.ZS = entries;
        if (adjust)
            adjust(s);
        const QString file = path("job.set");
        // A set that cannot be written makes every later step meaningless, so the whole test run
        // stops here.
        if (!Writeini(s, file.toStdString()))
            qFatal("set file not written");
        return file;
    }
    static std::string readFile(const QString& file)
    {
        // A missing file leaves the stream failed, so the iterator range is empty and the result
        // is an empty string.
        std::ifstream in(file.toStdString(), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    int storedFiles(const std::string& part) const
    {
        int n = 0;
        // recursive_directory_iterator throws on a missing folder, and tests in which nothing was
        // saved never create store, so that case returns 0 first. Matching is by substring of the
        // full path, e.g. "/gross/" counts every stored file of that source folder.
        if (!fs::exists(spath("store")))
            return 0;
        for (const auto& e : fs::recursive_directory_iterator(spath("store")))
            if (e.is_regular_file() && e.path().string().find(part) != std::string::npos)
                ++n;
        return n;
    }
    // A window on `args` with the test seams in place.
    std::unique_ptr<Ttessaro> window(const QStringList& args)
    {
        // A fixed clock makes every stamp equal kStamp. Pauses are recorded, errors are collected
        // in m_errors instead of being shown, and the one-shot exit does nothing. The window is
        // shown before it is returned, as a user would see it.
        auto w = std::make_unique<Ttessaro>(args);
        w->setClock(m_clock);
        w->setPauseFunction([this](int ms) { m_pauses.append(ms); });
        w->setErrorHandler([this](const QString& text) { m_errors.append(text); });
        w->setOneShotExit([](int) {});
        w->show();
        return w;
    }

private slots:
    void initTestCase()
    {
        // Question-dialog ticks of 5 ms let countdowns such as 10 or 31 ticks end within a
        // fraction of a second.
        TVinfo::setTickInterval(5);
        setPowerControl(&m_power);
    }
    void cleanupTestCase() { setPowerControl(nullptr); }
    void init()
    {
        m_tmp = new QTemporaryDir;
        QVERIFY(m_tmp->isValid());
        // The defaults file and HOME point into the temp folder, so nothing of the real user is
        // read or written; tessaro.ini exists only if a test writes it.
        qputenv("TESSARO_INI", path("tessaro.ini").toLocal8Bit());
        qputenv("HOME", m_tmp->path().toLocal8Bit());
        m_power.calls.clear();
        m_errors.clear();
        m_pauses.clear();
    }
    void cleanup()
    {
        // Removes poll timers whose dialog never appeared, so they cannot act on a dialog of a
        // later test. Only direct children of qApp are searched, as onNextModal creates them
        // there.
        for (QTimer* t : qApp->findChildren<QTimer*>("modalPoll", Qt::FindDirectChildrenOnly))
            delete t;
        delete m_tmp;
        m_tmp = nullptr;
    }

    // The window straight after start with an empty set. Only the log page is enabled, Label10
    // follows the current tab, and EdZul shows "-----" for a set that has never been run.
    void startState()
    {
        const QString set = writeSet({});
        auto w = window({set});
        QCOMPARE(w->windowTitle(), QString("tessaro"));
        QCOMPARE(w->Button5->text(), QString("Dateien jetzt sichern"));
        QCOMPARE(w->Button15->text(), QString("Sicherung abbrechen"));
        const QStringList captions = {"Sichern", "Log", "Einstellungen", "Autostart", "FTP-Ütra"};
        const QStringList names = {"TabSheet1", "TabSheet4", "TabSheet6", "TabSheet7", "TabSheet5"};
        const QStringList headings = {"Sicherungs-Einstellungen", "Log ansehen", "Einstellungen",
                                      "Autostart Einstellungen", "FTP-Übertragung"};
        QCOMPARE(w->ftp->count(), 5);
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(w->ftp->tabText(i), captions[i]);
            QCOMPARE(w->ftp->widget(i)->objectName(), names[i]);
            QCOMPARE(w->ftp->widget(i)->isEnabled(), i == 1);  // settings locked, log usable
        }
        QCOMPARE(w->ftp->currentIndex(), 0);
        QCOMPARE(w->Label10->text(), headings[0]);
        for (int i = 4; i >= 0; --i) {  // a locked page can still be viewed
            w->ftp->setCurrentIndex(i);
            QCOMPARE(w->Label10->text(), headings[i]);
        }
        for (const char* name : {"Label12", "Button5", "Button15", "Label10", "ftp", "Memo2", "pb", "sb", "Edit1",
                                 "EdZul", "edZiel", "ETim", "Timer1", "vtb"})
            QVERIFY2(w->findChild<QObject*>(name), name);
        // The short ETim interval and the scheduler's check interval on Timer1 are checked as
        // constructed.
        QCOMPARE(w->ETim->interval(), 300);
        QCOMPARE(w->Timer1->interval(), Scheduler::kCheckIntervalMs);
        QCOMPARE(w->TabSheet1->Edit1->text(), set);
        QCOMPARE(w->TabSheet1->EdZul->text(), QString("-----"));
        // The last notice came from reading the set.
        QCOMPARE(w->hintText(), "Tessaro\r\nDatensicherung  wartend...\r\n" + set);
    }

    void commandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("edit1");
        QTest::addColumn<bool>("oneShot");
        // The rows show that only a lowercase "-i" after a set turns on the one-shot start. "-i"
        // alone is taken as the set name, and with no arguments the name comes from SetName in the
        // defaults file.
        QTest::newRow("set") << QStringList{"SET"} << "SET" << false;
        QTest::newRow("set -i") << QStringList{"SET", "-i"} << "SET" << true;
        QTest::newRow("set -I") << QStringList{"SET", "-I"} << "SET" << false;
        QTest::newRow("-i alone") << QStringList{"-i"} << "-i" << false;
        QTest::newRow("no set: SetName") << QStringList{} << "/daten/aus/ini.set" << false;
    }
    void commandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, edit1);
        QFETCH(bool, oneShot);
        // Written before the window is built, so the row without arguments can pick up SetName;
        // the other rows show that a set on the command line wins over it.
        std::ofstream(spath("tessaro.ini")) << "[MF]\r\nSetName=/daten/aus/ini.set\r\n";
        const QString set = writeSet({});
        // "SET" in the data is a placeholder, replaced by the real set path once writeSet has
        // chosen it under the temp folder.
        args.replaceInStrings("SET", set);
        edit1.replace("SET", set);
        auto w = window(args);
        QCOMPARE(w->TabSheet1->Edit1->text(), edit1);
        QCOMPARE(w->Machsdirekt(), oneShot);
        // A one-shot start leaves Timer1 stopped, while a normal start keeps the scheduler check
        // running.
        QCOMPARE(w->Timer1->isActive(), !oneShot);
    }

    void runFromButton5WritesSaveAndPurgeIntoMemo2()
    {
        const QString a = write("src/Ordner/a.txt");
        const QString single = write("src/einzeln.txt");
        const QString set = writeSet({spath("src/Ordner"), "*" + single.toStdString()});
        auto w = window({set});

        // The checks that follow directly expect the whole run, save and purge, to have ended
        // within this click.
        QTest::mouseClick(w->Button5, Qt::LeftButton);

        QCOMPARE(w->ftp->currentIndex(), 1);
        QCOMPARE(w->Label10->text(), QString("Log ansehen"));
        // A SAVE block with start and end stamp, the masked key and each saved file. Then a PURGE
        // block with only its two stamps, as nothing is old enough to purge. Bytes written come
        // from the run's own outcome, and the duration is 0 s because the clock never moves.
        const QStringList expected = {
            "*******************SAVE***********************",
            kStamp,
            "verwendeter Schlüssel: **********",
            a,
            single,
            kStamp,
            "*******************SAVE***********************",
            "*******************PURGE***********************",
            kStamp,
            kStamp,
            "*******************PURGE***********************",
            "Zusammenfassung: 2 Dateien gesichert, 12 Bytes gelesen, "
                + QString::fromStdString(sizeText(w->run().outcome().bytesWritten))
                + " geschrieben, 0 Fehler, Dauer 0 s",
        };
        QCOMPARE(memoLines(*w), expected);
        // The run asked for exactly one pause, of the length shown; it was recorded, not slept.
        QCOMPARE(m_pauses, QList<int>{2999});
        QVERIFY(w->Button5->isEnabled());
        // After a run the button text differs from the "Dateien jetzt sichern" shown at start.
        QCOMPARE(w->Button5->text(), QString("Daten jetzt sichern"));
        QCOMPARE(w->sbPanel0->text(), QString("fertig"));
        QCOMPARE(w->pb->value(), 0);
        QCOMPARE(w->TabSheet1->edZiel->text(), path("store"));
        QCOMPARE(w->TabSheet1->EdZul->text(), kStamp);
        QVERIFY(!w->trayAnimated());
        QCOMPARE(w->hintText(), "Tessaro\r\nwartend....\r\n" + path("store"));
        QVERIFY(w->fields().HabGesichert);

        // The run stores its stamp as "Last=" with a CRLF ending in the set file, and each source
        // file gets a first version with the ".00001.bkz" suffix.
        std::ifstream in(spath("job.set"), std::ios::binary);
        const std::string file((std::istreambuf_iterator<char>(in)), {});
        QVERIFY(file.find("Last=" + kStamp.toStdString() + "\r\n") != std::string::npos);
        QCOMPARE(storedFiles(".00001.bkz"), 2);
    }

    void missingTargetLinesInMemo2_data()
    {
        QTest::addColumn<bool>("withReplacement");
        QTest::newRow("replacement") << true;
        QTest::newRow("no replacement") << false;
    }
    void missingTargetLinesInMemo2()
    {
        QFETCH(bool, withReplacement);
        // blocker is a regular file, so "<blocker>/store" has a parent that is no folder; the
        // window must report that and not create it.
        const QString blocker = write("blocker");
        const QString bad = blocker + "/store";
        const QString single = write("src/einzeln.txt");
        const QString set = writeSet({single.toStdString()}, [&](BackupSet& s) {
            s.edZiel1 = bad.toStdString();
            s.EdZiel2 = withReplacement ? spath("ersatz") : "";
        });
        auto w = window({set});
        QTest::mouseClick(w->Button5, Qt::LeftButton);

        const QString noParent =
            QString::fromUtf8("Grund: der übergeordnete Ordner fehlt (Laufwerk nicht angeschlossen?), "
                              "es wird kein Ordner angelegt");
        QStringList body = {"F E H L E R bei  Ziellaufwerk", "Ziellaufwerk nicht vorhanden" + bad, noParent};
        if (withReplacement)
            body << "Sicherung erfolgt auf Ersatzziellaufwerk. " + path("ersatz") << single;
        else
            body << "Ziellaufwerk nicht vorhanden und kein Ersatzziellaufwerk angegeben"
                 << "Nichts gesichert: kein benutzbares Ziellaufwerk" << kStamp
                 << "*******************SAVE***********************"
                 << "FEHLER bei: " + single << "Grund: kein benutzbares Ziellaufwerk";
        const QStringList lines = memoLines(*w);
        // The first three log lines (SAVE header, stamp, key line) are skipped. With a replacement
        // target the file is saved there and edZiel shows it; without one, each entry is listed as
        // an error and edZiel keeps the bad path.
        QCOMPARE(lines.mid(3, body.size()), body);
        QCOMPARE(w->TabSheet1->edZiel->text(), withReplacement ? path("ersatz") : bad);
    }

    void sameDayQuestion_data()
    {
        QTest::addColumn<bool>("clickNein");
        QTest::newRow("NEIN") << true;
        QTest::newRow("left to time out") << false;
    }
    void sameDayQuestion()
    {
        QFETCH(bool, clickNein);
        write("src/a.txt");
        // The last run at 06:10 on the same day as kNow makes Button5 ask before saving again.
        const QString set = writeSet({spath("src")}, [](BackupSet& s) { s.EdZul = "05.03.2019 06:10:00"; });
        auto w = window({set});
        QString caption, yes, no, label;
        int waittime = 0;
        bool answered = false;
        onNextModal<TVinfo>([&](TVinfo* d) {
            caption = d->windowTitle();
            yes = d->Button1->text();
            no = d->Button2->text();
            waittime = d->waittime;
            answered = true;
            if (clickNein)
                QTest::mouseClick(d->Button2, Qt::LeftButton);
            else
                QObject::connect(d, &QDialog::finished, [&label, d] { label = d->Label1->text(); });
        });

        QTest::mouseClick(w->Button5, Qt::LeftButton);

        QVERIFY(answered);
        QCOMPARE(caption, QString("Daten sichern"));
        QCOMPARE(yes, QString("-> JA, nochmal sichern"));
        QCOMPARE(no, QString("NEIN"));
        QCOMPARE(waittime, 10);
        // "NEIN" cancels the run: empty log and the old EdZul. Letting the 10 ticks run out
        // answers yes, so the run goes ahead and EdZul gets kStamp.
        if (clickNein) {
            QCOMPARE(w->TabSheet4->Memo2->toPlainText(), QString());
            QCOMPARE(w->TabSheet1->EdZul->text(), QString("05.03.2019 06:10:00"));
        } else {
            QCOMPARE(label, QString("0"));
            QCOMPARE(memoLines(*w).first(), QString("*******************SAVE***********************"));
            QCOMPARE(w->TabSheet1->EdZul->text(), kStamp);
        }
    }

    void abortFromButton15DuringARun()
    {
        // 60 files in the first folder keep the run busy long enough for the pump hook to click
        // Button15 part-way through it.
        for (int i = 0; i < 60; ++i)
            write(QString("src/gross/f%1.txt").arg(i));
        for (int i = 0; i < 5; ++i)
            write(QString("src/spaeter/g%1.txt").arg(i));
        const QString single = write("src/einzeln.txt");
        const QString set =
            writeSet({spath("src/gross"), spath("src/spaeter"), single.toStdString()});
        auto w = window({set});
        int pumps = 0;
        bool enabledDuringRun = true;
        // The hook is called while the run pumps events. On the fifth call it records whether
        // Button5 is locked and then clicks "Sicherung abbrechen".
        w->setPumpHook([&] {
            if (++pumps == 5) {
                enabledDuringRun = w->Button5->isEnabled();
                QTest::mouseClick(w->Button15, Qt::LeftButton);
            }
        });

        QTest::mouseClick(w->Button5, Qt::LeftButton);

        QVERIFY(!enabledDuringRun);
        // Some but not all files of "gross" are stored, nothing of the two later entries, and the
        // message counts those 2 entries. The purge still runs and the window leaves the running
        // state.
        QVERIFY(storedFiles("/gross/") >= 1);
        QVERIFY(storedFiles("/gross/") < 60);
        QCOMPARE(storedFiles("/spaeter/"), 0);
        // The entries after the click are not walked; one line says so.
        QCOMPARE(storedFiles("einzeln.txt"), 0);
        QVERIFY(memoLines(*w).contains(QString::fromUtf8("Sicherung abgebrochen, nicht bearbeitete Einträge: 2")));
        QVERIFY(memoLines(*w).contains("*******************PURGE***********************"));
        QVERIFY(!w->fields().runInProgress);
    }

    void actionAfterTheRun_data()
    {
        QTest::addColumn<int>("cbAus");
        QTest::addColumn<QString>("answer");  // button to click, "" to let it time out
        QTest::addColumn<bool>("abortLate");
        QTest::addColumn<QStringList>("calls");
        // Row names tell the case. An empty answer lets the dialog time out, which for shutdown
        // still switches the PC off. The aborted row clicks Button15 during the run's last pause,
        // after which no question is asked and no power action is recorded.
        QTest::newRow("shutdown by timeout") << int(kAusShutdown) << "" << false << QStringList{"ShutdownPC 5"};
        QTest::newRow("shutdown confirmed") << int(kAusShutdown) << "-> PC ausschalten" << false
                                            << QStringList{"ShutdownPC 5"};
        QTest::newRow("shutdown declined") << int(kAusShutdown) << "PC nicht herunterfahren" << false
                                           << QStringList{};
        QTest::newRow("shutdown, aborted") << int(kAusShutdown) << "" << true << QStringList{};
        QTest::newRow("standby confirmed") << int(kAusStandby) << "-> PC schlafen schicken" << false
                                           << QStringList{"SuspendPC"};
        QTest::newRow("standby declined") << int(kAusStandby) << "PC nicht schlafen schicken" << false
                                          << QStringList{};
    }
    void actionAfterTheRun()
    {
        QFETCH(int, cbAus);
        QFETCH(QString, answer);
        QFETCH(bool, abortLate);
        QFETCH(QStringList, calls);
        const QString set = writeSet({}, [&](BackupSet& s) { s.cbAus = cbAus; });
        auto w = window({set});
        if (abortLate)  // "Sicherung abbrechen" during the pause after the FTP step
            w->setPauseFunction([&w](int) { QTest::mouseClick(w->Button15, Qt::LeftButton); });
        int waittime = 0;
        onNextModal<TVinfo>([&](TVinfo* d) {
            waittime = d->waittime;
            // An empty answer matches neither button, so nothing is clicked and the dialog counts
            // down by itself.
            if (d->Button1->text() == answer)
                QTest::mouseClick(d->Button1, Qt::LeftButton);
            else if (d->Button2->text() == answer)
                QTest::mouseClick(d->Button2, Qt::LeftButton);
        });

        QTest::mouseClick(w->Button5, Qt::LeftButton);

        QStringList recorded;
        for (const std::string& c : m_power.calls)
            recorded << QString::fromStdString(c);
        QCOMPARE(recorded, calls);
        // 31 ticks for the question after a finished run; 0 means the dialog never appeared.
        QCOMPARE(waittime, abortLate ? 0 : 31);
    }

    void unwritableSetFileIsShown()
    {
        // A folder where the set file should be: it cannot be replaced.
        fs::create_directories(spath("job.set"));
        // A folder at the set's path reads as no usable file, and the run's attempt to save
        // "Last=" into it fails.
        auto w = window({path("job.set")});
        QTest::mouseClick(w->Button5, Qt::LeftButton);
        QCOMPARE(m_errors.size(), 1);
        QVERIFY(m_errors[0].contains("Sicherungsset"));
        const QStringList lines = memoLines(*w);
        // The save error is the next-to-last log line and the summary still follows as the last
        // line; the run ends normally and the hint shows the target.
        QVERIFY(lines.at(lines.size() - 2).startsWith("FEHLER beim Speichern des Sicherungssets: "));
        QVERIFY2(lines.last().startsWith("Zusammenfassung: "), qPrintable(lines.last()));
        QVERIFY(!w->fields().runInProgress);
        QCOMPARE(w->hintText(), "Tessaro\r\nwartend....\r\n" + w->TabSheet1->edZiel->text());
    }

    // A file that is no set, named by mistake: refused with a clear error,
    // not taken as the set, and never written, also by a run or a one-shot
    // start.
    void fileThatIsNoSetIsRefusedUntouched()
    {
        const std::string readme = "# Notizen\n\nKeine Einstellungen hier.\n";
        const QString file = write("README.md", readme);
        auto w = window({file});
        // QTRY waits, so the error may be reported after the constructor through the event loop.
        // Edit1 stays empty, and the Button5 click must leave the file byte for byte unchanged.
        QTRY_COMPARE(m_errors.size(), 1);
        QVERIFY(m_errors[0].contains("kein Sicherungsset"));
        QVERIFY(m_errors[0].contains(file));
        QCOMPARE(w->TabSheet1->Edit1->text(), QString());
        QTest::mouseClick(w->Button5, Qt::LeftButton);
        std::ifstream in(spath("README.md"), std::ios::binary);
        QCOMPARE(std::string((std::istreambuf_iterator<char>(in)), {}), readme);

        // This window is never shown. It must end through the one-shot exit with code 1, add a
        // second error, and write neither a SAVE block nor the file.
        auto once = std::make_unique<Ttessaro>(QStringList{file, "-i"});
        once->setErrorHandler([this](const QString& text) { m_errors.append(text); });
        int exitCode = -1;
        once->setOneShotExit([&](int code) { exitCode = code; });
        QTRY_VERIFY_WITH_TIMEOUT(exitCode != -1, 5000);
        QCOMPARE(exitCode, 1);
        QCOMPARE(m_errors.size(), 2);
        QVERIFY(!once->TabSheet4->Memo2->toPlainText().contains("SAVE"));
        std::ifstream again(spath("README.md"), std::ios::binary);
        QCOMPARE(std::string((std::istreambuf_iterator<char>(again)), {}), readme);
    }

    void oneShotInProcess()
    {
        write("src/a.txt");
        const QString set = writeSet({spath("src")});
        // Built without window(), never shown, and with a one-shot argument. The run starts by
        // itself, and the test waits for the exit callback with a 5 s bound.
        auto w = std::make_unique<Ttessaro>(QStringList{set, "-i"});
        w->setClock(m_clock);
        w->setPauseFunction([](int) {});
        bool exited = false;
        w->setOneShotExit([&](int) { exited = true; });
        QTRY_VERIFY_WITH_TIMEOUT(exited, 5000);
        // After the one-shot run ETim is stopped, the log page is current, and the source file is
        // stored as its first version.
        QVERIFY(!w->ETim->isActive());
        QCOMPARE(w->ftp->currentIndex(), 1);
        QCOMPARE(memoLines(*w).first(), QString("*******************SAVE***********************"));
        QCOMPARE(storedFiles("a.txt.00001.bkz"), 1);
    }

    // The built program, with no display at all, as cron or a systemd timer
    // would start it: one run, and an exit code that tells whether the set
    // was saved, not made or saved with errors.
    void oneShotProgramWithoutDisplay_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("saved") << "saved" << 0;
        // "Daten" is a relative entry, not a path of this host. The run still happens and saves
        // "Last=", but ends with code 3; every refused start ends with 1.
        QTest::newRow("entry that is no path of this host") << "errors" << 3;
        QTest::newRow("another run holds the set") << "locked" << 1;
        QTest::newRow("file that is no set") << "noset" << 1;
        QTest::newRow("missing set file") << "missing" << 1;
    }
    void oneShotProgramWithoutDisplay()
    {
        QFETCH(QString, kind);
        QFETCH(int, exitCode);
        write("src/a.txt");
        QString set = writeSet({kind == "errors" ? "Daten" : spath("src/a.txt")});
        if (kind == "noset")
            set = write("notes.txt", "# Notizen\n");
        if (kind == "missing")
            set = path("elsewhere.set");
        const std::string before = fs::exists(set.toStdString()) ? readFile(set) : std::string();
        // The test process holds the set's lock file, so the child must see another run in
        // progress and refuse.
        FileLock held;
        if (kind == "locked") {
            held = FileLock::tryLock(set.toStdString() + std::string(kLockFileSuffix));
            QVERIFY(held.held());
        }

        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Without these variables the child cannot open any display, so the one-shot run must get
        // by without a window.
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        env.insert("TESSARO_INI", path("tessaro.ini"));
        env.insert("HOME", m_tmp->path());
        p.setProcessEnvironment(env);
        p.start(TESSARO_PROGRAM, {set, "-i"});
        QVERIFY(p.waitForFinished(60000));
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), exitCode);

        // Only the successful row stores the file. Runs that happened replace "-----" in "Last=";
        // refused starts leave the set untouched, or, when missing, still absent.
        QCOMPARE(storedFiles("a.txt.00001.bkz"), kind == "saved" ? 1 : 0);
        if (kind == "saved" || kind == "errors") {
            const std::string after = readFile(set);
            QVERIFY(after.find("Last=-----") == std::string::npos);
            QVERIFY(after.find("Last=") != std::string::npos);
        } else if (kind == "missing") {
            QVERIFY(!fs::exists(set.toStdString()));  // no new set in its place
            QVERIFY2(err.contains("Sicherungsset nicht gefunden: " + set), qPrintable(err));
        } else {
            QCOMPARE(readFile(set), before);  // not written, not even "Last="
            QVERIFY2(err.contains(kind == "locked" ? "läuft bereits" : "kein Sicherungsset"), qPrintable(err));
        }
    }

    // Byte progress of a transfer as the run's host reports it: pb, pro and
    // total, also before the total is known and beyond the range of int.
    void transferProgressInTheBottomPanel()
    {
        auto w = window({writeSet({})});
        // 512 kB of 2048 kB gives 25,00 % with German decimal commas, and the total text shows
        // both sizes in kB.
        w->showTransferProgress(512 * 1024, 2048 * 1024);
        QCOMPARE(w->pb->maximum(), 2048 * 1024);
        QCOMPARE(w->pb->value(), 512 * 1024);
        QCOMPARE(w->pro->text(), QString("25,00 %"));
        QCOMPARE(w->total->text(), QString("512,000kB von 2048,000"));

        w->showTransferProgress(0, 0);  // total not known yet
        // A total of 0 gives a bar maximum of 1, not 0, and 0,00 %.
        QCOMPARE(w->pb->maximum(), 1);
        QCOMPARE(w->pro->text(), QString("0,00 %"));

        // 6 << 30 = 6442450944 bytes, more than an int holds, so the bar must be scaled; half the
        // bytes must still give half the maximum and 50,00 %.
        const std::uint64_t big = 6ull << 30;
        w->showTransferProgress(big / 2, big);
        QVERIFY(w->pb->maximum() > 0);
        QCOMPARE(w->pb->value(), w->pb->maximum() / 2);
        QCOMPARE(w->pro->text(), QString("50,00 %"));

        w->clearTransferProgress();
        QCOMPARE(w->pb->value(), 0);
        QVERIFY(w->pro->text().isEmpty());
        QVERIFY(w->total->text().isEmpty());
    }

    // The fault: with "MInternet" off in the defaults file the window never
    // unchecked mail and FTP, so "mail=-1"/"ftp=-1" were written back and
    // the run would mail and upload. Off: unchecked each time the window is
    // shown (and in the one-shot start); on: left as the set has them.
    void internetSwitchUnchecksMailAndFtp_data()
    {
        QTest::addColumn<QString>("ini");
        QTest::addColumn<bool>("on");
        QTest::newRow("no defaults file") << "" << false;
        QTest::newRow("MInternet=0") << "[PROG]\r\nMInternet=0\r\n" << false;
        QTest::newRow("MInternet=-1") << "[PROG]\r\nMInternet=-1\r\n" << true;
    }
    void internetSwitchUnchecksMailAndFtp()
    {
        QFETCH(QString, ini);
        QFETCH(bool, on);
        // Only non-empty rows write a defaults file; with none the switch counts as off.
        if (!ini.isEmpty())
            std::ofstream(spath("tessaro.ini"), std::ios::binary) << ini.toStdString();
        const QString set = writeSet({}, [](BackupSet& s) {
            s.cbmail = true;
            s.cbFTP = true;
        });
        auto w = window({set});
        QCOMPARE(w->set().cbmail, on);
        QCOMPARE(w->set().cbFTP, on);
        // The EZOpt and uz controls on the settings page are visible only when the switch is on.
        QCOMPARE(!w->TabSheet6->EZOpt->isHidden(), on);
        QCOMPARE(!w->TabSheet6->uz->isHidden(), on);

        // Checked again (as opening a set would) and shown again.
        w->set().cbmail = w->set().cbFTP = true;
        // hide() and show() repeat the step that applies the switch, after mail and FTP were
        // checked again in memory.
        w->hide();
        w->show();
        QCOMPARE(w->set().cbmail, on);
        QCOMPARE(w->set().cbFTP, on);
        if (on)
            return;  // a run would mail and upload for real

        // The run neither mails nor uploads; the set file keeps the user's
        // switches (a run changes only "Last=" in it).
        QTest::mouseClick(w->Button5, Qt::LeftButton);
        QVERIFY(!memoLines(*w).join("\n").contains("MAIL*****"));
        QVERIFY(!memoLines(*w).join("\n").contains("FTP*****"));
        std::ifstream in(spath("job.set"), std::ios::binary);
        const std::string file((std::istreambuf_iterator<char>(in)), {});
        QVERIFY(file.find("mail=-1\r\n") != std::string::npos);
        QVERIFY(file.find("ftp=-1\r\n") != std::string::npos);
    }

    // The one-shot start applies the switch before its run, even when the
    // window is never shown.
    void internetSwitchInTheOneShotStart()
    {
        const QString set = writeSet({}, [](BackupSet& s) {
            s.cbmail = true;
            s.cbFTP = true;
        });
        // Never shown, so the switch must be applied by the one-shot start itself before its run
        // writes the log.
        auto w = std::make_unique<Ttessaro>(QStringList{set, "-i"});
        w->setClock(m_clock);
        w->setPauseFunction([](int) {});
        bool exited = false;
        w->setOneShotExit([&](int) { exited = true; });
        QTRY_VERIFY_WITH_TIMEOUT(exited, 5000);
        QVERIFY(!memoLines(*w).join("\n").contains("MAIL*****"));
        QVERIFY(!memoLines(*w).join("\n").contains("FTP*****"));
    }

    void questionDialogCountsDown()
    {
        TVinfo d;
        d.gl_Ret = true;
        // With the 5 ms ticks from initTestCase, 4 ticks end quickly. Label1 counts 3, 2, 1, 0,
        // and a timeout keeps the preset gl_Ret.
        d.waittime = 4;
        QStringList shown;
        QObject::connect(d.Timer1, &QTimer::timeout, [&] { shown << d.Label1->text(); });
        d.exec();
        QVERIFY(d.gl_Ret);
        QCOMPARE(d.ticker(), 4);
        QCOMPARE(shown, (QStringList{"3", "2", "1", "0"}));
        QCOMPARE(d.Button1->text(), QString("Ja"));
        QCOMPARE(d.Button2->text(), QString("Nein"));
        QCOMPARE(d.size(), QSize(523, 232));
    }

    void questionDialogButtons()
    {
        for (bool yes : {true, false}) {
            TVinfo d;
            // gl_Ret starts at the opposite answer, so only the click can set it. 1000 ticks leave
            // the countdown no chance to end first.
            d.gl_Ret = !yes;
            d.waittime = 1000;
            onNextModal<TVinfo>([yes](TVinfo* dlg) {
                QTest::mouseClick(yes ? dlg->Button1 : dlg->Button2, Qt::LeftButton);
            });
            d.exec();
            QCOMPARE(d.gl_Ret, yes);
            QVERIFY(!d.Timer1->isActive());
        }
    }

    void passwordInputBox()
    {
        struct Case {
            const char* typed;  // nullptr: cancel
            const char* result;
        };
        // The poll is set before the call because PasswordInputBox blocks. An empty typed text
        // presses OK on the masked default "***", nullptr presses Cancel, and both return "***";
        // typed text replaces it.
        for (const Case c : {Case{"", "***"}, Case{"geheim", "geheim"}, Case{nullptr, "***"}}) {
            onNextModal<QDialog>([c](QDialog* d) {
                auto* edit = d->findChild<QLineEdit*>("Edit");
                QCOMPARE(edit->echoMode(), QLineEdit::Password);
                QCOMPARE(edit->text(), QString("***"));
                if (!c.typed) {
                    QTest::mouseClick(d->findChild<QPushButton*>("Cancel"), Qt::LeftButton);
                    return;
                }
                if (*c.typed) {
                    edit->clear();
                    QTest::keyClicks(edit, c.typed);
                }
                QTest::mouseClick(d->findChild<QPushButton*>("OK"), Qt::LeftButton);
            });
            QCOMPARE(PasswordInputBox("Passwort", "Bitte Passwort eingeben", "***"), QString(c.result));
        }
    }

    void aboutBox()
    {
        TInfovelor about;
        QCOMPARE(about.windowTitle(), QString("Infovelor"));
        // The version label shows TESSARO_VERSION exactly.
        QCOMPARE(about.LblDateiVersion->text(), QString(TESSARO_VERSION));
        QCOMPARE(about.LblBeschreibung->text(), QString("Tool zur Datensicherung"));
        QCOMPARE(about.BitBtn1->text(), QString("&Schließen"));
        QCOMPARE(about.Button2->text(), QString("Datenschutz / Lizenz"));
    }
};

// QTEST_MAIN creates the QApplication that qApp, the offscreen windows and the poll timers all
// rely on.
QTEST_MAIN(BackupWindowTest)
#include "backup_window_test.moc"
