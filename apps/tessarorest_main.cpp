// tessarorest: the restore program.
//
//   tessarorest [SETFILE | STOREFILE]
//
// A store file with the extension ".bkz", ".BKZ", ".bk0" or ".BK0" (exactly
// so) opens the single-file window "Tessaro DoubleKlick"; anything else, or
// nothing, the main window "tessaro Wiederherstellen" with that set read.
// The temporary files opened from the store (deciphered) are removed when
// the program ends, also when it is ended by SIGTERM, SIGINT or SIGHUP.

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTimer>
#include <QTranslator>
#include <csignal>
#include <cstdio>
#include <string>

#include "restore/qt_restore_start.h"
#include "restore/restore_rules.h"

namespace {

volatile std::sig_atomic_t g_endRequested = 0;

extern "C" void onEndSignal(int)
{
    g_endRequested = 1;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("tessarorest");

    // German texts of Qt's own buttons and boxes (Ja/Nein/Abbrechen).
    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale(QLocale::German, QLocale::Germany), "qtbase", "_",
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslator);
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));

    QStringList args = QApplication::arguments();
    args.removeFirst();
    tessarorest::RestoreStart start = tessarorest::createRestoreStartWindow(args);

    // Ended from outside: close the window as the user would (a running
    // restore stops after the entry at hand), then leave the event loop.
    std::signal(SIGTERM, onEndSignal);
    std::signal(SIGINT, onEndSignal);
#ifdef SIGHUP
    std::signal(SIGHUP, onEndSignal);
#endif
    QTimer endPoll;
    endPoll.setInterval(200);
    QObject::connect(&endPoll, &QTimer::timeout, [&] {
        if (!g_endRequested)
            return;
        endPoll.stop();
        start.window->close();
        QCoreApplication::quit();
    });
    endPoll.start();

    start.window->show();
    const int rc = QApplication::exec();
    start.window.reset();
    for (const std::string& left : tessaro::tempOpenFiles().removeAll())
        std::fprintf(stderr, "tessarorest: %s kann nicht gelöscht werden\n", left.c_str());
    return rc;
}
