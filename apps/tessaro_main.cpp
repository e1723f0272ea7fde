// tessaro: the backup program.
//
//   tessaro [SETFILE [-i | -m]]
//
// SETFILE is read after the defaults file; "-i" (exactly so, and only after
// a set file) makes one backup run about 300 ms after start and ends the
// program with the run's exit code (0 all saved, 1 no run made: set file
// missing, unreadable or no set, or another run in progress; 3 with
// errors); "-m" hides the window into the tray about
// 300 ms after start (the autostart entries start the program so). Without a display (neither DISPLAY nor
// WAYLAND_DISPLAY set, and no QT_QPA_PLATFORM chosen) the program runs on
// Qt's offscreen platform, so the one-shot mode works from cron, a systemd
// timer or CI.

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdlib>

#include "backup_window/about_dialog.h"
#include "backup_window/countdown_dialog.h"
#include "backup_window/main_window.h"
#include "backup_window/schedule_dialog.h"

namespace {

bool hasDisplay()
{
    const auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
}

}  // namespace

int main(int argc, char** argv)
{
#if !defined(_WIN32) && !defined(__APPLE__)
    if (!hasDisplay())
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
#endif
    QApplication app(argc, argv);
    QApplication::setApplicationName("tessaro");
    QApplication::setApplicationDisplayName("tessaro");

    // German texts of Qt's own buttons and boxes (Ja/Nein/Abbrechen).
    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale(QLocale::German, QLocale::Germany), "qtbase", "_",
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslator);
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));

    QStringList args = QApplication::arguments();
    args.removeFirst();

    // Creation order: the main window first, then the about box, the
    // schedule dialog and the countdown dialog, each made once for the life
    // of the program.
    Ttessaro window(args);
    TInfovelor about(&window);
    TFZeitplan zeitplan(window);
    TCDC countdown(&window);
    window.useDialogs(&about, &zeitplan, &countdown);
    window.show();
    return QApplication::exec();
}
