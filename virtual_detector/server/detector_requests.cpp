// detector_requests.cpp - the virtual detector's answers to the console's requests.
#include "detector_server.h"

#include "register_codecs.h"
#include "wire.h"

namespace vd {

using namespace zelvar::wire;

// Returns false to end the session. Each case holds m_mutex only around the registers and sends
// after unlocking, so a slow console never blocks control commands or state().
bool VirtualDetector::handleRequest(int fd, std::uint32_t type, const std::uint8_t* p)
{
    switch (type) {
    // A Hello inside the session ends it without an answer.
    case kHello:
        log("second greeting: closing");
        return false;
    case kReset: {
        std::uint32_t gateMode;
        {
            std::lock_guard lock(m_mutex);
            m_registers.reset();
            // Read under the reset's lock, so the report gives the gate mode after the reset; it
            // is sent after the acknowledgement.
            gateMode = m_registers.words[0];
        }
        // When the read-out electronics come back from a reset, the detector
        // reports its gate mode of its own accord.
        return sendMessage(fd, makeAck(kReset, 0)) && sendMessage(fd, makeGateModeReport(gateMode));
    }
    case kGetConfig: {
        std::array<std::uint32_t, 9> words;
        {
            std::lock_guard lock(m_mutex);
            words = m_registers.configReport();
        }
        return sendMessage(fd, makeConfig(words));
    }
    case kSetConfig: {
        // The option word follows the seven register words (7 × 4 = 28 bytes). An option above
        // 0xFF is refused before anything is stored.
        std::uint32_t option = getU32(p + 28);
        if (option > 0xFF)
            return sendMessage(fd, makeAck(kSetConfig, -1));
        {
            std::lock_guard lock(m_mutex);
            for (std::size_t i = 0; i < 7; ++i)
                m_registers.words[i] = getU32(p + 4 * i);
            m_registers.option = option;
        }
        return sendMessage(fd, makeAck(kSetConfig, 0));
    }
    case kReadyCommand: {
        std::uint32_t word = getU32(p);
        auto record = zelvar::decodeReadyCommand(word);
        bool startExposure = record.readyToStart == 1;
        // The start bit is a command, not a state: the register keeps the rest.
        record.readyToStart = 0;
        {
            std::lock_guard lock(m_mutex);
            m_registers.readyCommand = zelvar::encodeReadyCommand(record);
        }
        // The frame goes out only after the acknowledgement, and only when the start bit was set.
        if (!sendMessage(fd, makeAck(kReadyCommand, 0)))
            return false;
        return !startExposure || sendFrame(fd);
    }
    case kSetNetwork: {
        NetworkSettings settings;
        auto address = getText(p), mask = getText(p + kTextBytes),
             gateway = getText(p + 2 * kTextBytes), dns = getText(p + 3 * kTextBytes);
        std::int32_t port = getI32(p + 4 * kTextBytes);
        // Any bad address, or a port outside 1 to 65535, refuses the whole request and stores
        // nothing.
        bool valid = address && mask && gateway && dns && isDottedQuad(*address)
            && isDottedQuad(*mask) && isDottedQuad(*gateway) && isDottedQuad(*dns) && port > 0
            && port <= 65535;
        if (valid) {
            std::lock_guard lock(m_mutex);
            m_registers.network = {*address, *mask, *gateway, *dns, port};
        }
        return sendMessage(fd, makeAck(kSetNetwork, valid ? 0 : -1));
    }
    // Any other type ends the session.
    default:
        return false;
    }
}

} // namespace vd
