#pragma once
// How a backup run and its steps (store copy, pruning, FTP upload and purge,
// mail) talk to the program that hosts them: the main window, the
// command-line program or a test. Every member has a default that shows
// nothing and answers a question with its preset answer at once, so a host
// overrides only what it can show.
//
// All calls come on the thread that runs SaveAusfuehren; pump() is the one
// place where the host may process its pending events (and with them a
// click on "Sicherung abbrechen" or a timer tick).

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tessaro {

// Which of the run's three questions is asked; a host that answers without
// a person (the command-line program) decides by it.
enum class QuestionKind {
    AgainToday,  // back up a second time on the same day
    Shutdown,    // switch the computer off after the run
    Standby,     // send the computer to standby after the run
};

// A yes/no question that answers itself with `defaultAnswer` after
// `waitSeconds` seconds (the window shows it with TVinfo).
struct Question {
    QuestionKind kind = QuestionKind::AgainToday;
    std::string caption;
    std::string text;
    std::string yesButton;  // Button1, answer yes
    std::string noButton;   // Button2, answer no
    bool defaultAnswer = true;
    int waitSeconds = 30;
};

class RunHost {
public:
    virtual ~RunHost() = default;

    // Asks and waits for the answer (true = yes). Default: the preset answer.
    virtual bool ask(const Question& q) { return q.defaultAnswer; }

    // Tray notice: title, text and a third line (the actual target).
    virtual void ShowHint(const std::string& title, const std::string& text, const std::string& third)
    {
        (void)title, (void)text, (void)third;
    }
    // Tray icon: cycling through its images while a run works; `image`
    // selects the still picture (1 is the idle icon).
    virtual void setTrayAnimated(bool animated) { (void)animated; }
    virtual void setTrayImage(int image) { (void)image; }

    // Button5 ("Dateien jetzt sichern"): enabled state and caption.
    virtual void setButton5(bool enabled, const std::string& caption) { (void)enabled, (void)caption; }
    // Panel 0 of the status bar. A host without one says so, and the run
    // then builds no status texts at all.
    virtual void setStatus(std::string_view text) { (void)text; }
    virtual bool showsStatus() const { return true; }
    // Progress bar: busy display while an entry is copied, else a position.
    virtual void setProgressBusy(bool busy) { (void)busy; }
    virtual void setProgressPosition(int percent) { (void)percent; }
    // Byte progress of a transfer (FTP upload or download): `done` of
    // `total` bytes of the current file; `total` 0 means not known yet. The
    // window shows it in pb, pro ("… %") and total ("…kB von …").
    virtual void setTransferProgress(std::uint64_t done, std::uint64_t total) { (void)done, (void)total; }

    // Processes pending events (window messages). Called between files.
    virtual void pump() {}
    // Waits `ms` milliseconds without processing events. Default: sleeps.
    virtual void waitMs(int ms);

    // An error that the run cannot put into its own log only: shown to the
    // user after the end of the run (the window: an error box).
    virtual void showError(const std::string& text) { (void)text; }

    // The run changed fields the window shows (edZiel, EdZul).
    virtual void fieldsChanged() {}
};

// A host without a person in front of it (tessarocli, scheduled jobs):
// every question takes its preset answer at once, except the questions after
// the run, which it always answers "no": an unattended program never
// switches the machine off or sends it to standby. Such a refusal is passed
// to `note` (unset: nothing shown).
class UnattendedHost : public RunHost {
public:
    bool ask(const Question& q) override;
    std::function<void(const std::string&)> note;
};

}  // namespace tessaro
