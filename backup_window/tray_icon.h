#pragma once
// TrayIcon: the backup program's icon in the notification area (vtb) and
// everything that belongs to it: the still picture (image 1) and the
// animation while a run works, the notices (ShowHint: a balloon and the
// tooltip), and the tray menu with "Tessaro anzeigen", "Tessaro verbergen"
// and "Tessaro herunterfahren und beenden", and between them "Jetzt
// sichern" and "Daten wiederherstellen". A click on the icon asks to
// show the window.
//
// The still picture tells the state of the set (setLook): the drum with
// the green check while the last run saved everything (and before the
// first), with a yellow "!" after errors or an aborted run, a red cross
// after a failed run, an orange clock while the set is overdue. The
// tooltip is the last notice followed by the state's lines (the last
// result, the next run).
//
// The icon is active for the whole life of the program, also on a desktop
// that has no notification area at start (it appears when one comes up).
// available() tells whether there is one now: only then can the window
// hide into it; without one the window minimises into the task bar
// instead, so the user can always reach it.

#include <QIcon>
#include <QObject>
#include <QString>
#include <optional>
#include <vector>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QTimer;

class TrayIcon : public QObject {
    Q_OBJECT

public:
    explicit TrayIcon(QObject* parent = nullptr);
    ~TrayIcon() override;

    QSystemTrayIcon* vtb = nullptr;
    QMenu* PopupMenu1 = nullptr;  // the tray menu
    QAction* Tessaroanzeigen1 = nullptr;
    QAction* Tessaroverbergen1 = nullptr;
    QAction* Jetztsichern1 = nullptr;            // "Jetzt sichern"
    QAction* Datenwiederherstellen2 = nullptr;   // "Daten wiederherstellen"
    QAction* Tessaroherunterfahrenundbeenden1 = nullptr;

    // A notification area exists now (the test seam can say otherwise).
    bool available() const;
    // Tests: pretend there is (true) or is not (false) a notification
    // area; nullopt asks the platform again.
    static void setAvailabilityForTests(std::optional<bool> available);

    // Balloon with title t1 and the text t2, CR, t3, the information icon,
    // 5000 ms (where the area shows messages); the tooltip t1, CR LF, t2,
    // CR LF, t3 always.
    void ShowHint(const QString& t1, const QString& t2, const QString& t3);
    const QString& hintText() const { return m_hintText; }
    // A warning balloon (title, text, the warning icon, 10 s) where the
    // area shows messages; the tooltip stays. Counted for tests.
    void showWarning(const QString& title, const QString& text);
    int warningsShown() const { return m_warnings; }

    // The state's still picture (run/last_result.h) and the tooltip's lines
    // after the notice; a result balloon (the warning icon unless `look` is
    // good), counted for tests.
    enum class Look { None, Good, Errors, Failed, Overdue };
    void setLook(Look look);
    Look look() const { return m_look; }
    void setStateLines(const QString& lines);
    QString toolTip() const;
    void showResult(const QString& title, const QString& text, Look look);
    const QString& lastResultBalloon() const { return m_lastBalloon; }
    // The still picture of a state (also for the window's status block).
    QIcon lookIcon(Look look) const;

    // Cycling through the pictures while a run works; `image` selects the
    // still picture (1 is the idle icon).
    void setAnimated(bool animated);
    bool animated() const { return m_animated; }
    void setImage(int image);
    int image() const { return m_image; }
    // The still picture, also the window's icon.
    QIcon stillIcon() const;

signals:
    // A click on the icon or "Tessaro anzeigen".
    void showRequested();
    // "Tessaro verbergen".
    void hideRequested();
    // "Tessaro herunterfahren und beenden".
    void quitRequested();
    // "Jetzt sichern", "Daten wiederherstellen".
    void backupRequested();
    void restoreRequested();

private:
    void nextFrame();

    void applyToolTip();
    QIcon stateIcon() const;

    std::vector<QIcon> m_images;
    std::vector<QIcon> m_lookIcons;  // by Look
    Look m_look = Look::None;
    QString m_stateLines;
    QString m_lastBalloon;
    QTimer* m_timer = nullptr;
    bool m_animated = false;
    int m_image = 1;
    QString m_hintText;
    int m_warnings = 0;
};
