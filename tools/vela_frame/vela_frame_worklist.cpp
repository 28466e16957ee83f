// vela-frame worklist, over the archive library's worklist query.
//
// Exit status: 0 when the provider answered the query (with or without
// steps), 1 when it could not be asked or refused, 2 usage error.
#include "vela_frame_worklist.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "archive_io/worklist_query.h"
#include "vela_frame_command_line.h"
#include "vela_frame_status.h"

const char kWorklistHelp[] =
    "  worklist --from AET@HOST:PORT [--calling AET] [--station AET]\n"
    "           [--date YYYYMMDD] [--patient-id ID] [--timeout SECONDS]\n"
    "           [TLS OPTIONS]\n"
    "      Asks the worklist provider AET at HOST:PORT (C-FIND) for the scheduled\n"
    "      steps of modality DX on the date (default today), of the station AET\n"
    "      (default any) and patient ID (default any), as calling AE title AET\n"
    "      (default ZELVAR_MASTER). Prints one step a line, tab-separated:\n"
    "      accession number, patient id, patient name (Family^Given), Study\n"
    "      Instance UID, requested procedure id, scheduled procedure step id.\n"
    "      Exit status 0 when the query succeeded, also with no steps.\n";

namespace {

using namespace vela_frame;

// Parses the options, reads the connection, builds and checks the query keys, then asks the
// provider. Usage problems are all caught before any connection is made.
int query(int argc, char** argv)
{
    const CommandLine line = parseCommandLine(
        argc, argv,
        joined({"--from", "--calling", "--station", "--date", "--patient-id", "--timeout"},
               kTlsOptions),
        kTlsFlags);
    if (!line.error.empty())
        return usageError("worklist: " + line.error);
    if (!line.operands.empty())
        return usageError("worklist takes no operands: " + line.operands.front());
    archive::PacsConnection connection;
    if (const std::string wrong = readConnection(line, "--from", connection); !wrong.empty())
        return usageError(wrong);
    // An absent option reads as an empty string. For the station and patient ID an empty key
    // matches any value in a C-FIND, which gives the "default any" of the help.
    const auto value = [&](const std::string& option) {
        const std::string* given = line.value(option);
        return given != nullptr ? *given : std::string();
    };

    archive::WorklistQuery keys;
    keys.stationAeTitle = value("--station");
    // Only an absent --date falls back to todayDate(). A given but empty --date stays empty and is
    // left to checkWorklistQuery.
    keys.date = line.value("--date") != nullptr ? value("--date") : archive::todayDate();
    keys.patientId = value("--patient-id");
    if (const auto valid = archive::checkWorklistQuery(keys); !valid.ok())
        return usageError(valid.message());

    // The skipped notes are printed before the status is tested, so they appear whether the query
    // succeeded or failed.
    const archive::WorklistAnswer answer = archive::queryWorklist(connection, keys);
    for (const std::string& skipped : answer.skipped)
        std::fprintf(stderr, "vela-frame: %s\n", skipped.c_str());
    if (!answer.status.ok())
        return failed(answer.status.message());
    // One line per step. No steps still exits 0, since the provider answered.
    for (const archive::WorklistItem& step : answer.items)
        std::printf("%s\t%s\t%s\t%s\t%s\t%s\n", step.accessionNumber.c_str(),
                    step.patientId.c_str(), step.patientName.c_str(), step.studyInstanceUid.c_str(),
                    step.requestedProcedureId.c_str(), step.scheduledStepId.c_str());
    return kOk;
}

} // namespace

std::optional<int> runWorklistCommand(int argc, char** argv)
{
    if (argc < 2 || std::string_view(argv[1]) != "worklist")
        return std::nullopt;
    return query(argc, argv);
}
