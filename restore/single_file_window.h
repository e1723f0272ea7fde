#pragma once
// TExplF: the single-file window "Tessaro DoubleKlick", the whole program
// when it is started with one store file (".bkz", ".BKZ", ".bk0", ".BK0").
//
//   "Datei Temp. Öffnen"      deciphers and expands the file into the
//                             temporary open name ("§tmp" + extension in the
//                             private temporary folder) and opens it with
//                             the desktop's opener;
//   "Datei wiederherstellen nach ..."
//                             restores it to a file chosen in the save
//                             dialog (".bkz" expanded, the other three
//                             copied unchanged) and ends the program;
//   "abbrechen"               ends the program.
//
// The opened temporary file holds deciphered data and is removed when the
// program ends, so after opening it the window stays until the user closes
// it (and says so). A restore that fails says "Fehler beim Zurückladen der
// Datei", opens nothing and keeps the window, so that the key can be
// corrected.

#include <QWidget>

class QCloseEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;

namespace tessarorest {

class TExplF : public QWidget {
    Q_OBJECT

public:
    // Runs FormCreate with the program's arguments (without the program
    // name): the store file.
    explicit TExplF(const QStringList& args, QWidget* parent = nullptr);

    // ---- controls (objectName = field name) ----
    QLabel* Label1 = nullptr;  // "Key f. Verschlüsselung:"
    QLineEdit* eschlussel = nullptr;
    QLineEdit* Edit1 = nullptr;  // the file (display only)
    QPushButton* Button1 = nullptr;  // "Datei Temp. Öffnen"
    QPushButton* Button2 = nullptr;  // "Datei wiederherstellen nach ..."
    QPushButton* Button3 = nullptr;  // "abbrechen"
    QLabel* Label2 = nullptr;        // what became of an opened file
    QStatusBar* sb = nullptr;
    QLabel* sbPanel0 = nullptr;
    QLabel* sbPanel1 = nullptr;

    // ---- handlers ----
    void Button1Click();
    void Button2Click();
    void Button3Click();

    // The program has been told to end (the window closed by a command).
    bool ended() const { return m_ended; }
    // The temporary file opened last (empty when none).
    const QString& openedFile() const { return m_opened; }

protected:
    // Not while a restore runs (it pumps events): the window stays.
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate(const QStringList& args);
    void endProgram();
    void setBusy(bool busy);

    QString m_file;
    QString m_opened;
    bool m_ended = false;
    bool m_busy = false;
};

}  // namespace tessarorest
