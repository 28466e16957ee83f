// Storage commitment (push model): the console asks the archive to take
// responsibility for images it has stored (N-ACTION), and the archive
// answers later with a report (N-EVENT-REPORT) on an association of its own
// to the console's listening AE. Only an image the archive has committed may
// be forgotten; one it reports as failed is sent again.
//
// The archive must know the console as a modality: its calling AE title at
// the console's address and listening port.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive_io/pacs_connection.h"
#include "archive_io/send_stop.h"
#include "archive_io/status.h"

namespace archive {

class ListenerTransport;

// The default port the console listens on for the archive's reports.
inline constexpr std::uint16_t kDefaultCommitmentPort = 11112;

struct SopReference {
    std::string sopClass;
    std::string sopInstance;
};

struct CommitmentFailure {
    SopReference sop;
    std::uint16_t reason = 0; // the archive's Failure Reason
};

struct CommitmentReport {
    std::string transactionUid;
    std::vector<SopReference> committed;
    std::vector<CommitmentFailure> failed;
};

// The Failure Reason as words ("no such object instance", ...).
std::string failureReasonText(std::uint16_t reason);

// Asks the archive of `connection` to commit `images` under `transactionUid`
// (N-ACTION over an association of its own). Success means the archive took
// the request, not that it committed anything: that comes in the report.
Status requestCommitment(const PacsConnection& connection, const std::string& transactionUid,
                         const std::vector<SopReference>& images, SendStop* stop = nullptr);

// Takes the archive's reports on a port of its own, on a thread of its own,
// as the calling AE title of `archive`, from its called AE title only, and,
// when its host is an IPv4 address, from that address only (a host name is
// not looked up: the AE title is all that is checked). With the archive's
// TLS on, only over TLS: the console's certificate offered and, unless
// verification is off, the archive's required and verified against the
// trusted CA. Each report is handed to `report` on the listener's thread
// before the archive is answered: what the callback records is safe when the
// archive hears "received". Each peer refused is told to `log`, also on the
// listener's thread.
class CommitmentListener {
public:
    using ReportFunction = std::function<void(const CommitmentReport&)>;
    using LogFunction = std::function<void(const std::string&)>;

    // Starts listening on `port` (every interface: the archive connects from
    // the network). Fails when the port cannot be had or TLS cannot be set up.
    static Status start(std::uint16_t port, const PacsConnection& archive, ReportFunction report,
                        std::unique_ptr<CommitmentListener>& listener, LogFunction log = {});
    // Stops listening; an association under way is finished first.
    ~CommitmentListener();
    CommitmentListener(const CommitmentListener&) = delete;
    CommitmentListener& operator=(const CommitmentListener&) = delete;

    std::uint16_t port() const;

private:
    class Scp;
    CommitmentListener() = default;
    std::unique_ptr<ListenerTransport> m_transport; // outlives the SCP's network
    std::unique_ptr<Scp> m_scp;
};

} // namespace archive
