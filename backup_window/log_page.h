#pragma once
// The page "Log" (TabSheet4) of the backup window: the run log in Memo2,
// read-only, usable while the settings are locked.

#include <QWidget>

class QPlainTextEdit;

class LogPage : public QWidget {
    Q_OBJECT

public:
    explicit LogPage(QWidget* parent = nullptr);

    QPlainTextEdit* Memo2 = nullptr;
};
