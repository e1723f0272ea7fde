#include "backup_window/tray_icon.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {

// -1: ask the platform; 0/1: what a test set.
int g_availableForTests = -1;

constexpr int kFrameMs = 250;
constexpr int kStillImage = 1;

// The pictures of the image list: 1 is the still icon (a drum with a
// check), 0, 2, 3 and 4 the frames of the animation (the circling arrow).
std::vector<QIcon> loadImages()
{
    std::vector<QIcon> images;
    for (int i = 0; i < 5; ++i) {
        QIcon icon;
        for (int size : {32, 64})
            icon.addFile(QString(":/tessaro/tray%1-%2.png").arg(i).arg(size), QSize(size, size));
        images.push_back(icon);
    }
    return images;
}

}  // namespace

TrayIcon::TrayIcon(QObject* parent) : QObject(parent), m_images(loadImages())
{
    vtb = new QSystemTrayIcon(this);
    vtb->setObjectName("vtb");
    vtb->setIcon(m_images[kStillImage]);

    PopupMenu1 = new QMenu;
    PopupMenu1->setObjectName("PopupMenu1");
    Tessaroanzeigen1 = PopupMenu1->addAction("Tessaro anzeigen");
    Tessaroanzeigen1->setObjectName("Tessaroanzeigen1");
    Tessaroverbergen1 = PopupMenu1->addAction("Tessaro verbergen");
    Tessaroverbergen1->setObjectName("Tessaroverbergen1");
    PopupMenu1->addSeparator();
    Tessaroherunterfahrenundbeenden1 = PopupMenu1->addAction("Tessaro herunterfahren und beenden");
    Tessaroherunterfahrenundbeenden1->setObjectName("Tessaroherunterfahrenundbeenden1");
    vtb->setContextMenu(PopupMenu1);

    connect(Tessaroanzeigen1, &QAction::triggered, this, &TrayIcon::showRequested);
    connect(Tessaroverbergen1, &QAction::triggered, this, &TrayIcon::hideRequested);
    connect(Tessaroherunterfahrenundbeenden1, &QAction::triggered, this, &TrayIcon::quitRequested);
    connect(vtb, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            emit showRequested();
    });

    m_timer = new QTimer(this);
    m_timer->setInterval(kFrameMs);
    connect(m_timer, &QTimer::timeout, this, &TrayIcon::nextFrame);

    // Shown also where no notification area exists yet: the platform puts
    // the icon there as soon as one comes up (a panel started after us).
    // The offscreen platform of tests and of the one-shot start without a
    // display has none and never will.
    if (QGuiApplication::platformName() != "offscreen")
        vtb->show();
}

TrayIcon::~TrayIcon()
{
    delete PopupMenu1;
}

bool TrayIcon::available() const
{
    if (g_availableForTests >= 0)
        return g_availableForTests == 1;
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayIcon::setAvailabilityForTests(std::optional<bool> available)
{
    g_availableForTests = available ? (*available ? 1 : 0) : -1;
}

void TrayIcon::ShowHint(const QString& t1, const QString& t2, const QString& t3)
{
    m_hintText = t1 + "\r\n" + t2 + "\r\n" + t3;
    vtb->setToolTip(m_hintText);
    if (QSystemTrayIcon::isSystemTrayAvailable() && QSystemTrayIcon::supportsMessages())
        vtb->showMessage(t1, t2 + "\r" + t3, QSystemTrayIcon::Information, 5000);
}

void TrayIcon::showWarning(const QString& title, const QString& text)
{
    ++m_warnings;
    if (QSystemTrayIcon::isSystemTrayAvailable() && QSystemTrayIcon::supportsMessages())
        vtb->showMessage(title, text, QSystemTrayIcon::Warning, 10000);
}

void TrayIcon::setAnimated(bool animated)
{
    m_animated = animated;
    if (animated) {
        if (!m_timer->isActive())
            m_timer->start();
    } else {
        m_timer->stop();
    }
}

void TrayIcon::setImage(int image)
{
    if (image < 0 || image >= static_cast<int>(m_images.size()))
        return;
    m_image = image;
    vtb->setIcon(m_images[static_cast<std::size_t>(image)]);
}

QIcon TrayIcon::stillIcon() const
{
    return m_images[kStillImage];
}

void TrayIcon::nextFrame()
{
    int next = (m_image + 1) % static_cast<int>(m_images.size());
    if (next == kStillImage)
        next = kStillImage + 1;
    setImage(next);
}
