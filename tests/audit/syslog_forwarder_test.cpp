// Audit lines forwarded to a syslog receiver on loopback, a small one of the
// test's own: RFC 5424 messages in octet-counted frames, each the line the
// log holds; an absent receiver and one that stops reading cost dropped
// lines, counted and told, never a wait for whoever records.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "audit/audit_log.h"
#include "audit/syslog_forwarder.h"
#include "audit_test_support.h"

using namespace std::chrono_literals;

namespace {

// A listening socket on 127.0.0.1 (`port` 0: a free one).
int listenOn(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// With port 0 the kernel picks the port at bind time; getsockname reads back which one it chose.
std::uint16_t portOf(int fd)
{
    sockaddr_in address{};
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
}

// Takes one connection at a time and splits what comes into frames
// ("LENGTH SP MESSAGE"); a frame whose length does not fit is a fault.
class Receiver {
public:
    // The thread starts in the body, after every member has been initialized, because run reads
    // them.
    explicit Receiver(std::uint16_t port = 0) : m_listener(listenOn(port))
    {
        m_thread = std::thread([this] { run(); });
    }
    // Shutting down the listener makes a blocked accept4 fail, so run returns. The open connection
    // is shut down under the mutex so that a blocked recv returns. m_bStop covers a connection
    // accepted just before the stop. Joining comes before the close so the thread never uses a
    // closed descriptor.
    ~Receiver()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        {
            std::lock_guard lock(m_mutex);
            m_bStop = true;
            if (m_connection >= 0)
                ::shutdown(m_connection, SHUT_RDWR);
        }
        m_thread.join();
        ::close(m_listener);
    }
    bool listening() const { return m_listener >= 0; }
    std::uint16_t port() const { return portOf(m_listener); }

    // The messages, once `count` have come (within 10 s).
    std::vector<std::string> waitFor(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        // Wakes on each message or on a fault. After 10 s it returns whatever has arrived, so
        // callers check the count themselves.
        m_arrived.wait_for(lock, 10s, [&] { return m_messages.size() >= count || m_bFault; });
        return m_messages;
    }
    bool fault() const { return m_bFault; }

private:
    void run()
    {
        for (;;) {
            // One connection is served to its end before the next accept, so messages sent after a
            // reconnect follow the earlier ones.
            const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                return;
            {
                std::lock_guard lock(m_mutex);
                if (m_bStop) {
                    ::close(connection);
                    return;
                }
                m_connection = connection;
            }
            std::string buffer;
            char chunk[4096];
            // recv returns 0 when the peer closes or the socket is shut down, and a negative value
            // on error; either ends this connection.
            for (ssize_t got; (got = ::recv(connection, chunk, sizeof chunk, 0)) > 0;) {
                buffer.append(chunk, std::size_t(got));
                takeFrames(buffer);
            }
            std::lock_guard lock(m_mutex);
            m_connection = -1;
            ::close(connection);
        }
    }

    // Parses octet-counted frames: decimal digits, a space, then exactly that many bytes. For
    // example, "5 hello3 abc" yields "hello" and then "abc". An incomplete frame stays in the
    // buffer until the next recv adds to it. A non-digit before the space sets the fault and
    // leaves the buffer as it is.
    void takeFrames(std::string& buffer)
    {
        for (;;) {
            const std::size_t space = buffer.find(' ');
            if (space == std::string::npos)
                return;
            std::size_t length = 0;
            for (std::size_t i = 0; i < space; ++i) {
                if (buffer[i] < '0' || buffer[i] > '9') {
                    std::lock_guard lock(m_mutex);
                    m_bFault = true;
                    m_arrived.notify_all();
                    return;
                }
                length = length * 10 + std::size_t(buffer[i] - '0');
            }
            // The message has not fully arrived yet.
            if (buffer.size() < space + 1 + length)
                return;
            std::lock_guard lock(m_mutex);
            m_messages.push_back(buffer.substr(space + 1, length));
            // Removes the digits, the space and the message, so the next frame starts at index 0.
            buffer.erase(0, space + 1 + length);
            m_arrived.notify_all();
        }
    }

    const int m_listener;
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<std::string> m_messages;
    int m_connection = -1;
    bool m_bStop = false;
    bool m_bFault = false;
    std::thread m_thread;
};

// What the forwarder told, with a wait for a text.
class Reports {
public:
    // The callback captures this and takes the lock, so the forwarder may call it from any thread.
    // Reports must outlive the forwarder, which is why the tests declare it first.
    audit::SyslogForwarder::Report sink()
    {
        return [this](const std::string& text) {
            std::lock_guard lock(m_mutex);
            m_texts.push_back(text);
            m_changed.notify_all();
        };
    }
    // Returns true as soon as any text received so far contains `part`, and false after 10 s.
    bool waitForText(const std::string& part)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 10s, [&] {
            for (const std::string& text : m_texts)
                if (text.find(part) != std::string::npos)
                    return true;
            return false;
        });
    }
    std::string all()
    {
        std::lock_guard lock(m_mutex);
        std::string joined;
        for (const std::string& text : m_texts)
            joined += text + "\n";
        return joined;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_texts;
};

// The short timeout and retry keep the tests quick. The tests pass small capacities to force
// drops.
audit::SyslogForwarder::Options optionsFor(std::uint16_t port, std::size_t capacity = 1000)
{
    audit::SyslogForwarder::Options options;
    options.host = "127.0.0.1";
    options.port = port;
    options.capacity = capacity;
    options.timeout = 500ms;
    options.retry = 50ms;
    options.reportEvery = 0ms;
    return options;
}

// getline leaves out each newline, and a final newline adds no empty line.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(SyslogForwarding, EachAuditLineArrivesAsAnRfc5424MessageInAFrameOfItsOwn)
{
    ScratchFolder folder;
    Receiver receiver;
    ASSERT_TRUE(receiver.listening());
    Reports reports;
    audit::SyslogForwarder forwarder(optionsFor(receiver.port()), reports.sink());
    std::unique_ptr<audit::AuditLog> log;
    ASSERT_TRUE(audit::AuditLog::open(folder.path(), log).ok());
    // The tap passes every recorded line to forward along with its failure flag.
    log->setTap([&](std::string_view line, bool failure) { forwarder.forward(line, failure); });
    log->record("console.started", "");
    log->record("login.failed", "admin", audit::kFailure);
    // Quotes and non-ASCII bytes check that each line is sent byte for byte.
    log->record("image.sent", "1.2.826.0.1.99.7 \"quoted\" \xC3\xA9");

    const std::vector<std::string> messages = receiver.waitFor(3);
    ASSERT_EQ(messages.size(), 3u) << reports.all();
    EXPECT_FALSE(receiver.fault());
    const std::vector<std::string> lines = linesOf(readFile(folder.path() + "/audit.log"));
    ASSERT_EQ(lines.size(), 3u);
    // authpriv (10): notice for a success, warning for a failure.
    const std::regex header(R"(^<(8[45])>1 \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z \S+ )"
                            R"(zelvar-master \d+ audit - )");
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        std::smatch match;
        ASSERT_TRUE(std::regex_search(messages[i], match, header)) << messages[i];
        // PRI is facility × 8 + severity: 10 × 8 + 4 = 84 for a warning and 10 × 8 + 5 = 85 for a
        // notice. Only the second record failed.
        EXPECT_EQ(match[1].str(), i == 1 ? "84" : "85");
        // Everything after the header must equal the log's line exactly.
        EXPECT_EQ(match.suffix().str(), lines[i]);
    }
    EXPECT_EQ(forwarder.sent(), 3u);
    EXPECT_EQ(forwarder.dropped(), 0u);
}

TEST(SyslogForwarding, AnAbsentReceiverCostsDroppedLinesThatAreCountedAndTold)
{
    std::uint16_t port = 0;
    {
        Receiver probe; // a free port, closed again
        // This port is reused below for the real receiver, which binds it again with SO_REUSEADDR.
        port = probe.port();
    }
    Reports reports;
    // Capacity 5: of 20 lines sent with no receiver, 5 wait and 15 are dropped, and forward
    // returns without waiting.
    audit::SyslogForwarder forwarder(optionsFor(port, 5), reports.sink());
    for (int i = 0; i < 20; ++i)
        forwarder.forward("{\"seq\":" + std::to_string(i + 1) + "}", false);
    EXPECT_EQ(forwarder.dropped(), 15u);
    EXPECT_TRUE(reports.waitForText("cannot be reached")) << reports.all();
    EXPECT_TRUE(reports.waitForText("15 in all")) << reports.all();

    // The receiver comes: the five that waited arrive, in order.
    Receiver receiver(port);
    ASSERT_TRUE(receiver.listening());
    // The forwarder retries every 50 ms and sends the five queued lines once the receiver listens.
    const std::vector<std::string> messages = receiver.waitFor(5);
    ASSERT_EQ(messages.size(), 5u) << reports.all();
    // The lines that arrive are seq 1 to 5, the first five forwarded, so the queue kept the oldest
    // lines and dropped the newer ones.
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_NE(messages[i].find("{\"seq\":" + std::to_string(i + 1) + "}"), std::string::npos);
    EXPECT_TRUE(reports.waitForText("takes lines again")) << reports.all();
}

TEST(SyslogForwarding, AReceiverThatStopsReadingCostsOnlyDroppedLines)
{
    // Takes connections into its backlog and never reads them.
    const int listener = listenOn(0);
    ASSERT_GE(listener, 0);
    Reports reports;
    // With 2048 bytes of padding, 40000 messages come to roughly 80 MB.
    const std::string big(2048, 'x');
    std::size_t forwarded = 0;
    {
        audit::SyslogForwarder forwarder(optionsFor(portOf(listener), 10), reports.sink());
        // Far more than the kernel's buffers hold on the way.
        for (; forwarded < 40000; ++forwarded)
            forwarder.forward("{\"seq\":" + std::to_string(forwarded) + ",\"pad\":\"" + big + "\"}",
                              false);
        // Drops while the receiver never reads show that forward did not block waiting for room.
        EXPECT_GT(forwarder.dropped(), 0u);
        EXPECT_LT(forwarder.sent(), forwarded);
    } // and stopping does not wait on the receiver either
    // Reaching this line at all shows that destroying the forwarder did not hang on the unread
    // connection.
    EXPECT_NE(reports.all().find("dropped"), std::string::npos) << reports.all();
    ::close(listener);
}

} // namespace
