#include "backup_window/about_dialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "system/host.h"
#include "tessaro_version.h"

QString ReadVersionInfo()
{
    return QStringLiteral(TESSARO_VERSION);
}

namespace {

// Each value is shown in a label 245 pixels wide on a white background so that it reads as a
// field. setAutoFillBackground is needed, or the palette's Window colour would not be painted.
// Mouse selection lets the user copy the text.
QLabel* valueField(QWidget* parent, const QString& name)
{
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setFixedWidth(245);
    l->setAutoFillBackground(true);
    QPalette p = l->palette();
    p.setColor(QPalette::Window, Qt::white);
    l->setPalette(p);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

// Paints the logo in code, so no image file is needed: a navy rounded square inset 4 px (40x40,
// corner radius 8) on a transparent 48x48 pixmap, with a bold white "t" at 28 px.
QPixmap logo()
{
    QPixmap pm(48, 48);
    pm.fill(Qt::transparent);
    QPainter painter(&pm);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0, 0, 128));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(4, 4, 40, 40, 8, 8);
    painter.setPen(Qt::white);
    QFont f = painter.font();
    f.setBold(true);
    f.setPixelSize(28);
    painter.setFont(f);
    // Centring the letter in the whole 48 px pixmap also centres it in the square, because the
    // square is inset 4 px on every side.
    painter.drawText(pm.rect(), Qt::AlignCenter, "t");
    return pm;
}

}  // namespace

TInfovelor::TInfovelor(QWidget* parent) : QDialog(parent)
{
    setObjectName("Infovelor");
    setWindowTitle("Infovelor");
    // Removes the "?" button that some platforms put in a dialog's title bar.
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto* product = new QLabel("tessaro", this);
    product->setObjectName("Label1");
    QFont big = product->font();
    big.setPointSize(24);
    big.setBold(true);
    product->setFont(big);
    product->setStyleSheet("color: navy;");
    auto* picture = new QLabel(this);
    picture->setObjectName("Image1");
    picture->setPixmap(logo());

    auto* maker = new QLabel("Datensicherungs-Tool von Velor", this);
    maker->setObjectName("Label2");
    QFont bold = maker->font();
    bold.setBold(true);
    maker->setFont(bold);

    LblDateiVersion = valueField(this, "LblDateiVersion");
    LblBeschreibung = valueField(this, "LblBeschreibung");
    LblCopyright = valueField(this, "LblCopyright");
    LblDateiVersion->setText(ReadVersionInfo());
    LblBeschreibung->setText("Tool zur Datensicherung");
    LblCopyright->setText("\u00A9 Velor. Alle Rechte vorbehalten.");

    auto* rows = new QGridLayout;
    rows->addWidget(new QLabel("Dateiversion", this), 0, 0);
    rows->addWidget(LblDateiVersion, 0, 1);
    rows->addWidget(new QLabel("Beschreibung", this), 1, 0);
    rows->addWidget(LblBeschreibung, 1, 1);
    rows->addWidget(new QLabel("Copyright", this), 2, 0);
    rows->addWidget(LblCopyright, 2, 1);

    Button2 = new QPushButton("Datenschutz / Lizenz", this);
    Button2->setObjectName("Button2");
    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton), "&Schließen", this);
    BitBtn1->setObjectName("BitBtn1");
    // Makes Enter close the dialog.
    BitBtn1->setDefault(true);
    connect(Button2, &QPushButton::clicked, this, &TInfovelor::Button2Click);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);

    auto* head = new QHBoxLayout;
    head->addWidget(product);
    head->addStretch();
    head->addWidget(picture);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Button2);
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    auto* all = new QVBoxLayout(this);
    all->addLayout(head);
    all->addWidget(maker);
    all->addLayout(rows);
    all->addLayout(buttons);
    // Fixes the dialog at the size its layout asks for, so the user cannot resize it. Its width
    // follows from the fixed 245 px value fields.
    all->setSizeConstraint(QLayout::SetFixedSize);
}

void TInfovelor::Button2Click()
{
    const QString dir = QCoreApplication::applicationDirPath();
    // The path is built from the program's folder rather than the working directory, so the same
    // file is found however the program was started.
    const QString pdf = QDir(dir).filePath("lizenz.pdf");
    (void)tessaro::ShellOpen(pdf.toStdString(), "", dir.toStdString(), tessaro::SW_SHOWNORMAL_);
}
