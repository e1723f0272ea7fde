#pragma once
// How the restore program starts: its first argument decides between the
// single-file window TExplF and the main window Ttessaro
// (restoreStartModeFor), and the application title follows.

#include <QStringList>
#include <QWidget>
#include <memory>

#include "restore/restore_rules.h"

namespace tessarorest {

struct RestoreStart {
    tessaro::RestoreStartMode mode = tessaro::RestoreStartMode::MainWindow;
    std::unique_ptr<QWidget> window;  // TExplF or Ttessaro, not yet shown
};

// Sets the application title and creates the window for `args` (the
// program's arguments without the program name; only the first counts).
RestoreStart createRestoreStartWindow(const QStringList& args);

}  // namespace tessarorest
