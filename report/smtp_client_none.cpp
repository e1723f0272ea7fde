// A build without libcurl (the Windows cross build of the cores) has no
// mail transport; the MAIL step then logs its error line.

#include "report/smtp_client.h"

namespace tessaro {

Status sendSmtp(const SmtpJob& job, const SmtpWait& wait, SmtpDelivery* delivery)
{
    (void)job, (void)wait, (void)delivery;
    return Error{ErrorCode::Unsupported, "Mailversand ist in diesem Programm nicht eingebaut", {}, 0};
}

}  // namespace tessaro
