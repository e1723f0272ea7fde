#pragma once
// The page "FTP-Ütra" (TabSheet5) of the backup window. It holds the place
// of the FTP browser, which comes with its own work; until then it says so.
// Offered only while the internet switch is on.

#include <QWidget>

class QLabel;

class FtpTransferPage : public QWidget {
    Q_OBJECT

public:
    explicit FtpTransferPage(QWidget* parent = nullptr);

    QLabel* Label1 = nullptr;
};
