#include "ftp/ftp_steps.h"

namespace tessaro {

FtpSteps::FtpSteps(RunHost& host, const RunContext& ctx) : m_host(host), m_ctx(ctx) {}

FtpSteps::~FtpSteps() = default;

void FtpSteps::ftpAbort(bool stop)
{
    m_stop = stop;
}

// Not built yet: FTP counts as switched off.
bool FtpSteps::ftpTransferStep(const BackupSet& set, const std::string& storeRoot)
{
    (void)set, (void)storeRoot;
    return false;
}

void FtpSteps::ftpPurgeStep(const BackupSet& set, const std::string& storeRoot)
{
    (void)set, (void)storeRoot;
}

}  // namespace tessaro
