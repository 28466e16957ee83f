// control_client.h - a client of the virtual detector's control channel.
//
// What the console's "Virtual X-ray generator" window and the tests use to
// play the radiographer: connect to the channel on 127.0.0.1, then one
// command, one answer line (control_channel.h, PROTOCOL.md). No Qt.
//
// Every call blocks for at most the time-out given to the constructor. A
// connection the channel has closed while idle is made again before the next
// command is sent. When an answer does not come in time the connection is
// closed, because a late answer would otherwise be taken for the answer to
// the next command. A client is used by one thread at a time.
#ifndef VD_CONTROL_CLIENT_H
#define VD_CONTROL_CLIENT_H

#include "control_protocol.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vd {

class ControlClient {
public:
    explicit ControlClient(int timeoutMs = 2000);
    ~ControlClient() { close(); }
    ControlClient(const ControlClient&) = delete;
    ControlClient& operator=(const ControlClient&) = delete;

    // Connects to 127.0.0.1:port, closing any earlier connection first.
    bool connect(std::uint16_t port);
    void close();
    bool isConnected() const { return m_fd >= 0; }
    // The channel has closed the connection (it sends nothing unasked), for
    // idleness or because the detector is gone.
    bool closedByChannel() const;
    // Why the last call failed: a broken or silent connection, a value out of
    // range, or the channel's own "error: ..." answer.
    const std::string& lastError() const { return m_error; }

    // Sends one command line (no line break in it) and returns the answer
    // line without its newline; nothing when the command cannot be sent or
    // no whole answer comes in time.
    std::optional<std::string> command(const std::string& line);

    // The typed commands: true when the channel answers "ok". A value out of
    // range is refused here, without sending it.
    bool setScene(Scene scene);
    bool setDoseRate(double aduPerMs); // sent rounded to kDoseRatePlaces
    bool armFault(Fault fault, int stallMs = 0);
    bool dropConsole(); // closes the console's connection at once
    // The physical model (physics_commands.h): how frames are made, the
    // detector air kerma of the next frames (0 to kMaxKermaUGy, sent rounded
    // to kDoseRatePlaces) and the lag (0 to kMaxLagFraction).
    bool setModel(PanelModel model);
    bool setKerma(double kermaUGy);
    bool setLagFraction(double fraction);
    std::optional<DetectorState> state();

private:
    bool fail(std::string why);
    bool runOk(const std::string& line);
    bool sendLine(const std::string& line, int timeoutMs);
    std::optional<std::string> readLine(int timeoutMs);

    int m_timeoutMs;
    int m_fd = -1;
    std::uint16_t m_port = 0;
    std::string m_received; // bytes after the last answer line
    std::string m_error;
};

} // namespace vd

#endif
