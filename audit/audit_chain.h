// The audit log's tamper evidence: every line holds its own number and the
// SHA-256 of the line before it, and a head file beside the log holds the
// number and hash of the newest line, so that a changed, removed or inserted
// line, and newest lines cut off, break the chain. Qt-free, any thread.
//
// A line (one JSON object, fields in this order, no spaces):
//   {"seq":1,"time":"2026-12-13T12:00:00.000Z","user":"operator","role":"operator",
//    "event":"console.started","object":"","outcome":"success","prev":"000...0"}
// The head file: "<seq> <hash of that line>\n" ("0 000...0" for an empty log).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace audit {

constexpr std::size_t kHashHexLength = 64;

// The chain's start: what the first line holds as the previous hash.
std::string firstPreviousHash();

// SHA-256 of `line` (without its newline), as 64 lowercase hex digits.
std::string hashLine(std::string_view line);

// The head file beside a log: "x/audit.log" -> "x/audit.head".
std::string headPathOf(const std::string& logPath);

// The head file's text for the newest line `seq` with hash `hash`.
std::string headText(std::size_t seq, const std::string& hash);

struct Verification {
    bool whole = false;
    std::size_t lines = 0;       // complete lines read
    std::size_t firstBroken = 0; // 1-based; lines + 1 when the tail is missing
    std::string reason;          // for the engineer, when not whole
    bool recorded = false;       // the break is one an "audit.broken" line records
};

// The whole of a file, or nothing when it cannot be read.
std::optional<std::string> readWholeFile(const std::string& path);

// Checks the log at `logPath` (a host path) and the head file beside it.
Verification verifyLog(const std::string& logPath);

// The same over texts already read; `head` is nothing when the file is missing.
Verification verifyText(std::string_view log, const std::string* head);

} // namespace audit
