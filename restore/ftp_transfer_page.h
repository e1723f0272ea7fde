#pragma once
// The page "FTP-Ütra" of the restore program, shown only when the set
// enables FTP. It holds the place of the FTP browser, which the ftp/ folder
// provides for both programs; until then it says so.

#include <QWidget>

class QLabel;

namespace tessarorest {

class FtpTransferPage : public QWidget {
    Q_OBJECT

public:
    explicit FtpTransferPage(QWidget* parent = nullptr);

    QLabel* Label1 = nullptr;
};

}  // namespace tessarorest
