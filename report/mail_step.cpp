#include "report/mail_step.h"

namespace tessaro {

MailStep::MailStep(RunHost& host, const RunContext& ctx) : m_host(host), m_ctx(ctx) {}

MailStep::~MailStep() = default;

// Not built yet: the mail report counts as switched off.
void MailStep::mailTimeCheck(const BackupSet& set, const MailRunInfo& info, RunLog& log)
{
    (void)set, (void)info, (void)log;
}

}  // namespace tessaro
