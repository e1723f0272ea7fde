/*
 * A placeholder page that shows one centred, wrapped notice that the FTP browsing is not yet
 * available.
 */
#include "backup_window/ftp_transfer_page.h"

#include <QLabel>
#include <QVBoxLayout>

FtpTransferPage::FtpTransferPage(QWidget* parent) : QWidget(parent)
{
    setObjectName("TabSheet5");
    Label1 = new QLabel("Das Durchsuchen der FTP-Kopie der Sicherung ist in dieser Version noch nicht "
                        "verfügbar.",
                        this);
    Label1->setObjectName("Label1");
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(this);
    // Stretches above and below keep the notice vertically centred.
    layout->addStretch();
    layout->addWidget(Label1);
    layout->addStretch();
}
