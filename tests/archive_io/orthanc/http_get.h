// A tiny HTTP/1.0 client for Orthanc's REST interface on 127.0.0.1: enough
// to ask whether it runs, look an instance up and fetch its file.
#pragma once

#include <cstdint>
#include <string>

namespace orthanc_test {

struct HttpReply {
    int status = 0; // 0: no answer (connection refused, time-out, garbled)
    std::string body;
};

// GET (or POST with `body`, when `method` is "POST") http://127.0.0.1:port/path;
// gives up after `timeoutMs` without an answer.
HttpReply httpRequest(std::uint16_t port, const std::string& method, const std::string& path,
                      const std::string& body = {}, int timeoutMs = 5000);

} // namespace orthanc_test
