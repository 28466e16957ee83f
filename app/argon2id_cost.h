// The cost an Argon2id entry of admin.ini asks of a login. The console writes
// libsodium's interactive limits (m=65536 KiB, t=2, p=1); an entry far above
// them would let a planted file make every login take seconds and gigabytes,
// one far below would make a guess cheap. Either is refused. Qt-free.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace argon2id_cost {

// The bounds an entry's parameters must keep, inclusive.
inline constexpr unsigned long kMinMemoryKiB = 32 * 1024; // half what the console writes
inline constexpr unsigned long kMaxMemoryKiB = 256 * 1024;
inline constexpr unsigned long kMinIterations = 1;
inline constexpr unsigned long kMaxIterations = 4;
inline constexpr unsigned long kMinParallelism = 1;
inline constexpr unsigned long kMaxParallelism = 4;

// Why the crypto_pwhash_str text `entry` ("$argon2id$v=19$m=...,t=...,p=...$
// salt$hash") is refused: its head is not of that form, or a parameter is
// out of bounds (naming it, its value and the bounds). Nothing when it is
// acceptable; the salt and hash are left to the library to check.
std::optional<std::string> problem(std::string_view entry);

} // namespace argon2id_cost
