// vela-frame worklist, over the archive library's worklist query.
//
// Exit status: 0 when the provider answered the query (with or without
// steps), 1 when it could not be asked or refused, 2 usage error.
#include "vela_frame_worklist.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>

#include "archive_io/worklist_query.h"
#include "vela_frame_status.h"

const char kWorklistHelp[] =
    "  worklist --from AET@HOST:PORT [--calling AET] [--station AET]\n"
    "           [--date YYYYMMDD] [--patient-id ID] [--timeout SECONDS]\n"
    "      Asks the worklist provider AET at HOST:PORT (C-FIND) for the scheduled\n"
    "      steps of modality DX on the date (default today), of the station AET\n"
    "      (default any) and patient ID (default any), as calling AE title AET\n"
    "      (default ZELVAR_MASTER). Prints one step a line, tab-separated:\n"
    "      accession number, patient id, patient name (Family^Given), Study\n"
    "      Instance UID, requested procedure id, scheduled procedure step id.\n"
    "      Exit status 0 when the query succeeded, also with no steps.\n";

namespace {

using namespace vela_frame;

int query(int argc, char** argv)
{
    static const std::string_view kOptions[] = {"--from", "--calling",    "--station",
                                                "--date", "--patient-id", "--timeout"};
    std::map<std::string_view, std::string> values;
    for (int i = 2; i < argc; i += 2) {
        const std::string_view option = argv[i];
        if (std::find(std::begin(kOptions), std::end(kOptions), option) == std::end(kOptions))
            return usageError("worklist: unknown option or operand " + std::string(option));
        if (i + 1 == argc)
            return usageError("option " + std::string(option) + " needs a value");
        values[option] = argv[i + 1];
    }
    archive::PacsConnection connection;
    if (!values.contains("--from"))
        return usageError("worklist needs --from AET@HOST:PORT");
    if (const auto parsed = archive::parsePacsAddress(values["--from"], connection); !parsed.ok())
        return usageError(parsed.message());
    if (values.contains("--calling"))
        connection.callingAeTitle = values["--calling"];
    if (values.contains("--timeout")) {
        const std::string& text = values["--timeout"];
        const auto [end, error] =
            std::from_chars(text.data(), text.data() + text.size(), connection.timeoutSeconds);
        if (error != std::errc() || end != text.data() + text.size())
            return usageError("--timeout must be a whole number of seconds");
    }
    if (const auto valid = archive::checkPacsConnection(connection); !valid.ok())
        return usageError(valid.message());

    archive::WorklistQuery keys;
    keys.stationAeTitle = values["--station"];
    keys.date = values.contains("--date") ? values["--date"] : archive::todayDate();
    keys.patientId = values["--patient-id"];
    if (const auto valid = archive::checkWorklistQuery(keys); !valid.ok())
        return usageError(valid.message());

    const archive::WorklistAnswer answer = archive::queryWorklist(connection, keys);
    for (const std::string& skipped : answer.skipped)
        std::fprintf(stderr, "vela-frame: %s\n", skipped.c_str());
    if (!answer.status.ok())
        return failed(answer.status.message());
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
