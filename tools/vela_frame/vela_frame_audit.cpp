/*
 * Runs "audit verify FILE" through audit::verifyLog. A whole log prints its line count and exits
 * 0; a broken one prints the first broken line and the reason and exits 1. Wrong arguments exit 2,
 * and any other command returns nullopt.
 */
#include "vela_frame_audit.h"

#include <cstdio>
#include <string_view>

#include "audit/audit_chain.h"

const char kAuditHelp[] =
    "  audit verify FILE\n"
    "      Checks the audit log FILE (the console's \"C:\\DR_DATA\\Audit\\audit.log\")\n"
    "      and the head file beside it (audit.head): every line must follow the\n"
    "      line before it and the newest line must be the one the head file\n"
    "      records. Prints the number of lines, or the number of the first broken\n"
    "      line and why; exits 0 only when the log is whole, 1 otherwise.\n";

std::optional<int> runAuditCommand(int argc, char** argv)
{
    if (std::string_view(argv[1]) != "audit")
        return std::nullopt;
    // Exactly four words are needed: the program, audit, verify and FILE.
    if (argc != 4 || std::string_view(argv[2]) != "verify") {
        std::fputs("vela-frame: usage: vela-frame audit verify FILE (see --help)\n", stderr);
        return 2;
    }
    const audit::Verification result = audit::verifyLog(argv[3]);
    if (result.whole) {
        std::printf("whole: %zu lines\n", result.lines);
        return 0;
    }
    std::printf("broken at line %zu\n", result.firstBroken);
    std::fprintf(stderr, "vela-frame: %s: %s\n", argv[3], result.reason.c_str());
    return 1;
}
