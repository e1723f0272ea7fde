/*
 * Picks the start mode from the first argument only and sets the display name that the message
 * boxes use as their title. It then builds TExplF with just that argument, or Ttessaro with all of
 * them.
 */
#include "restore/qt_restore_start.h"

#include <QGuiApplication>

#include "restore/restore_main_window.h"
#include "restore/single_file_window.h"

namespace tessarorest {

RestoreStart createRestoreStartWindow(const QStringList& args)
{
    RestoreStart start;
    const QString first = args.isEmpty() ? QString() : args.first();
    start.mode = tessaro::restoreStartModeFor(first.toStdString());
    QGuiApplication::setApplicationDisplayName(QString::fromUtf8(tessaro::restoreApplicationTitle(start.mode)));
    if (start.mode == tessaro::RestoreStartMode::SingleFile)
        start.window = std::make_unique<TExplF>(QStringList{first});
    else
        start.window = std::make_unique<Ttessaro>(args);
    return start;
}

}  // namespace tessarorest
