#include "backup_window/tray_icon.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QTimer>
#include <functional>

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

// The still picture with a badge over its check mark: a disc in `colour`
// with a white rim and a white mark drawn by `mark` into the given square.
QIcon badged(const QIcon& still, const QColor& colour, const std::function<void(QPainter&, const QRectF&)>& mark)
{
    QIcon icon;
    for (int size : {32, 64}) {
        QPixmap pm = still.pixmap(QSize(size, size));
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal d = size * 0.58;
        const QRectF disc(size - d - 0.5, size - d - 0.5, d, d);
        p.setPen(QPen(Qt::white, size / 16.0));
        p.setBrush(colour);
        p.drawEllipse(disc);
        mark(p, disc.adjusted(d * 0.27, d * 0.27, -d * 0.27, -d * 0.27));
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

QPen whitePen(qreal width)
{
    QPen white(Qt::white, width);
    white.setCapStyle(Qt::RoundCap);
    return white;
}

std::vector<QIcon> lookIcons(const QIcon& still)
{
    const QIcon errors = badged(still, QColor(0xE0, 0xA0, 0x00), [](QPainter& p, const QRectF& r) {
        p.setPen(whitePen(r.width() * 0.26));
        p.drawLine(QPointF(r.center().x(), r.top()), QPointF(r.center().x(), r.top() + r.height() * 0.55));
        p.drawPoint(QPointF(r.center().x(), r.bottom()));
    });
    const QIcon failed = badged(still, QColor(0xD0, 0x20, 0x20), [](QPainter& p, const QRectF& r) {
        p.setPen(whitePen(r.width() * 0.26));
        p.drawLine(r.topLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomLeft());
    });
    const QIcon overdue = badged(still, QColor(0xE0, 0x60, 0x00), [](QPainter& p, const QRectF& r) {
        p.setPen(whitePen(r.width() * 0.16));
        p.setBrush(Qt::NoBrush);
        const qreal g = r.width() * 0.12;
        p.drawEllipse(r.adjusted(-g, -g, g, g));
        p.drawLine(r.center(), QPointF(r.center().x(), r.top() + r.height() * 0.1));
        p.drawLine(r.center(), QPointF(r.right() - r.width() * 0.15, r.center().y()));
    });
    // By Look: None and Good keep the still picture.
    return {still, still, errors, failed, overdue};
}

}  // namespace

TrayIcon::TrayIcon(QObject* parent) : QObject(parent), m_images(loadImages())
{
    m_lookIcons = lookIcons(m_images[kStillImage]);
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
    Jetztsichern1 = PopupMenu1->addAction("Jetzt sichern");
    Jetztsichern1->setObjectName("Jetztsichern1");
    Datenwiederherstellen2 = PopupMenu1->addAction("Daten wiederherstellen");
    Datenwiederherstellen2->setObjectName("Datenwiederherstellen2");
    PopupMenu1->addSeparator();
    Tessaroherunterfahrenundbeenden1 = PopupMenu1->addAction("Tessaro herunterfahren und beenden");
    Tessaroherunterfahrenundbeenden1->setObjectName("Tessaroherunterfahrenundbeenden1");
    vtb->setContextMenu(PopupMenu1);

    connect(Tessaroanzeigen1, &QAction::triggered, this, &TrayIcon::showRequested);
    connect(Tessaroverbergen1, &QAction::triggered, this, &TrayIcon::hideRequested);
    connect(Tessaroherunterfahrenundbeenden1, &QAction::triggered, this, &TrayIcon::quitRequested);
    connect(Jetztsichern1, &QAction::triggered, this, &TrayIcon::backupRequested);
    connect(Datenwiederherstellen2, &QAction::triggered, this, &TrayIcon::restoreRequested);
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
    applyToolTip();
    if (QSystemTrayIcon::isSystemTrayAvailable() && QSystemTrayIcon::supportsMessages())
        vtb->showMessage(t1, t2 + "\r" + t3, QSystemTrayIcon::Information, 5000);
}

void TrayIcon::showWarning(const QString& title, const QString& text)
{
    ++m_warnings;
    if (QSystemTrayIcon::isSystemTrayAvailable() && QSystemTrayIcon::supportsMessages())
        vtb->showMessage(title, text, QSystemTrayIcon::Warning, 10000);
}

void TrayIcon::setLook(Look look)
{
    m_look = look;
    if (!m_animated && m_image == kStillImage)
        vtb->setIcon(stateIcon());
}

QIcon TrayIcon::stateIcon() const
{
    return m_lookIcons[static_cast<std::size_t>(m_look)];
}

QIcon TrayIcon::lookIcon(Look look) const
{
    return m_lookIcons[static_cast<std::size_t>(look)];
}

void TrayIcon::setStateLines(const QString& lines)
{
    m_stateLines = lines;
    applyToolTip();
}

QString TrayIcon::toolTip() const
{
    return m_stateLines.isEmpty() ? m_hintText : m_hintText + "\r\n" + m_stateLines;
}

void TrayIcon::applyToolTip()
{
    vtb->setToolTip(toolTip());
}

void TrayIcon::showResult(const QString& title, const QString& text, Look look)
{
    m_lastBalloon = title + "\n" + text;
    const auto icon = look == Look::Failed                          ? QSystemTrayIcon::Critical
                      : look == Look::Good || look == Look::None ? QSystemTrayIcon::Information
                                                                   : QSystemTrayIcon::Warning;
    if (QSystemTrayIcon::isSystemTrayAvailable() && QSystemTrayIcon::supportsMessages())
        vtb->showMessage(title, text, icon, 10000);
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
    vtb->setIcon(image == kStillImage ? stateIcon() : m_images[static_cast<std::size_t>(image)]);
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
