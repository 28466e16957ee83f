// DICOM unique identifiers of exported images, all under one root.
//
// The root is a setting (UidRoot in the archive settings). Its default,
// kDefaultUidRoot = "2.25.68973549518976672", is this console's own private
// root: 2.25 is the arc of identifiers made from UUIDs, and 68973549518976672
// is a number drawn at random once for this console. Every UUID that a
// generator makes (versions 1 to 8) has its version bits at 2^76 or above, so
// its 2.25 identifier has 23 digits or more; ours, with 17, cannot meet one.
// DCMTK's generator appends host id, process id, time and a counter under the
// root. A site or maker with a root registered for its organisation (ISO, ANSI
// or an IANA enterprise number) puts that in UidRoot instead.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "archive_io/status.h"

namespace archive {

inline constexpr const char* kDefaultUidRoot = "2.25.68973549518976672";

// The longest root under which a generated identifier still fits in 64
// characters: the generator appends up to 41 (".host.pid.time.counter").
inline constexpr std::size_t kMaxUidRootLength = 23;

// A UID: 1 to 64 characters, numeric components separated by single dots,
// no component with a leading zero (other than "0" itself).
bool isValidUid(std::string_view uid);

// A root must be a valid UID no longer than kMaxUidRootLength.
Status checkUidRoot(std::string_view root);

// A new identifier under `root` (which checkUidRoot accepted). Thread-safe.
std::string generateUid(const std::string& root);

// A patient id for an anonymous patient: "ANON-" + local date and time +
// eight random hex digits, e.g. "ANON-20250314-101502-9F3A61C2".
std::string generateAnonymousPatientId();

} // namespace archive
