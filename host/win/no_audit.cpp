// The container keeps no audit log: its node link talks to the simulated node directly and never
// through a channel that records one. The channel's code is shared with rx4host, which does.
#include <chrono>

#include "shell/audit_log.h"

namespace shell {

void AuditLog::Add(AuditEntry) {}
bool AuditLog::AddBatch(std::vector<AuditEntry>) {
    return true;
}

std::int64_t NowMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace shell
