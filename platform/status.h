// The result of an operation that can fail: success, or a message for the
// operator or engineer that names the file, folder or peer concerned. The
// project's one way of reporting an error from a function; [[nodiscard]], so
// a failure cannot be dropped without a word. Qt-free, for every library.
#pragma once

#include <string>
#include <utility>

namespace platform {

class [[nodiscard]] Status {
public:
    static Status success() { return Status(); }
    static Status failure(std::string message) { return Status(std::move(message)); }

    bool ok() const { return m_bFailed == false; }
    // Empty on success.
    const std::string& message() const { return m_strMessage; }

private:
    Status() = default;
    explicit Status(std::string message) : m_strMessage(std::move(message)), m_bFailed(true) { }

    std::string m_strMessage;
    bool m_bFailed = false;
};

} // namespace platform
