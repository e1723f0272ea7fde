/*
 * Runs one folder restore for the page's settings: a reentrancy guard, refusal of unusable input,
 * then RestoreTree with callbacks that route status, pumping, abort checks, replace questions and
 * entry errors to the host. RestoreFrame ties the guard flag, busy cursor and closing "fertig"
 * line to scope, so every return and every exception leaves them consistent.
 */
#include "restore/restore_command.h"

#include <exception>

#include "sets/defaults_file.h"
#include "store/worker_pool.h"
#include "system/file_system.h"
#include "system/host.h"

namespace tessaro {
namespace {

// Clears the guard and the busy cursor and writes "fertig" on every way out.
class RestoreFrame {
public:
    RestoreFrame(RestoreFields& fields, LogSink& log, RestoreHost& host) : m_fields(fields), m_log(log), m_host(host)
    {
        // Set in the constructor, so a nested call made from the pump sees it for as long as the
        // frame lives.
        m_fields.restoreInProgress = true;
    }
    ~RestoreFrame()
    {
        // Only start() showed the cursor and the "start" line; a refusal before it gets no
        // "fertig".
        if (m_started) {
            m_log.append(restoretext::kDone);
            m_host.setBusyCursor(false);
        }
        m_fields.restoreInProgress = false;
    }
    void start()
    {
        m_host.showLogPage();
        m_host.setBusyCursor(true);
        m_log.append(restoretext::kStart);
        m_started = true;
    }

private:
    RestoreFields& m_fields;
    LogSink& m_log;
    RestoreHost& m_host;
    bool m_started = false;
};

}  // namespace

RestoreOutcome Button2Click(const RestorePage& page, RestoreFields& fields, LogSink& Memo2, RestoreHost& host)
{
    RestoreOutcome outcome;
    // Checked before a frame exists, so a Busy call never clears the flag that the running restore
    // owns.
    if (fields.restoreInProgress) {
        outcome.end = RestoreOutcome::End::Busy;
        return outcome;
    }
    std::string error;
    {
        RestoreFrame frame(fields, Memo2, host);
        // Cleared before the refusal checks, so a stale abort from an earlier run never stops this
        // one.
        fields.abortRequested = false;
        Memo2.clear();
        const std::string root = page.StartDir;
        std::string newFolder;
        if (page.Art == 1) {
            newFolder = page.Zieldir;
            // A Zieldir without a trailing '\' or '/' gets kPathSep appended; one that already
            // ends in a separator is kept as it is.
            if (!newFolder.empty() && newFolder.back() != '\\' && newFolder.back() != '/')
                newFolder += kPathSep;
        }
        // A root without '$' lies in no backup; that message wins when both checks fail.
        if (root.find('$') == std::string::npos || (page.Art == 1 && newFolder.empty())) {
            host.showMessage(root.find('$') == std::string::npos ? restoretext::kNoStorePath
                                                                 : restoretext::kNoNewFolder);
            outcome.end = RestoreOutcome::End::Refused;
            return outcome;
        }
        frame.start();

        RestoreRun run;
        run.ctx.log = &Memo2;
        // These lambdas capture host and fields by reference; they are called only while
        // RestoreTree runs inside this scope.
        run.ctx.status = [&host](std::string_view s) { host.setStatus(s); };
        run.ctx.pump = [&host] { host.pump(); };
        run.ctx.abortRequested = [&fields] { return fields.abortRequested; };
        run.key = page.eschlussel;
        run.kinds = StoreFileKinds(page.ZS);
        run.mode = page.Version;
        run.ask = page.frag;
        run.askReplace = [&host](const std::string& text, const std::string& title) {
            return host.askReplace(text, title);
        };
        run.onError = [&host](const Error& e) { host.entryFailed(e); };
        run.workers = effectiveWorkerCount(ReadWorkerSetting(defaultsFilePath()));

        try {
            // Only the "up to" mode needs a moment, read from a "dd.mm.yyyy hh:mm" text.
            if (page.Version == kVersionUpTo) {
                const std::string text = page.Erldat + " " + page.Erltime;
                const auto moment = parseGerman(text);
                if (!moment) {
                    outcome.end = RestoreOutcome::End::BadMoment;
                    error = "'" + text + "' ist kein gültiges Datum mit Uhrzeit";
                } else {
                    run.moment = *moment;
                }
            }
            if (outcome.end != RestoreOutcome::End::BadMoment) {
                RestoreTree(run, root, newFolder, root);
                // Completed can still carry failures; see the failed count.
                outcome.end = run.aborted ? RestoreOutcome::End::Aborted : RestoreOutcome::End::Completed;
            }
        } catch (const std::exception& e) {
            // RestoreTree catches per entry; this is what is left (memory).
            error = e.what();
            // The leftover error counts as one failure, so everythingRestored() gives false.
            ++run.failed;
            outcome.end = RestoreOutcome::End::Completed;
        }
        // Copied after an exception too, so the partial counts are kept.
        outcome.seriesRestored = run.seriesRestored;
        outcome.filesCopied = run.filesCopied;
        outcome.declined = run.declined;
        outcome.failed = run.failed;
    }
    // The error box comes after "fertig", as the window framework shows it
    // once the handler has ended.
    if (!error.empty())
        host.showError(error);
    return outcome;
}

}  // namespace tessaro
