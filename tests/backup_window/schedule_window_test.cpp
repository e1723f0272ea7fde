// The scheduler in the real window under the offscreen platform: Timer1Timer
// with the countdown TCDC (shown only while the window is shown), the
// schedule dialog TFZeitplan behind Button10 with the mail time that follows
// it, and a set left running in the tray that backs up by itself. Ticks are
// driven through an injected clock; the countdown's tick is shortened.

#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QStringListModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <functional>

#include "backup_window/countdown_dialog.h"
#include "backup_window/main_window.h"
#include "backup_window/options_page.h"
#include "backup_window/save_page.h"
#include "backup_window/log_page.h"
#include "backup_window/qt_radio_group.h"
#include "backup_window/schedule_dialog.h"
#include "backup_window/tray_icon.h"
#include "run/overdue_warning.h"
#include "sets/set_file.h"
#include "system/power.h"

namespace fs = std::filesystem;
using namespace tessaro;

namespace {

const char* const kSaveBanner = "*******************SAVE***********************";

LocalDateTime at(int hour, int minute, int second = 0, int day = 5)
{
    return {2019, 3, day, hour, minute, second};
}

// Runs `action` on the next modal dialog of type D as soon as it is shown.
template <typename D> void onNextModal(std::function<void(D*)> action)
{
    auto* poll = new QTimer(qApp);
    poll->setObjectName("modalPoll");  // removed in cleanup() when unused
    poll->setInterval(2);
    QObject::connect(poll, &QTimer::timeout, [poll, action] {
        if (auto* d = qobject_cast<D*>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            action(d);
        }
    });
    poll->start();
}

// Counts how often a widget is shown.
class ShowCounter : public QObject {
public:
    explicit ShowCounter(QWidget* w) : QObject(w) { w->installEventFilter(this); }
    int shown = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Show)
            ++shown;
        return false;
    }
};

}  // namespace

class ScheduleWindowTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir* m_tmp = nullptr;
    RecordingPowerControl m_power;
    FixedClock m_clock{at(7, 30, 5)};
    QStringList m_errors;

    QString path(const QString& rel) const { return m_tmp->filePath(rel); }
    std::string spath(const QString& rel) const { return path(rel).toStdString(); }
    void write(const QString& rel) const
    {
        fs::create_directories(fs::path(spath(rel)).parent_path());
        std::ofstream(spath(rel), std::ios::binary) << "Inhalt";
    }
    // A set backing up <tmp>/src into <tmp>/store on the given schedule.
    QString writeSet(const std::string& schedule, const std::string& offset,
                     const std::function<void(BackupSet&)>& adjust = {})
    {
        write("src/a.txt");
        BackupSet s;
        s.edIntervall = schedule;
        s.mi = offset;
        s.edZiel1 = spath("store");
        s.EdZiel2.clear();
        s.LOpt = kLOptNeverClear;
        s.ZS = {spath("src")};
        if (adjust)
            adjust(s);
        const QString file = path("job.set");
        if (!Writeini(s, file.toStdString()))
            qFatal("set file not written");
        return file;
    }
    int saveSections(const Ttessaro& w) const
    {
        // Each SAVE section opens and closes with the banner.
        return static_cast<int>(w.TabSheet4->Memo2->toPlainText().split('\n').count(kSaveBanner)) / 2;
    }
    // Opens the settings pages, as "bearbeiten" with the password does.
    static void unlock(Ttessaro& w)
    {
        w.TabSheet1->setEnabled(true);
        w.TabSheet6->setEnabled(true);
    }
    // The window as the program entry makes it: main window, then the
    // schedule dialog and the countdown dialog, handed to the window.
    std::unique_ptr<Ttessaro> window(const QString& set, bool show = true)
    {
        auto w = std::make_unique<Ttessaro>(QStringList{set});
        w->setClock(m_clock);
        w->setPauseFunction([](int) {});
        w->setErrorHandler([this](const QString& text) { m_errors.append(text); });
        w->useDialogs(nullptr, new TFZeitplan(*w), new TCDC(w.get()));
        if (show)
            w->show();
        return w;
    }

private slots:
    void initTestCase()
    {
        TCDC::setTickInterval(10);
        setPowerControl(&m_power);
    }
    void cleanupTestCase() { setPowerControl(nullptr); }
    void init()
    {
        m_tmp = new QTemporaryDir;
        QVERIFY(m_tmp->isValid());
        qputenv("TESSARO_INI", path("tessaro.ini").toLocal8Bit());
        qputenv("HOME", m_tmp->path().toLocal8Bit());
        m_clock.set(at(7, 30, 5));
        m_errors.clear();
    }
    void cleanup()
    {
        for (QTimer* t : qApp->findChildren<QTimer*>("modalPoll", Qt::FindDirectChildrenOnly))
            delete t;
        // Never switched off or sent to standby (the lock of a due daily
        // backup may come and go).
        for (const std::string& call : m_power.calls)
            QVERIFY2(call.rfind("ShutdownPC", 0) != 0 && call.rfind("SuspendPC", 0) != 0, call.c_str());
        m_power.calls.clear();
        delete m_tmp;
        m_tmp = nullptr;
    }

    void controlsAndDialogs()
    {
        auto w = window(writeSet("täglich um 7:00", "30"));
        QCOMPARE(w->TabSheet1->edIntervall->text(), QString("täglich um 7:00"));
        QCOMPARE(w->TabSheet1->mi->text(), QString("30"));
        QCOMPARE(w->TabSheet1->Button10->text(), QString("Zeitplan"));
        QVERIFY(w->TabSheet1->isAncestorOf(w->TabSheet1->Button10));
        QCOMPARE(w->TabSheet6->EZOpt->title(), QString("Zeitpunkt für eMail"));
        QCOMPARE(w->TabSheet6->EZOpt->button(0)->text(), QString("mit jeder Sicherung"));
        QCOMPARE(w->TabSheet6->EZOpt->button(1)->text(), QString("ein mal am Tag um:"));
        QCOMPARE(w->TabSheet6->uz->count(), 24);
        QCOMPARE(w->TabSheet6->uz->itemText(23), QString("23"));
        QCOMPARE(w->Timer1->interval(), Scheduler::kCheckIntervalMs);
        for (const char* name : {"edIntervall", "mi", "Button10", "EZOpt", "uz"})
            QVERIFY2(w->TabSheet1->findChild<QObject*>(name) || w->TabSheet6->findChild<QObject*>(name), name);

        TFZeitplan* z = w->FZeitplan();
        QCOMPARE(z->windowTitle(), QString("Zeitplan"));
        QCOMPARE(z->zp->objectName(), QString("zp"));
        QCOMPARE(z->zp->title(), QString("Zeitplan"));
        QCOMPARE(z->zp->button(0)->text(), QString("täglich"));
        QCOMPARE(z->zp->button(1)->text(), QString("stündlich"));
        QCOMPARE(z->zp->itemIndex(), TFZeitplan::kDaily);
        QCOMPARE(z->uz->count(), 24);
        QCOMPARE(z->uz->itemText(0), QString("00"));
        QStringList minutes;
        for (int i = 0; i < z->mi->count(); ++i)
            minutes << z->mi->itemText(i);
        QCOMPARE(minutes, (QStringList{"00", "05", "10", "15", "20", "25", "30", "35", "40", "45", "50", "55"}));
        QCOMPARE(z->Button1->text(), QString("OK"));

        TCDC* c = w->CDC();
        QCOMPARE(c->windowTitle(), QString("Datensicherungszeitpunkt erreicht:"));
        QCOMPARE(c->Label1->text(), QString("Datensicherung beginnt in:"));
        QCOMPARE(c->countdwon->objectName(), QString("countdwon"));
        QCOMPARE(c->countdwon->maximum(), 30);
        QCOMPARE(c->countdwon->value(), 30);
        QCOMPARE(c->secs->objectName(), QString("secs"));
        QCOMPARE(c->secs->text(), QString("Sek."));
        QCOMPARE(c->btnOK->text(), QString("sofort beginnen"));
        QCOMPARE(c->btnCanc->text(), QString("nein, jetzt nicht beginnen"));
        QVERIFY(c->Timer1->isActive());
    }

    void countdownRunsOutThenTheRunStarts()
    {
        auto w = window(writeSet("täglich um 7:00", "30"));
        TCDC* c = w->CDC();
        QStringList steps;
        int lastCount = 0;
        QObject::connect(c->Timer1, &QTimer::timeout, c, [&] {
            if (c->cdc != lastCount) {
                lastCount = c->cdc;
                steps << QString("%1 %2").arg(c->countdwon->value()).arg(c->secs->text());
            }
        });
        bool runBeforeCountdownEnded = true;
        onNextModal<TCDC>([&](TCDC*) { runBeforeCountdownEnded = saveSections(*w) > 0; });

        w->Timer1Timer();

        QVERIFY(!runBeforeCountdownEnded);
        QCOMPARE(steps.size(), 30);
        QCOMPARE(steps.first(), QString("29 29 Sek."));
        QCOMPARE(steps.last(), QString("0 0 Sek."));
        QVERIFY(c->cdOK);
        QCOMPARE(saveSections(*w), 1);
        QCOMPARE(w->TabSheet1->EdZul->text(), QString("05.03.2019 07:30:05"));

        // Later ticks in the same minute neither ask nor run.
        ShowCounter shows(c);
        m_clock.set(at(7, 30, 58));
        w->Timer1Timer();
        QCOMPARE(shows.shown, 0);
        QCOMPARE(saveSections(*w), 1);
    }

    void countdownAnswers_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("runs");
        QTest::newRow("sofort beginnen") << "btnOK" << true;
        QTest::newRow("nein, jetzt nicht beginnen") << "btnCanc" << false;
        QTest::newRow("frame") << "close" << false;
        QTest::newRow("Escape") << "escape" << false;
    }
    void countdownAnswers()
    {
        QFETCH(QString, answer);
        QFETCH(bool, runs);
        auto w = window(writeSet("stündlich", "5"));
        m_clock.set(at(8, 5, 0));
        TCDC* shownDialog = nullptr;
        int secondsLeft = 0;
        onNextModal<TCDC>([&](TCDC* d) {
            shownDialog = d;
            secondsLeft = TCDC::kSeconds - d->cdc;
            if (answer == "btnOK")
                QTest::mouseClick(d->btnOK, Qt::LeftButton);
            else if (answer == "btnCanc")
                QTest::mouseClick(d->btnCanc, Qt::LeftButton);
            else if (answer == "close")
                d->close();
            else
                QTest::keyClick(d, Qt::Key_Escape);
        });

        w->Timer1Timer();

        QCOMPARE(shownDialog, w->CDC());
        QVERIFY(secondsLeft > 20);  // answered, not run out
        QCOMPARE(w->CDC()->cdOK, runs);
        QCOMPARE(w->TabSheet1->mi->text(), QString("05"));  // offset written back
        QCOMPARE(saveSections(*w), runs ? 1 : 0);
        if (runs)
            return;

        // No second question in the same minute; the next due minute asks
        // again with the same dialog.
        ShowCounter shows(w->CDC());
        m_clock.set(at(8, 5, 45));
        w->Timer1Timer();
        QCOMPARE(shows.shown, 0);
        m_clock.set(at(9, 5, 1));
        onNextModal<TCDC>([](TCDC* d) { QTest::mouseClick(d->btnOK, Qt::LeftButton); });
        w->Timer1Timer();
        QCOMPARE(shows.shown, 1);
        QCOMPARE(saveSections(*w), 1);
    }

    void hiddenWindowRunsAtOnceWithoutCountdown()
    {
        auto w = window(writeSet("15min", "07"));
        ShowCounter shows(w->CDC());
        w->hide();
        QVERIFY(!w->isgross());
        m_clock.set(at(10, 45, 30));

        w->Timer1Timer();

        QCOMPARE(shows.shown, 0);
        QCOMPARE(saveSections(*w), 1);
        QCOMPARE(w->TabSheet1->EdZul->text(), QString("05.03.2019 10:45:30"));
    }

    // The fault: a minimised window still counted as shown, so the 30-second
    // countdown came up over it. Minimising clears isgross and puts the
    // window into the tray; without a tray it stays minimised in the task
    // bar, where the user can get it back.
    void minimisedWindowRunsAtOnceWithoutCountdown()
    {
        auto w = window(writeSet("15min", "07"));
        ShowCounter shows(w->CDC());
        w->showMinimized();
        QVERIFY(!w->isgross());
        if (QSystemTrayIcon::isSystemTrayAvailable())
            QTRY_VERIFY(!w->isVisible());
        else
            QVERIFY(w->isVisible() && w->isMinimized());
        m_clock.set(at(10, 45, 30));

        w->Timer1Timer();

        QCOMPARE(shows.shown, 0);
        QCOMPARE(saveSections(*w), 1);

        // Back from the task bar (or the tray): shown again.
        w->showNormal();
        QVERIFY(w->isgross());
    }

    void tickDuringARunGoesToTheGuard()
    {
        auto w = window(writeSet("täglich um 7:00", "30"));
        ShowCounter shows(w->CDC());
        bool ticked = false;
        w->setPumpHook([&] {
            if (!ticked) {
                ticked = true;
                w->Timer1Timer();  // falls due while the run works
            }
        });

        QTest::mouseClick(w->Button5, Qt::LeftButton);

        QVERIFY(ticked);
        QCOMPARE(shows.shown, 0);
        QCOMPARE(w->run().refusedRequests(), 1);
        QCOMPARE(saveSections(*w), 1);
        // The minute is served: the tick after the run does nothing more.
        w->Timer1Timer();
        QCOMPARE(shows.shown, 0);
        QCOMPARE(saveSections(*w), 1);
    }

    void scheduleDialogRoundTrips_data()
    {
        QTest::addColumn<QString>("schedule");
        QTest::addColumn<QString>("offset");
        QTest::addColumn<int>("shownKind");      // zp item chosen by FormActivate
        QTest::addColumn<QString>("shownText");  // in uz (daily) or mi (hourly)
        QTest::addColumn<int>("clickKind");      // -1: keep
        QTest::addColumn<QString>("choose");     // item chosen in the enabled box
        QTest::addColumn<QString>("newSchedule");
        QTest::addColumn<QString>("newOffset");
        QTest::newRow("daily kept") << "täglich um 07:00"
                                    << "30" << 0 << "7" << -1 << ""
                                    << "täglich um 7:00"
                                    << "30";
        QTest::newRow("daily, other hour") << "täglich um 5:00"
                                           << "00" << 0 << "5" << -1 << "18"
                                           << "täglich um 18:00"
                                           << "00";
        QTest::newRow("hourly kept") << "stündlich"
                                     << "25" << 1 << "25" << -1 << ""
                                     << "stündlich"
                                     << "25";
        QTest::newRow("hourly, other minute") << "stündlich"
                                              << "7" << 1 << "7" << -1 << "35"
                                              << "stündlich"
                                              << "35";
        QTest::newRow("daily to hourly") << "täglich um 5:00"
                                         << "00" << 0 << "5" << 1 << "10"
                                         << "stündlich"
                                         << "10";
        QTest::newRow("hourly to daily") << "stündlich"
                                         << "25" << 1 << "25" << 0 << "06"
                                         << "täglich um 06:00"
                                         << "25";
    }
    void scheduleDialogRoundTrips()
    {
        QFETCH(QString, schedule);
        QFETCH(QString, offset);
        QFETCH(int, shownKind);
        QFETCH(QString, shownText);
        QFETCH(int, clickKind);
        QFETCH(QString, choose);
        QFETCH(QString, newSchedule);
        QFETCH(QString, newOffset);
        auto w = window(writeSet(schedule.toStdString(), offset.toStdString()));
        unlock(*w);
        bool opened = false;
        onNextModal<TFZeitplan>([&](TFZeitplan* d) {
            opened = true;
            const bool daily = shownKind == TFZeitplan::kDaily;
            QCOMPARE(d->zp->itemIndex(), shownKind);
            QCOMPARE(d->uz->isEnabled(), daily);
            QCOMPARE(d->mi->isEnabled(), !daily);
            QCOMPARE((daily ? d->uz : d->mi)->currentText(), shownText);
            if (clickKind >= 0) {
                QTest::mouseClick(d->zp->button(clickKind), Qt::LeftButton);
                QCOMPARE(d->zp->itemIndex(), clickKind);
                QCOMPARE(d->uz->isEnabled(), clickKind == TFZeitplan::kDaily);
                QCOMPARE(d->mi->isEnabled(), clickKind == TFZeitplan::kHourly);
            }
            if (!choose.isEmpty()) {
                QComboBox* box = d->uz->isEnabled() ? d->uz : d->mi;
                box->setCurrentIndex(box->findText(choose));
            }
            QTest::mouseClick(d->Button1, Qt::LeftButton);
        });

        QTest::mouseClick(w->TabSheet1->Button10, Qt::LeftButton);

        QVERIFY(opened);
        QVERIFY(!w->FZeitplan()->isVisible());
        QCOMPARE(w->TabSheet1->edIntervall->text(), newSchedule);
        QCOMPARE(QString::fromStdString(w->set().edIntervall), newSchedule);
        QCOMPARE(w->TabSheet1->mi->text(), newOffset);
        QCOMPARE(QString::fromStdString(w->set().mi), newOffset);
        const bool daily = newSchedule.startsWith("täglich");
        QCOMPARE(w->TabSheet6->EZOpt->itemIndex(), daily ? 0 : 1);
        QCOMPARE(w->TabSheet6->EZOpt->isEnabled(), !daily);
        QCOMPARE(w->TabSheet6->uz->currentText(), daily ? QString() : QString("00"));
        QCOMPARE(w->TabSheet6->uz->isEnabled(), !daily);
    }

    void closedWithoutOkStillSetsTheMailTime_data()
    {
        QTest::addColumn<QString>("schedule");
        QTest::addColumn<QString>("how");  // "escape", "abbrechen", else the window frame
        QTest::addColumn<int>("EZOpt");
        QTest::addColumn<QString>("uz");
        QTest::newRow("hourly, frame") << "stündlich" << "frame" << 1 << "00";
        QTest::newRow("hourly, Escape") << "stündlich" << "escape" << 1 << "00";
        QTest::newRow("hourly, abbrechen") << "stündlich" << "abbrechen" << 1 << "00";
        QTest::newRow("daily, frame") << "täglich um 5:00" << "frame" << 0 << "";
        QTest::newRow("daily, abbrechen") << "täglich um 5:00" << "abbrechen" << 0 << "";
        QTest::newRow("unknown, frame") << "1h" << "frame" << 1 << "00";
    }
    void closedWithoutOkStillSetsTheMailTime()
    {
        QFETCH(QString, schedule);
        QFETCH(QString, how);
        QFETCH(int, EZOpt);
        QFETCH(QString, uz);
        // The opposite of what the dialog will set.
        auto w = window(writeSet(schedule.toStdString(), "40", [&](BackupSet& s) {
            s.EZOpt = 1 - EZOpt;
            s.uz = "14";
        }));
        unlock(*w);
        QCOMPARE(w->TabSheet6->EZOpt->itemIndex(), 1 - EZOpt);
        QCOMPARE(w->TabSheet6->uz->currentText(), QString("14"));
        w->TabSheet6->EZOpt->setEnabled(EZOpt == 0);
        w->TabSheet6->uz->setEnabled(EZOpt == 0);
        onNextModal<TFZeitplan>([&](TFZeitplan* d) {
            // Something chosen, then not taken.
            QTest::mouseClick(d->zp->button(TFZeitplan::kHourly), Qt::LeftButton);
            d->mi->setCurrentIndex(d->mi->findText("55"));
            if (how == "escape")
                QTest::keyClick(d, Qt::Key_Escape);
            else if (how == "abbrechen")
                QTest::mouseClick(d->Button2, Qt::LeftButton);
            else
                d->close();
        });

        QTest::mouseClick(w->TabSheet1->Button10, Qt::LeftButton);

        QCOMPARE(w->TabSheet1->edIntervall->text(), schedule);
        QCOMPARE(w->TabSheet1->mi->text(), QString("40"));
        QCOMPARE(w->TabSheet6->EZOpt->itemIndex(), EZOpt);
        QCOMPARE(w->set().EZOpt, EZOpt);
        QCOMPARE(w->TabSheet6->EZOpt->isEnabled(), EZOpt == 1);
        QCOMPARE(w->TabSheet6->uz->currentText(), uz);
        QCOMPARE(QString::fromStdString(w->set().uz), uz);
        QCOMPARE(w->TabSheet6->uz->isEnabled(), EZOpt == 1);
    }

    // A schedule text the scheduler never serves is named when the set is
    // read, in the log and the status line, and the page says there is no
    // next run until the text is one that runs. The dialog is wide enough
    // for its title and can be cancelled.
    void scheduleThatNeverRuns()
    {
        auto w = window(writeSet("stündlichx", "00"));
        const QString never = "Zeitplan \"stündlichx\" wird nie ausgeführt";
        QVERIFY(w->TabSheet4->Memo2->toPlainText().contains(never));
        QVERIFY(w->sbPanel0->text().startsWith(never));
        QVERIFY(w->TabSheet1->StandText->text().contains("Nächste Sicherung: nie (Zeitplan wird nie ausgeführt)"));

        unlock(*w);
        w->TabSheet1->edIntervall->setText("stündlich");
        // 07:30:05 with the offset 00: the next full hour.
        QVERIFY(w->TabSheet1->StandText->text().contains("Nächste Sicherung: 05.03.2019 08:00"));
        w->TabSheet1->mi->clear();
        QTest::keyClicks(w->TabSheet1->mi, "45");
        QVERIFY(w->TabSheet1->StandText->text().contains("Nächste Sicherung: 05.03.2019 07:45"));

        // The field offers the texts that run.
        QCompleter* offered = w->TabSheet1->edIntervall->completer();
        QVERIFY(offered);
        QStringList texts = qobject_cast<QStringListModel*>(offered->model())->stringList();
        QVERIFY(texts.contains("täglich um 7:00"));
        QVERIFY(texts.contains("stündlich"));
        QVERIFY(texts.contains("15min"));

        TFZeitplan* z = w->FZeitplan();
        z->show();
        QVERIFY(z->width() >= 240);
        QCOMPARE(z->Button2->text(), QString("abbrechen"));
        z->close();
    }

    void scheduleDialogOtherTexts()
    {
        auto w = window(writeSet("stündlich", "40"));
        unlock(*w);
        TFZeitplan* first = nullptr;
        onNextModal<TFZeitplan>([&](TFZeitplan* d) {
            first = d;
            d->close();
        });
        QTest::mouseClick(w->TabSheet1->Button10, Qt::LeftButton);
        QVERIFY(first);

        // A text the dialog does not know: it shows its last state.
        w->TabSheet1->edIntervall->clear();
        QTest::keyClicks(w->TabSheet1->edIntervall, "1h");
        QCOMPARE(w->set().edIntervall, std::string("1h"));
        TFZeitplan* second = nullptr;
        onNextModal<TFZeitplan>([&](TFZeitplan* d) {
            second = d;
            QCOMPARE(d->zp->itemIndex(), TFZeitplan::kHourly);
            QCOMPARE(d->mi->currentText(), QString("40"));
            QVERIFY(!d->uz->isEnabled());
            d->close();
        });
        QTest::mouseClick(w->TabSheet1->Button10, Qt::LeftButton);
        QCOMPARE(second, first);  // one dialog for the life of the window

        // A daily text whose hour is no number: the error is shown and the
        // dialog opens anyway.
        w->set().edIntervall = "täglich um xx:00";
        w->refreshControls();
        bool opened = false;
        onNextModal<TFZeitplan>([&](TFZeitplan* d) {
            opened = true;
            QCOMPARE(d->zp->itemIndex(), TFZeitplan::kDaily);
            QVERIFY(d->uz->isEnabled());
            d->close();
        });
        QTest::mouseClick(w->TabSheet1->Button10, Qt::LeftButton);
        QVERIFY(opened);
        QCOMPARE(m_errors, QStringList{"'xx' ist kein gültiger Integerwert"});
        QCOMPARE(w->TabSheet1->edIntervall->text(), QString("täglich um xx:00"));
    }

    // A set started minimised and left in the tray: Timer1 alone (at a
    // shortened interval, the clock injected) makes the 07:00 backup, once,
    // and the next day's again.
    void leftRunningInTheTrayBacksUpByItself()
    {
        const QString set = writeSet("täglich um 7:00", "00", [](BackupSet& s) { s.cbkl = true; });
        m_clock.set(at(6, 59, 50));
        auto w = window(set);
        ShowCounter shows(w->CDC());
        w->Timer1->setInterval(5);
        QTRY_VERIFY(!w->isgross());  // "minimiert starten" put it into the tray
        QTest::qWait(50);
        QCOMPARE(saveSections(*w), 0);

        m_clock.set(at(7, 0, 0));
        QTRY_COMPARE(saveSections(*w), 1);
        for (const LocalDateTime& t : {at(7, 0, 20), at(7, 0, 59), at(7, 1, 0), at(12, 0, 0)}) {
            m_clock.set(t);
            QTest::qWait(30);
        }
        QCOMPARE(saveSections(*w), 1);
        QCOMPARE(shows.shown, 0);
        QCOMPARE(w->TabSheet1->EdZul->text(), QString("05.03.2019 07:00:00"));
        std::ifstream in(spath("job.set"), std::ios::binary);
        const std::string file((std::istreambuf_iterator<char>(in)), {});
        QVERIFY(file.find("Last=05.03.2019 07:00:00\r\n") != std::string::npos);
        QVERIFY(fs::exists(spath("store") + "/$" + spath("src/a.txt") + ".00001.bkz"));

        m_clock.set(at(7, 0, 3, 6));
        QTRY_COMPARE(saveSections(*w), 2);
    }

    // [PROG] "Nachholen": the computer slept through 07:30; at 09:00 the
    // first tick offers the run through the countdown, once. Without the
    // setting nothing is made up.
    void missedDailyRunIsOfferedOnceWithNachholen_data()
    {
        QTest::addColumn<bool>("nachholen");
        QTest::newRow("Nachholen=1") << true;
        QTest::newRow("default") << false;
    }
    void missedDailyRunIsOfferedOnceWithNachholen()
    {
        QFETCH(bool, nachholen);
        if (nachholen)
            std::ofstream(spath("tessaro.ini"), std::ios::binary) << "[PROG]\r\nNachholen=1\r\n";
        const QString set = writeSet("täglich um 7:00", "30", [](BackupSet& s) { s.EdZul = "04.03.2019 07:30:05"; });
        m_clock.set(at(7, 10));
        auto w = window(set);
        ShowCounter shows(w->CDC());
        w->Timer1Timer();  // the program starts before the due minute
        QCOMPARE(shows.shown, 0);
        m_clock.set(at(9, 0, 2));  // asleep from 07:10 to 09:00
        for (int i = 0; i < 5; ++i) {
            w->Timer1Timer();
            m_clock.advanceSeconds(5);
        }
        QCOMPARE(shows.shown, nachholen ? 1 : 0);
        QCOMPARE(saveSections(*w), nachholen ? 1 : 0);
        if (nachholen)
            QCOMPARE(w->TabSheet1->EdZul->text(), QString("05.03.2019 09:00:02"));
    }

    // [PROG] "WarnTage": the title and a balloon at the threshold, the
    // balloon once a day; a run that saves everything ends the warning.
    void overdueWarningInTitleAndTray()
    {
        std::ofstream(spath("tessaro.ini"), std::ios::binary) << "[PROG]\r\nWarnTage=2\r\n";
        const QString set = writeSet("täglich um 7:00", "30");
        SuccessRecord r;
        r.lastSuccess = at(7, 30, 0, 3);
        QVERIFY(writeSuccessRecord(set.toStdString(), r));
        m_clock.set(at(7, 29, 0));  // two days later, a minute before the threshold
        auto w = window(set);
        QTRY_COMPARE(w->windowTitle(), QString("tessaro"));
        QCOMPARE(w->tray->warningsShown(), 0);

        m_clock.set(at(7, 30, 0));
        w->checkOverdue();
        const QString text = "Warnung: seit 2 Tagen keine erfolgreiche Datensicherung (zuletzt am 03.03.2019 07:30:00)";
        QCOMPARE(w->windowTitle(), "tessaro - " + text);
        QCOMPARE(w->overdueWarning(), text);
        QCOMPARE(w->tray->warningsShown(), 1);
        m_clock.set(at(12, 0, 0));
        w->Timer1Timer();
        QCOMPARE(w->tray->warningsShown(), 1);
        m_clock.set(at(6, 0, 0, 6));
        w->Timer1Timer();
        QCOMPARE(w->tray->warningsShown(), 2);

        w->Button5Click();  // saves everything
        QCOMPARE(saveSections(*w), 1);
        QCOMPARE(w->windowTitle(), QString("tessaro"));
        QCOMPARE(readSuccessRecord(set.toStdString())->lastSuccess, at(6, 0, 0, 6));
    }

    // "Datei" > "Sicherung prüfen" in the backup window: the result in the
    // log; a run that falls due meanwhile starts right after the check.
    void sicherungPruefenAndARunThatFallsDueMeanwhile()
    {
        m_clock.set(at(7, 0, 0));
        auto w = window(writeSet("täglich um 7:00", "30"));
        w->Button5Click();
        QCOMPARE(saveSections(*w), 1);
        QCOMPARE(w->Sicherungprfen1->text(), QString("Sicherung prüfen"));

        const std::string version = spath("store") + "/$" + spath("src/a.txt") + ".00001.bkz";
        std::ofstream(version, std::ios::binary | std::ios::app) << "X";
        bool ticked = false;
        w->setPumpHook([&] {
            if (ticked)
                return;
            ticked = true;
            QVERIFY(!w->Button5->isEnabled());
            m_clock.set(at(7, 30, 1));
            w->Timer1Timer();  // due while the check works
        });
        onNextModal<TCDC>([](TCDC* c) { c->btnOK->click(); });
        w->Sicherungprfen1->trigger();
        w->setPumpHook({});
        QVERIFY(ticked);
        QCOMPARE(w->ftp->currentIndex(), int(Ttessaro::kLogPage));
        QVERIFY(w->lastVerify().has_value());
        QCOMPARE(w->lastVerify()->files, std::uint64_t(1));
        QCOMPARE(w->lastVerify()->errors, std::uint64_t(1));
        const QString log = w->TabSheet4->Memo2->toPlainText();
        QVERIFY2(log.contains(QString::fromStdString("FEHLER: " + version + ": ")), qPrintable(log));
        QVERIFY(log.contains(QString::fromStdString(verifySummaryLine(*w->lastVerify()))));
        QCOMPARE(saveSections(*w), 1);
        QTRY_COMPARE(saveSections(*w), 2);
        QVERIFY(w->Button5->isEnabled());
    }
};

QTEST_MAIN(ScheduleWindowTest)
#include "schedule_window_test.moc"
