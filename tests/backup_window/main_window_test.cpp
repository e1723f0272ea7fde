// The backup window's pages, menus, lock and tray commands, with every
// dialog scripted (ScriptedBackupDialogs): the settings lock, the six add
// buttons and the Delete key, the internet switch, the rules of the mail
// controls, the set shown in every control and written back byte for byte,
// the binding table, the restore start, the quit commands and the close
// decision, and the window without a notification area.

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QRadioButton>
#include <QProgressBar>
#include <QRegularExpression>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <filesystem>
#include <fstream>

#include "backup_window/edit_lock.h"
#include "backup_window/autostart_page.h"
#include "ftp/ftp_browser_page.h"
#include "backup_window/log_page.h"
#include "backup_window/main_window.h"
#include "backup_window/options_page.h"
#include "backup_window/qt_radio_group.h"
#include "backup_window/save_page.h"
#include "backup_window/set_binding.h"
#include "backup_window/tray_icon.h"
#include "sets/set_file.h"
#include "system/clock.h"
#include "system/power.h"
#include "tests/support/scripted_backup_dialogs.h"

namespace fs = std::filesystem;
using namespace tessaro;

namespace {

std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What a control shows, as one text: the text of an edit or an editable
// box, "1"/"0" for a check box, the index of a choice, the lines of a list.
QString shown(QWidget* w)
{
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text();
    if (auto* c = qobject_cast<QComboBox*>(w))
        return c->isEditable() ? c->currentText() : QString::number(c->currentIndex());
    if (auto* r = qobject_cast<RadioGroup*>(w))
        return QString::number(r->itemIndex());
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->isChecked() ? "1" : "0";
    if (auto* l = qobject_cast<QListWidget*>(w)) {
        QStringList lines;
        for (int i = 0; i < l->count(); ++i)
            lines << l->item(i)->text();
        return lines.join('|');
    }
    if (auto* p = qobject_cast<QPlainTextEdit*>(w))
        return p->toPlainText().split('\n').join('|');
    return "?";
}

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir* m_tmp = nullptr;
    ScriptedBackupDialogs m_dialogs;
    RecordingPowerControl m_power;
    QStringList m_errors;
    bool m_quit = false;

    QString path(const QString& rel) const { return m_tmp->filePath(rel); }
    std::string spath(const QString& rel) const { return path(rel).toStdString(); }
    void writeIni(const std::string& text) const { std::ofstream(spath("tessaro.ini"), std::ios::binary) << text; }
    QString writeSet(const BackupSet& s, const QString& name = "job.set") const
    {
        if (!Writeini(s, path(name).toStdString()))
            qFatal("set file not written");
        return path(name);
    }
    BackupSet plainSet() const
    {
        BackupSet s;
        s.edZiel1 = spath("store");
        s.EdZiel2.clear();
        return s;
    }
    std::unique_ptr<Ttessaro> window(const QStringList& args)
    {
        auto w = std::make_unique<Ttessaro>(args);
        w->setPauseFunction([](int) {});
        w->setErrorHandler([this](const QString& text) { m_errors.append(text); });
        w->setOneShotExit([](int) {});
        w->setQuitFunction([this] { m_quit = true; });
        w->show();
        return w;
    }
    std::unique_ptr<Ttessaro> unlockedWindow(const QStringList& args)
    {
        auto w = window(args);
        w->bearbeiten1Click();  // no password in the test's defaults file
        return w;
    }

private slots:
    void initTestCase() { setPowerControl(&m_power); }
    void cleanupTestCase() { setPowerControl(nullptr); }
    void init()
    {
        m_tmp = new QTemporaryDir;
        QVERIFY(m_tmp->isValid());
        qputenv("TESSARO_INI", path("tessaro.ini").toLocal8Bit());
        qputenv("HOME", m_tmp->path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", path("config").toLocal8Bit());
        m_dialogs = ScriptedBackupDialogs();
        m_power.calls.clear();
        setBackupDialogs(&m_dialogs);
        m_errors.clear();
        m_quit = false;
    }
    void cleanup()
    {
        setBackupDialogs(nullptr);
        TrayIcon::setAvailabilityForTests(std::nullopt);
        delete m_tmp;
        m_tmp = nullptr;
    }

    // Every control of the pages with its caption, hint and start value.
    void controlsOfThePages()
    {
        auto w = window({});
        QCOMPARE(w->hintText(), QString("Tessaro\r\nwartend....\r\n"));  // the notice at creation
        SavePage& s = *w->TabSheet1;
        QCOMPARE(s.Edit1->toolTip(), QString("Name des Sicherungssets"));
        QVERIFY(s.Edit1->isReadOnly());
        QVERIFY(s.edZiel->isReadOnly());
        QCOMPARE(s.eschlussel->echoMode(), QLineEdit::Password);
        QCOMPARE(s.ZS->toolTip(), QString("Verzeichnisse die gesichert werden."));
        QCOMPARE(s.excl->toPlainText(), QString(".pst\n.tmp\nRECYCLER"));
        QVERIFY(s.excl->toolTip().startsWith("dateien, deren Name oder Pfad"));
        QCOMPARE(s.Button10->text(), QString("Zeitplan"));
        OptionsPage& o = *w->TabSheet6;
        QCOMPARE(o.VOpt->title(), QString("Versions-Optionen"));
        QCOMPARE(o.VOpt->itemIndex(), kVOptByCount);
        QCOMPARE(o.LOpt->title(), QString("Log-Fenster"));
        QCOMPARE(o.LOpt->button(0)->text(), QString("vor jedem Backup löschen"));
        QCOMPARE(o.LOpt->itemIndex(), kLOptNeverClear);
        QCOMPARE(o.cbAus->count(), 3);
        QCOMPARE(o.cbAus->itemText(2), QString("PC nach DS in Energiesparmodus"));
        QCOMPARE(o.cbkl->text(), QString("minimiert starten"));
        QCOMPARE(o.gbemail->title(), QString("Email - Parameter"));
        QCOMPARE(o.gbftp->title(), QString("FTP-Parameter"));
        QCOMPARE(o.cbmail->text(), QString("Mail nach Datensicherung senden"));
        QCOMPARE(o.cbSMTPkw->text(), QString("mit Authentifizierung"));
        QVERIFY(o.cbSMTPkw->isChecked());
        QVERIFY(!o.cbSMTPkw->isEnabled());  // starts checked and disabled
        QCOMPARE(o.esmtppassw->echoMode(), QLineEdit::Password);
        QCOMPARE(o.EFTPpassw->echoMode(), QLineEdit::Password);
        QCOMPARE(o.cbFTP->text(), QString("Daten nach Sicherung auf FTP-Server übertragen"));
        QCOMPARE(o.MitVZ->text(), QString("Verzeichnisdienst nutzen Port 86 + 87"));
        QCOMPARE(o.CBNoFTP->text(), QString("Kein FTP ohne VS"));
        QCOMPARE(o.Button11->text(), QString("Verbindung testen"));
        QVERIFY(o.EProxy->isHidden());
        QVERIFY(o.EproxyPort->isHidden());

        const QStringList menu = {"öffnen", "bearbeiten", "speichern", "Sicherung prüfen", "Shutdown und beenden"};
        QStringList items;
        for (QAction* a : w->Datei1->actions())
            if (!a->isSeparator())
                items << a->text();
        QCOMPARE(w->Datei1->title(), QString("Datei"));
        QCOMPARE(items, menu);
        QCOMPARE(w->Info1->text(), QString("Info"));
        QCOMPARE(w->Datenwiederherstellen1->text(), QString("Daten wiederherstellen"));
        QCOMPARE(w->tray->Tessaroanzeigen1->text(), QString("Tessaro anzeigen"));
        QCOMPARE(w->tray->Tessaroverbergen1->text(), QString("Tessaro verbergen"));
        QCOMPARE(w->tray->Tessaroherunterfahrenundbeenden1->text(), QString("Tessaro herunterfahren und beenden"));
        QVERIFY(!w->tray->stillIcon().isNull());
        QCOMPARE(w->tray->image(), 1);
    }

    // "bearbeiten" with and without a configured password, and the lock
    // coming back with "speichern", also when its dialog is cancelled.
    void settingsLock_data()
    {
        QTest::addColumn<QString>("password");  // "": none configured; "!": an invalid value
        QTest::addColumn<QString>("typed");     // "<cancel>": the box cancelled
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("unlocked");
        QTest::newRow("no password") << "" << "" << false << true;
        QTest::newRow("right") << "geheim" << "geheim" << true << true;
        QTest::newRow("wrong case") << "geheim" << "Geheim" << true << false;
        QTest::newRow("wrong, the initial text") << "geheim" << "***" << true << false;
        QTest::newRow("cancelled") << "geheim" << "<cancel>" << true << false;
        QTest::newRow("*** cancelled") << "***" << "<cancel>" << true << false;
        QTest::newRow("*** confirmed") << "***" << "***" << true << true;
        QTest::newRow("invalid value") << "!" << "" << false << false;
    }
    void settingsLock()
    {
        QFETCH(QString, password);
        QFETCH(QString, typed);
        QFETCH(bool, asked);
        QFETCH(bool, unlocked);
        if (password == "!")
            writeIni("[PROG]\r\nEditPasswortHash=geheim\r\n");
        else if (!password.isEmpty())
            writeIni("[PROG]\r\nEditPasswortHash=" + *hashSettingsEditPassword(password.toStdString(), 1000) + "\r\n");
        const QString set = writeSet(plainSet());
        auto w = window({set});
        QVERIFY(w->settingsLocked());
        if (typed == "<cancel>")
            m_dialogs.password.push_back(std::nullopt);
        else
            m_dialogs.password.push_back(typed);

        w->bearbeiten1Click();

        QCOMPARE(m_dialogs.kinds().contains("password"), asked);
        QCOMPARE(!w->settingsLocked(), unlocked);
        for (QWidget* page : {static_cast<QWidget*>(w->TabSheet1), static_cast<QWidget*>(w->TabSheet6),
                              static_cast<QWidget*>(w->TabSheet7), static_cast<QWidget*>(w->TabSheet5)})
            QCOMPARE(page->isEnabled(), unlocked);
        QVERIFY(w->TabSheet4->isEnabled());
        QVERIFY(!m_dialogs.kinds().contains("message"));  // a wrong password says nothing
        if (password == "!")
            QVERIFY(w->sbPanel0->text().contains("EditPasswortHash"));
        if (!unlocked)
            return;

        // "speichern" cancelled: locked again, nothing written.
        const std::string before = readBytes(set.toStdString());
        w->speichern1Click();
        QVERIFY(w->settingsLocked());
        QCOMPARE(m_dialogs.calls.last().kind, QString("saveSet"));
        QCOMPARE(m_dialogs.calls.last().text, set);  // Edit1 proposed
        QCOMPARE(readBytes(set.toStdString()), before);
    }

    // "speichern" writes under the chosen name, which Edit1 takes; a set
    // that cannot be written is shown and the pages stay open.
    void saveUnderAnotherName()
    {
        const QString set = writeSet(plainSet());
        auto w = unlockedWindow({set});
        m_dialogs.saveSet.push_back(path("neu.set"));
        w->speichern1Click();
        QCOMPARE(w->TabSheet1->Edit1->text(), path("neu.set"));
        QCOMPARE(readBytes(spath("neu.set")), readBytes(set.toStdString()));
        QVERIFY(w->settingsLocked());

        w->bearbeiten1Click();
        fs::create_directories(spath("ordner.set"));  // a folder: cannot be replaced
        m_dialogs.saveSet.push_back(path("ordner.set"));
        w->speichern1Click();
        QCOMPARE(m_errors.size(), 1);
        QVERIFY(!w->settingsLocked());
    }

    // A key whose characters add nothing to the cipher ("Ā": low byte 0) is
    // named when the field is left, and "speichern" refuses to write it.
    void keyThatDoesNotEncipherIsRefused()
    {
        const QString set = writeSet(plainSet());
        auto w = unlockedWindow({set});
        const std::string before = readBytes(set.toStdString());
        w->TabSheet1->eschlussel->setText(QString::fromUtf8("\xC4\x80\xC4\x80\xC4\x80"));
        emit w->TabSheet1->eschlussel->editingFinished();
        QCOMPARE(m_dialogs.kinds().count("message"), 1);
        QVERIFY(m_dialogs.calls.last().text.contains("verschlüsselt nicht"));
        m_dialogs.saveSet.push_back(set);
        w->speichern1Click();
        QVERIFY(!m_dialogs.kinds().contains("saveSet"));
        QCOMPARE(readBytes(set.toStdString()), before);
    }

    // A set read: every control shows its value; "speichern" writes the
    // same bytes again. Values that the window's rules would change by a
    // click stay as the file has them (mail on with "nie löschen",
    // authentication off with a user name).
    void setRoundTripsThroughTheControls()
    {
        writeIni("[PROG]\r\nMInternet=-1\r\n[MF]\r\nMITSSL=0\r\nMITVZ=-1\r\n");
        BackupSet s;
        s.edIntervall = "stündlich";
        s.mi = "15";
        s.EmailA = "büro@example.org";
        s.esmtphost = "mail.example.org";
        s.esmtpusername = "anna";
        s.esmtppassw = "pässwort";
        s.EBetreff = "Büro Süd";
        s.uz = "14";
        s.EZOpt = kEZOptDaily;
        s.cbmail = true;
        s.cbSMTPkw = false;
        s.EdZul = "04.03.2019 07:30:05";
        s.cbFTP = true;
        s.cbdebug = true;
        s.CBPassive = true;
        s.MitSSL = false;
        s.MitVZ = true;
        s.CBNoFTP = false;
        s.EFTPHost = "ftp.example.org";
        s.EFTPUsername = "ftpanna";
        s.EProxy = "proxy";
        s.EFTPPort = "2121";
        s.EproxyPort = "8080";
        s.EFTPpassw = "ftp-geheim";
        s.eVerzeichnis = "Buero";
        s.EBasis = "sicher/";
        s.eschlussel = "Schlüssel €";
        s.ETage = "30";
        s.EAnz = "7";
        s.VOpt = kNoChoice;
        s.LOpt = kLOptNeverClear;
        s.cbkl = false;
        s.cbAus = kAusStandby;
        s.edZiel1 = "D:\\Sicherung";  // no path of this host: not created on reading
        s.EdZiel2 = "\\\\server\\ersatz";
        s.ZS = {"C:\\Daten", "*C:\\Texte\\brief.doc", ":\\\\server\\Bilder", "*:E:\\Alles\\"};
        s.excl = {".pst", "Temp Ordner", "ÄÖÜ"};
        const QString set = writeSet(s);
        const std::string bytes = readBytes(set.toStdString());

        auto w = unlockedWindow({set});
        const QList<QPair<const char*, QString>> expected = {
            {"edIntervall", "stündlich"},
            {"mi", "15"},
            {"EmailA", "büro@example.org"},
            {"esmtphost", "mail.example.org"},
            {"esmtpusername", "anna"},
            {"esmtppassw", "pässwort"},
            {"EBetreff", "Büro Süd"},
            {"uz", "14"},
            {"EZOpt", "1"},
            {"cbmail", "1"},
            {"cbSMTPkw", "0"},
            {"EdZul", "04.03.2019 07:30:05"},
            {"cbFTP", "1"},
            {"cbdebug", "1"},
            {"CBPassive", "1"},
            {"MitSSL", "0"},
            {"MitVZ", "1"},
            {"CBNoFTP", "0"},
            {"EFTPHost", "ftp.example.org"},
            {"EFTPUsername", "ftpanna"},
            {"EProxy", "proxy"},
            {"EFTPPort", "2121"},
            {"EproxyPort", "8080"},
            {"EFTPpassw", "ftp-geheim"},
            {"eVerzeichnis", "Buero"},
            {"EBasis", "sicher/"},
            {"eschlussel", "Schlüssel €"},
            {"ETage", "30"},
            {"EAnz", "7"},
            {"VOpt", "-1"},
            {"LOpt", "1"},
            {"cbkl", "0"},
            {"cbAus", "2"},
            {"edZiel1", "D:\\Sicherung"},
            {"EdZiel2", "\\\\server\\ersatz"},
            {"ZS", "C:\\Daten|*C:\\Texte\\brief.doc|:\\\\server\\Bilder|*:E:\\Alles\\"},
            {"excl", ".pst|Temp Ordner|ÄÖÜ"},
        };
        QCOMPARE(expected.size(), static_cast<qsizetype>(setFields().size()));
        for (const auto& [name, value] : expected) {
            QWidget* control = w->findChild<QWidget*>(name);
            QVERIFY2(control, name);
            QCOMPARE(shown(control), value);
        }
        QCOMPARE(w->TabSheet1->Edit1->text(), set);
        // Enabled states follow the values.
        QVERIFY(!w->TabSheet6->LOpt->isEnabled());
        QVERIFY(w->TabSheet6->cbSMTPkw->isEnabled());
        QVERIFY(!w->TabSheet6->esmtpusername->isEnabled());

        m_dialogs.saveSet.push_back(path("kopie.set"));
        w->speichern1Click();
        QVERIFY(readBytes(spath("kopie.set")) == bytes);
    }

    // The table binds every member of a set: a set of values that all
    // differ from the defaults goes into the controls and comes back whole.
    void bindingCoversEveryMember()
    {
        auto w = unlockedWindow({});
        BackupSet distinct;
        distinct.edIntervall = "a";
        distinct.mi = "b";
        distinct.EmailA = "c";
        distinct.esmtphost = "d";
        distinct.esmtpusername = "e";
        distinct.esmtppassw = "f";
        distinct.EBetreff = "g";
        distinct.uz = "h";
        distinct.EZOpt = kEZOptDaily;
        distinct.cbmail = true;
        distinct.cbSMTPkw = false;
        distinct.EdZul = "i";
        distinct.cbFTP = distinct.cbdebug = distinct.CBPassive = true;
        distinct.MitSSL = false;
        distinct.MitVZ = true;
        distinct.CBNoFTP = false;
        distinct.EFTPHost = "j";
        distinct.EFTPUsername = "k";
        distinct.EProxy = "l";
        distinct.EFTPPort = "m";
        distinct.EproxyPort = "n";
        distinct.EFTPpassw = "o";
        distinct.eVerzeichnis = "p";
        distinct.EBasis = "q";
        distinct.eschlussel = "r";
        distinct.ETage = "s";
        distinct.EAnz = "t";
        distinct.VOpt = kVOptByAge;
        distinct.LOpt = kLOptClearBeforeRun;
        distinct.cbkl = true;
        distinct.cbAus = kAusShutdown;
        distinct.edZiel1 = "u";
        distinct.EdZiel2 = "v";
        distinct.ZS = {"w", "*x"};
        distinct.excl = {"y"};
        w->ETim->stop();  // cbkl would hide the window

        w->set() = distinct;
        w->binding().showSet();
        w->set() = BackupSet{};
        w->binding().takeControls();
        QVERIFY(w->set() == distinct);

        // A typed change reaches the set at once.
        QTest::keyClick(w->TabSheet6->ETage, Qt::Key_End);
        QTest::keyClicks(w->TabSheet6->ETage, "0");
        QCOMPARE(w->set().ETage, std::string("s0"));
    }

    // An empty line in the exclusion list would end the list in the set
    // file: it is left out, and the lines after it are kept.
    void emptyExclusionLinesAreLeftOut()
    {
        auto w = unlockedWindow({writeSet(plainSet())});
        w->TabSheet1->excl->setPlainText(".pst\n\n.tmp\n");
        QCOMPARE(w->set().excl, (std::vector<std::string>{".pst", ".tmp"}));
        m_dialogs.saveSet.push_back(path("job.set"));
        w->speichern1Click();
        BackupSet back;
        QVERIFY(Readini(back, spath("job.set")));
        QCOMPARE(back.excl, (std::vector<std::string>{".pst", ".tmp"}));
    }

    // The six add buttons: their dialogs, their marks, duplicates kept, a
    // cancelled dialog adds nothing.
    void addButtons()
    {
        auto w = unlockedWindow({writeSet(plainSet())});
        SavePage& p = *w->TabSheet1;
        struct Case {
            QPushButton* button;
            const char* hint;
            const char* title;  // nullptr: the file dialog
            const char* chosen;
            const char* entry;
        };
        const Case cases[] = {
            {p.Button3, "Sicherung mit mehreren Versionen", "Verzeichnis für Sicherung mehrere Versionen wählen",
             "/daten/a", "/daten/a"},
            {p.Button3, "Sicherung mit mehreren Versionen", "Verzeichnis für Sicherung mehrere Versionen wählen",
             "/daten/a", "/daten/a"},
            {p.Button2, "Sicherung mit mehreren Versionen", nullptr, "/daten/b.txt", "/daten/b.txt"},
            {p.Button1, "immer nur die neueste Version wird gesichert",
             "Verzeichnis für Sichernung neueste Version wählen", "D:\\Daten", "*D:\\Daten"},
            {p.Button12, "immer nur die neueste Version wird gesichert", nullptr, "/daten/c.txt", "*/daten/c.txt"},
            {p.Button13, "", "Verzeichnis für Original-Sicherung wählen", "/daten/d", ":/daten/d"},
            {p.Button14, "", nullptr, "/daten/e.txt", ":/daten/e.txt"},
        };
        QStringList entries;
        for (const Case& c : cases) {
            QCOMPARE(c.button->toolTip(), QString(c.hint));
            QCOMPARE(c.button->text(), QString(c.title ? "Verzeichnis hinzufügen" : "einzelne Datei hinzufügen"));
            (c.title ? m_dialogs.folder : m_dialogs.file).push_back(c.chosen);
            QTest::mouseClick(c.button, Qt::LeftButton);
            const auto& call = m_dialogs.calls.last();
            QCOMPARE(call.kind, QString(c.title ? "folder" : "file"));
            if (c.title)
                QCOMPARE(call.text, QString(c.title));
            entries << c.entry;
        }
        QCOMPARE(shown(p.ZS), entries.join('|'));
        std::vector<std::string> expected;
        for (const QString& e : entries)
            expected.push_back(e.toStdString());
        QCOMPARE(w->set().ZS, expected);

        // Cancelled dialogs add nothing.
        for (QPushButton* b : {p.Button3, p.Button2, p.Button1, p.Button12, p.Button13, p.Button14})
            QTest::mouseClick(b, Qt::LeftButton);
        QCOMPARE(p.ZS->count(), entries.size());
        const QStringList groups = {"Sicherung mehrerer Versionen", "nur neueste Versionen sichern",
                                    "Original-Versionen sichern"};
        for (int i = 0; i < 6; ++i) {
            auto* b = p.findChild<QPushButton*>(SavePage::kAddButtons[i].name);
            QVERIFY(b);
            auto* group = qobject_cast<QGroupBox*>(b->parentWidget());
            QVERIFY(group);
            QCOMPARE(group->title(), groups[i / 2]);
        }
    }

    // The Delete key removes the selected entry; without a selection it
    // removes nothing.
    void deleteKeyInTheBackupList()
    {
        BackupSet s = plainSet();
        s.ZS = {"/a", "/b", "/c"};
        auto w = unlockedWindow({writeSet(s)});
        QListWidget* zs = w->TabSheet1->ZS;
        zs->setFocus();
        zs->clearSelection();
        QTest::keyClick(zs, Qt::Key_Delete);
        QCOMPARE(zs->count(), 3);

        zs->setCurrentRow(1);
        QTest::keyClick(zs, Qt::Key_Delete);
        QCOMPARE(shown(zs), QString("/a|/c"));
        QCOMPARE(w->set().ZS, (std::vector<std::string>{"/a", "/c"}));
        QTest::keyClick(zs, Qt::Key_Delete);  // nothing selected any more
        QCOMPARE(zs->count(), 2);
        QTest::keyClick(zs, Qt::Key_Backspace);
        zs->setCurrentRow(0);
        QTest::keyClick(zs, Qt::Key_Backspace);  // only Delete removes
        QCOMPARE(zs->count(), 2);
    }

    // The internet switch on and off: the mail and FTP groups, the mail
    // time, the FTP page, and mail and FTP unchecked when off.
    void internetSwitch_data()
    {
        QTest::addColumn<bool>("on");
        QTest::newRow("off") << false;
        QTest::newRow("on") << true;
    }
    void internetSwitch()
    {
        QFETCH(bool, on);
        writeIni(on ? "[PROG]\r\nMInternet=-1\r\n" : "[PROG]\r\nMInternet=0\r\n");
        BackupSet s = plainSet();
        s.cbmail = s.cbFTP = true;
        auto w = window({writeSet(s)});
        OptionsPage& o = *w->TabSheet6;
        for (QWidget* c : {static_cast<QWidget*>(o.gbemail), static_cast<QWidget*>(o.gbftp),
                           static_cast<QWidget*>(o.EZOpt), static_cast<QWidget*>(o.uz)})
            QCOMPARE(!c->isHidden(), on);
        QVERIFY(!o.ETage->isHidden());
        QVERIFY(!o.EAnz->isHidden());
        QCOMPARE(o.internetOffNote->isHidden(), on);
        QCOMPARE(w->ftp->isTabVisible(Ttessaro::kFtpPage), on);
        QCOMPARE(o.cbmail->isChecked(), on);
        QCOMPARE(o.cbFTP->isChecked(), on);

        // Checked again and the window shown again: the same.
        w->set().cbmail = w->set().cbFTP = true;
        w->refreshControls();
        w->hide();
        w->show();
        QCOMPARE(o.cbmail->isChecked(), on);
        QCOMPARE(w->set().cbFTP, on);
    }

    // The rules of the mail controls, on the user's clicks.
    void mailControlRules()
    {
        writeIni("[PROG]\r\nMInternet=-1\r\n");
        BackupSet s = plainSet();
        s.esmtpusername = "anna";
        s.esmtppassw = "geheim";
        auto w = unlockedWindow({writeSet(s)});
        OptionsPage& o = *w->TabSheet6;
        QVERIFY(o.LOpt->isEnabled());
        QCOMPARE(o.LOpt->itemIndex(), kLOptNeverClear);

        QTest::mouseClick(o.cbmail, Qt::LeftButton);
        QCOMPARE(o.LOpt->itemIndex(), kLOptClearBeforeRun);
        QVERIFY(!o.LOpt->isEnabled());
        QVERIFY(o.cbSMTPkw->isEnabled());
        QCOMPARE(w->set().LOpt, kLOptClearBeforeRun);
        QVERIFY(w->set().cbmail);

        QTest::mouseClick(o.cbSMTPkw, Qt::LeftButton);  // off
        QVERIFY(o.esmtpusername->text().isEmpty());
        QVERIFY(o.esmtppassw->text().isEmpty());
        QVERIFY(!o.esmtpusername->isEnabled());
        QVERIFY(!o.esmtppassw->isEnabled());
        QCOMPARE(w->set().esmtpusername, std::string());
        QCOMPARE(w->set().esmtppassw, std::string());
        QVERIFY(!w->set().cbSMTPkw);
        QTest::mouseClick(o.cbSMTPkw, Qt::LeftButton);  // on again
        QVERIFY(o.esmtpusername->isEnabled());
        QVERIFY(o.esmtppassw->isEnabled());

        QTest::mouseClick(o.cbmail, Qt::LeftButton);  // off
        QVERIFY(o.LOpt->isEnabled());
        QCOMPARE(o.LOpt->itemIndex(), kLOptClearBeforeRun);
        QVERIFY(!o.cbSMTPkw->isEnabled());
    }

    // "öffnen": the chosen set is read, a cancelled dialog changes nothing,
    // the heading is refreshed either way; during a run it refuses.
    void openASet()
    {
        BackupSet first = plainSet();
        first.EdZul = "01.01.2019 10:00:00";
        BackupSet second = plainSet();
        second.EdZul = "02.02.2019 11:00:00";
        second.ZS = {"/zwei"};
        auto w = window({writeSet(first)});
        const QString other = writeSet(second, "zwei.set");
        w->Label10->clear();

        w->ffnen1Click();  // cancelled
        QCOMPARE(w->TabSheet1->EdZul->text(), QString("01.01.2019 10:00:00"));
        QCOMPARE(w->Label10->text(), QString("Sicherungs-Einstellungen"));

        m_dialogs.openSet.push_back(other);
        w->ffnen1Click();
        QCOMPARE(w->TabSheet1->Edit1->text(), other);
        QCOMPARE(w->TabSheet1->EdZul->text(), QString("02.02.2019 11:00:00"));
        QCOMPARE(shown(w->TabSheet1->ZS), QString("/zwei"));
        QCOMPARE(w->hintText(), "Tessaro\r\nDatensicherung  wartend...\r\n" + other);
        QVERIFY(w->settingsLocked());  // "öffnen" does not change the lock

        w->fields().runInProgress = true;
        m_dialogs.openSet.push_back(path("job.set"));
        w->ffnen1Click();
        w->fields().runInProgress = false;
        QCOMPARE(m_dialogs.calls.last().kind, QString("message"));
        QCOMPARE(w->TabSheet1->Edit1->text(), other);
    }

    // While a run walks the backup list, the list cannot change.
    void backupListFrozenDuringARun()
    {
        fs::create_directories(spath("src"));
        std::ofstream(spath("src/a.txt")) << "a";
        BackupSet s = plainSet();
        s.ZS = {spath("src")};
        auto w = unlockedWindow({writeSet(s)});
        bool listEnabled = true, buttonEnabled = true;
        w->setPumpHook([&] {
            listEnabled = w->TabSheet1->ZS->isEnabled();
            buttonEnabled = w->TabSheet1->Button3->isEnabled();
        });
        QTest::mouseClick(w->Button5, Qt::LeftButton);
        QVERIFY(!listEnabled);
        QVERIFY(!buttonEnabled);
        QVERIFY(w->TabSheet1->ZS->isEnabled());
        QVERIFY(w->TabSheet1->Button3->isEnabled());
    }

    // "Daten wiederherstellen": tessarorest beside the program, the set
    // path as its one argument, also with blanks and quotes in it.
    void restoreProgramStart()
    {
        for (const QString name : {"Büro Set.set", "a\"b $x.set"}) {
            const QString set = writeSet(plainSet(), name);
            auto w = window({set});
            w->Datenwiederherstellen1Click();
            QCOMPARE(m_dialogs.calls.last().kind, QString("start"));
            QCOMPARE(m_dialogs.calls.last().text, QCoreApplication::applicationDirPath() + "/tessarorest");
            QCOMPARE(m_dialogs.calls.last().extra, set);
            QCOMPARE(Ttessaro::restoreProgramPath(), m_dialogs.calls.last().text);
        }
        auto w = window({});
        m_dialogs.startResult = false;
        w->Datenwiederherstellen1Click();
        QVERIFY(w->sbPanel0->text().startsWith("tessarorest konnte nicht gestartet werden"));
        QVERIFY(m_errors.isEmpty());
    }

    void infoAndConnectionTest()
    {
        auto w = window({});
        w->Info1Click();
        QCOMPARE(m_dialogs.calls.last().kind, QString("modal"));
        QCOMPARE(m_dialogs.calls.last().text, QString("Infovelor"));

        std::string host;
        w->setFtpConnectionTest([&](const BackupSet& set) {
            host = set.EFTPHost;
            return QString("verbunden");
        });
        w->set().EFTPHost = "ftp.example.org";
        QTest::mouseClick(w->TabSheet6->Button11, Qt::LeftButton);  // locked: no click
        QVERIFY(host.empty());
        w->bearbeiten1Click();
        QTest::mouseClick(w->TabSheet6->Button11, Qt::LeftButton);
        QCOMPARE(host, std::string("ftp.example.org"));
        QCOMPARE(m_dialogs.calls.last().kind, QString("message"));
        QCOMPARE(m_dialogs.calls.last().text, QString("verbunden"));
        QCOMPARE(m_dialogs.calls.last().extra, QString("Verbindung testen"));
    }

    // The close box hides; "Shutdown und beenden" asks; the tray's quit
    // asks only while the window is shown.
    void quitCommands()
    {
        TrayIcon::setAvailabilityForTests(true);
        auto w = window({writeSet(plainSet())});
        w->close();
        QTRY_VERIFY(!w->isVisible());
        QVERIFY(!w->isgross());
        QVERIFY(!m_quit);

        w->Tessaroanzeigen1Click();
        QVERIFY(w->isVisible());
        QVERIFY(w->isgross());
        m_dialogs.okCancel.push_back(false);
        w->shutdownundbeenden1Click();
        QCOMPARE(m_dialogs.calls.last().text, QString("Soll Tessaro wirklich beendet werden?"));
        QCOMPARE(m_dialogs.calls.last().extra, QString("schliessen"));
        QVERIFY(!m_quit);
        QVERIFY(!w->pwillSchliessen());
        m_dialogs.okCancel.push_back(true);
        w->Tessaroherunterfahrenundbeenden1Click();  // shown: the same question
        QVERIFY(m_quit);

        m_quit = false;
        auto hidden = window({writeSet(plainSet(), "zwei.set")});
        hidden->Tessaroverbergen1Click();
        QVERIFY(!hidden->isVisible());
        const int asked = m_dialogs.calls.size();
        hidden->Tessaroherunterfahrenundbeenden1Click();
        QCOMPARE(m_dialogs.calls.size(), asked);  // hidden: no question
        QVERIFY(m_quit);
    }

    // Settings changed and not saved are asked about before quitting:
    // "Abbrechen" stays, "Ja" saves (a cancelled save stays), "Nein" quits
    // without. Reading or saving the set makes them saved again.
    void quitWithUnsavedSettings()
    {
        const QString set = writeSet(plainSet());
        auto w = unlockedWindow({set});
        const auto quitAnswering = [&](int answer) {
            m_dialogs.okCancel.push_back(true);
            m_dialogs.yesNoCancel.push_back(answer);
            w->shutdownundbeenden1Click();
        };
        // Nothing changed: no second question.
        m_dialogs.okCancel.push_back(true);
        w->shutdownundbeenden1Click();
        QVERIFY(m_quit);
        QVERIFY(!m_dialogs.kinds().contains("yesNoCancel"));

        m_quit = false;
        w = unlockedWindow({set});
        w->TabSheet1->edZiel1->setText(path("neues Ziel"));
        quitAnswering(BackupDialogs::kCancel);
        QVERIFY(!m_quit);
        QCOMPARE(m_dialogs.calls.last().kind, QString("yesNoCancel"));
        QVERIFY(m_dialogs.calls.last().text.contains("nicht gespeichert"));
        quitAnswering(BackupDialogs::kYes);  // the save dialog is cancelled
        QVERIFY(!m_quit);
        QCOMPARE(m_dialogs.calls.last().kind, QString("saveSet"));
        m_dialogs.saveSet.push_back(set);
        quitAnswering(BackupDialogs::kYes);
        QVERIFY(m_quit);
        QVERIFY(readBytes(set.toStdString()).find("neues Ziel") != std::string::npos);

        m_quit = false;
        w = unlockedWindow({set});
        w->TabSheet1->edZiel1->setText(path("verworfen"));
        quitAnswering(BackupDialogs::kNo);
        QVERIFY(m_quit);
        QVERIFY(readBytes(set.toStdString()).find("verworfen") == std::string::npos);

        // The tray's own entries start a run and the restore program.
        m_quit = false;
        w = window({set});
        QCOMPARE(w->tray->Jetztsichern1->text(), QString("Jetzt sichern"));
        QCOMPARE(w->tray->Datenwiederherstellen2->text(), QString("Daten wiederherstellen"));
        w->tray->Jetztsichern1->trigger();
        QVERIFY(w->TabSheet4->Memo2->toPlainText().contains("*******************SAVE***********************"));
        w->tray->Datenwiederherstellen2->trigger();
        QCOMPARE(m_dialogs.calls.last().kind, QString("start"));
        QCOMPARE(m_dialogs.calls.last().extra, set);
    }

    // A close request during a run with the window hidden: shown again
    // with the warning, and the program goes on.
    void closeDuringARun()
    {
        TrayIcon::setAvailabilityForTests(true);
        fs::create_directories(spath("src"));
        std::ofstream(spath("src/a.txt")) << "a";
        BackupSet s = plainSet();
        s.ZS = {spath("src")};
        auto w = window({writeSet(s)});
        bool done = false;
        w->setPumpHook([&] {
            if (done)
                return;
            done = true;
            w->Tessaroverbergen1Click();
            w->Tessaroherunterfahrenundbeenden1Click();
        });
        QTest::mouseClick(w->Button5, Qt::LeftButton);
        QVERIFY(done);
        QVERIFY(!m_quit);
        QVERIFY(w->isVisible());
        QVERIFY(w->isgross());
        QVERIFY(!w->pwillSchliessen());
        QCOMPARE(m_dialogs.calls.last().text, QString("Tessaro sichert gerade Daten und sollte nicht beendet werden!"));
    }

    // Without a notification area the window is never hidden where nobody
    // could reach it: the minimised start, "Tessaro verbergen" and the
    // close box minimise it. With one, they hide it.
    void withoutANotificationArea_data()
    {
        QTest::addColumn<bool>("tray");
        QTest::newRow("no tray") << false;
        QTest::newRow("tray") << true;
    }
    void withoutANotificationArea()
    {
        QFETCH(bool, tray);
        TrayIcon::setAvailabilityForTests(tray);
        BackupSet s = plainSet();
        s.cbkl = true;
        auto w = window({writeSet(s)});
        QTRY_VERIFY(!w->ETim->isActive());
        QTRY_VERIFY(!w->isgross());
        if (tray) {
            QTRY_VERIFY(!w->isVisible());
        } else {
            QTRY_VERIFY(w->isMinimized());
            QVERIFY(w->isVisible());
        }

        w->Tessaroanzeigen1Click();
        QTRY_VERIFY(w->isVisible() && !w->isMinimized());
        QVERIFY(w->isgross());
        w->Tessaroverbergen1Click();
        QVERIFY(!w->isgross());
        QCOMPARE(w->isVisible(), !tray);

        w->Tessaroanzeigen1Click();
        QTRY_VERIFY(w->isVisible() && !w->isMinimized());
        w->close();
        QTRY_VERIFY(!w->isgross());
        QTRY_COMPARE(w->isVisible(), !tray);
        if (!tray)
            QTRY_VERIFY(w->isMinimized());
        QVERIFY(!m_quit);
    }

    // The page "Autostart": the current set into the Startup folder (a
    // desktop entry that starts this program hidden with the set), listed,
    // removed again; without a selection nothing goes; the task planning
    // for the set.
    void autostartPage()
    {
        const QString set = writeSet(plainSet(), "Buero.2024.set");
        auto w = unlockedWindow({set});
        AutostartPage& a = *w->TabSheet7;
        QCOMPARE(a.aus2->count(), 0);
        QTest::mouseClick(a.Button7, Qt::LeftButton);
        const QString entry = path("config/autostart/Buero.2024.desktop");
        QVERIFY(QFile::exists(entry));
        const std::string text = readBytes(entry.toStdString());
        QVERIFY(text.find("Comment=Datensicherung Buero.2024.set\n") != std::string::npos);
        QVERIFY(text.find(" -m\n") != std::string::npos);
        QCOMPARE(shown(a.aus2), QString("Buero.2024.desktop"));

        a.aus2->clearSelection();
        QTest::mouseClick(a.Button8, Qt::LeftButton);  // nothing selected
        QVERIFY(QFile::exists(entry));
        a.aus2->setCurrentRow(0);
        QTest::mouseClick(a.Button8, Qt::LeftButton);
        QVERIFY(!QFile::exists(entry));
        QCOMPARE(a.aus2->count(), 0);
        QVERIFY(m_errors.isEmpty());
        QVERIFY(!m_dialogs.kinds().contains("error"));

        QTest::mouseClick(a.Button6, Qt::LeftButton);
        QCOMPARE(m_dialogs.calls.last().kind, QString("plan"));
        QCOMPARE(m_dialogs.calls.last().text, QCoreApplication::applicationDirPath() + "/tessaroplan");
        QCOMPARE(m_dialogs.calls.last().extra, set + "|--enable");
    }

    // "-m" after the set (as the autostart entries start the program):
    // hidden into the tray after the start.
    void startMinimizedArgument()
    {
        TrayIcon::setAvailabilityForTests(true);
        auto w = window({writeSet(plainSet()), "-m"});
        QVERIFY(w->startMinimized());
        QVERIFY(!w->Machsdirekt());
        QTRY_VERIFY(!w->isVisible());
        QVERIFY(!w->isgross());
    }

    // The end of the session through the window: while a daily backup is
    // due the lock is held; a session end cancels, runs the backup from the
    // event loop on the page "Log", and the lock goes.
    void dailyBackupAtTheEndOfTheSession()
    {
        fs::create_directories(spath("src"));
        std::ofstream(spath("src/a.txt")) << "a";
        BackupSet s = plainSet();
        s.edIntervall = "täglich um 23:00";
        s.ZS = {spath("src")};
        auto w = window({writeSet(s)});
        FixedClock clock{LocalDateTime{2019, 3, 5, 17, 0, 0}};
        w->setClock(clock);
        QVERIFY(w->sessionEnd().lockHeld());

        struct Query : SessionEndQuery {
            int cancelled = 0;
            void cancel() override { ++cancelled; }
        } query;
        w->ftp->setCurrentIndex(Ttessaro::kSavePage);
        QVERIFY(!w->sessionEnd().WMQueryEndSession(query));
        QCOMPARE(query.cancelled, 1);
        QTRY_VERIFY(w->fields().HabGesichert);
        QCOMPARE(w->ftp->currentIndex(), int(Ttessaro::kLogPage));
        QVERIFY(w->TabSheet4->Memo2->toPlainText().contains("*******************SAVE***********************"));
        QVERIFY(!w->sessionEnd().lockHeld());
        QVERIFY(m_power.calls.back() == "ReleaseShutdownBlock");

        // Saved since the start: the close decision answers. The first
        // query hid the window into the tray (showing it for the backup
        // left isgross so), so now the session may end.
        QVERIFY(!w->isgross());
        Query again;
        QVERIFY(w->sessionEnd().WMQueryEndSession(again));
        QCOMPARE(again.cancelled, 0);
    }

    // A run animates the tray with its own pictures and ends on image 1.
    void trayPicturesDuringARun()
    {
        fs::create_directories(spath("src"));
        std::ofstream(spath("src/a.txt")) << "a";
        BackupSet s = plainSet();
        s.ZS = {spath("src")};
        auto w = window({writeSet(s)});
        QSet<int> images;
        bool animated = false;
        w->setPumpHook([&] {
            animated = animated || w->trayAnimated();
            images.insert(w->tray->image());
        });
        w->tray->setAnimated(true);
        QTest::qWait(700);
        QVERIFY(w->tray->image() != 1);
        w->tray->setAnimated(false);
        w->tray->setImage(1);
        QTest::mouseClick(w->Button5, Qt::LeftButton);
        QVERIFY(animated);
        QVERIFY(!w->trayAnimated());
        QCOMPARE(w->tray->image(), 1);
    }

    // During SAVE the bottom of the window shows the files and bytes done of
    // the counted total; pb follows it; both are cleared after the step.
    void progressDuringSave()
    {
        for (int i = 0; i < 40; ++i) {
            fs::create_directories(spath("src/d" + QString::number(i % 4)));
            std::ofstream(spath("src/d" + QString::number(i % 4) + "/f" + QString::number(i) + ".txt")) << "x";
        }
        BackupSet s = plainSet();
        s.ZS = {spath("src")};
        auto w = window({writeSet(s)});
        QStringList seen;
        const QRegularExpression figures(
            "^(\\d+ Dateien?, [\\d,]+ (Bytes?|kB) \\(gezählt: \\d+ Dateien?, .*\\)"
            "|\\d+ von 40 Dateien, \\d+ Bytes von 40 Bytes, \\d+ %(, noch .*)?)$");
        w->setPumpHook([&] {
            if (w->Fortschritt->isVisible())
                seen << w->Fortschritt->text();
        });
        QTest::mouseClick(w->Button5, Qt::LeftButton);
        QVERIFY(!seen.isEmpty());
        for (const QString& text : seen)
            QVERIFY2(figures.match(text).hasMatch(), qPrintable(text));
        QVERIFY(w->Fortschritt->isHidden());
        QCOMPARE(w->pb->value(), 0);
    }

    // What the window says about the last run, in every state, until a good
    // run follows: the tray picture and tooltip, the state block of the
    // page "Sichern", the title and the balloon at the end of the run.
    void stateOfTheLastResult()
    {
        writeIni("[PROG]\r\nWarnTage=5\r\n");
        fs::create_directories(spath("src"));
        std::ofstream(spath("src/a.txt")) << "a";
        BackupSet s = plainSet();
        s.ZS = {spath("src")};
        s.edIntervall = "täglich um 22:00";
        s.mi = "00";
        const QString set = writeSet(s);
        FixedClock clock({2026, 12, 16, 22, 36, 0});
        auto w = window({set});
        w->setClock(clock);
        QTest::qWait(0);  // the check after the set was read
        QCOMPARE(w->tray->look(), TrayIcon::Look::None);
        QCOMPARE(w->TabSheet1->StandText->text(),
                 QString("Letzte Sicherung: noch keine\nNächste Sicherung: 17.12.2026 22:00"));

        struct Case {
            const char* name;
            std::function<void()> prepare;
            TrayIcon::Look look;
            QString result;  // the last result's text
            QString title;
        };
        const QString when = "17.12.2026 22:36 \u2013 ";
        const Case cases[] = {
            {"good", [] {}, TrayIcon::Look::Good, when + "erfolgreich, 1 Datei, 1 Byte", "tessaro"},
            {"errors (a folder renamed)", [&] { fs::rename(spath("src"), spath("src2")); }, TrayIcon::Look::Errors,
             when + "mit 1 Fehler, 0 Dateien, 0 Bytes", "tessaro - Letzte Sicherung mit 1 Fehler"},
            {"failed (no target)",
             [&] {
                 w->set().edZiel1 = spath("fehlt/ganz");
                 w->refreshControls();
             },
             TrayIcon::Look::Failed, when + "fehlgeschlagen: kein benutzbares Ziellaufwerk",
             "tessaro - Letzte Sicherung fehlgeschlagen"},
            {"aborted",
             [&] {
                 w->set().edZiel1 = spath("store");
                 w->refreshControls();
                 fs::rename(spath("src2"), spath("src"));
                 w->setPumpHook([&] { w->Button15->click(); });
             },
             TrayIcon::Look::Errors, when + "abgebrochen, 0 Dateien, 0 Bytes", "tessaro - Letzte Sicherung abgebrochen"},
            {"good again", [&] { w->setPumpHook({}); }, TrayIcon::Look::Good, when + "erfolgreich, 0 Dateien, 0 Bytes",
             "tessaro"},
        };
        int day = 17;
        for (const Case& c : cases) {
            qInfo() << c.name;
            c.prepare();
            clock.set({2026, 12, day, 22, 36, 0});
            QTest::mouseClick(w->Button5, Qt::LeftButton);
            const QString result = QString(c.result).replace("17.12.", QString::number(day) + ".12.");
            const QString next = QString("Nächste Sicherung: %1.12.2026 22:00").arg(day + 1);
            QCOMPARE(w->tray->look(), c.look);
            QCOMPARE(w->tray->toolTip(),
                     "Tessaro\r\nwartend....\r\n" + w->TabSheet1->edZiel->text() + "\r\nLetzte Sicherung: " + result
                         + "\r\n" + next);
            QCOMPARE(w->TabSheet1->StandText->text(), "Letzte Sicherung: " + result + "\n" + next);
            QCOMPARE(w->windowTitle(), c.title);
            QCOMPARE(w->tray->lastResultBalloon(), "Tessaro\nLetzte Sicherung: " + result + "\n" + next);
            ++day;
        }

        // Overdue: five days without a good run; the warning's own picture,
        // the warning in the block and the title. A failed run outranks it.
        clock.set({2026, 12, 27, 8, 0, 0});
        w->checkOverdue();
        QCOMPARE(w->tray->look(), TrayIcon::Look::Overdue);
        QVERIFY(w->windowTitle().startsWith("tessaro - Warnung: seit 5 Tagen keine erfolgreiche Datensicherung"));
        QVERIFY(w->TabSheet1->StandText->text().endsWith(w->overdueWarning()));
        w->set().edZiel1 = spath("fehlt/ganz");
        w->refreshControls();
        QTest::mouseClick(w->Button5, Qt::LeftButton);
        QCOMPARE(w->tray->look(), TrayIcon::Look::Failed);
        QVERIFY(w->windowTitle().startsWith("tessaro - Letzte Sicherung fehlgeschlagen - Warnung: "));

        // The pictures differ from each other and from the still picture.
        QList<QImage> pictures;
        for (auto look : {TrayIcon::Look::Good, TrayIcon::Look::Errors, TrayIcon::Look::Failed, TrayIcon::Look::Overdue})
            pictures << w->tray->lookIcon(look).pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
        for (int i = 0; i < pictures.size(); ++i)
            for (int j = i + 1; j < pictures.size(); ++j)
                QVERIFY(pictures[i] != pictures[j]);
        // A new window on the same set (a restart) shows the same state.
        auto again = window({set});
        again->setClock(clock);
        again->checkOverdue();
        QCOMPARE(again->tray->look(), TrayIcon::Look::Failed);
        QCOMPARE(again->windowTitle(), w->windowTitle());
    }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
