#include "registers/register_commands.h"

#include <QFileInfo>
#include <QStringList>

#include "platform/save_folder.h"
#include "platform/services.h"
#include "registers/configuration_from_pages.h"
#include "registers/parameter_file.h"
#include "registers/register_table.h"

namespace {

// "Write Register", a rule of 54 "=", then one line per word in RegisterWords
// order, with no line break after the last.
QString writeRegisterMessage(const RegisterWords& words)
{
    const auto hex = [](uint32_t word) { return QString::asprintf("0x%08X", word); };
    QStringList lines;
    lines << QStringLiteral("Write Register") << QString(54, QLatin1Char('='))
          << QStringLiteral("GATEMODE : ") + hex(words.GateMode)
          << QStringLiteral("GateTimeVal : ") + hex(words.GateTimingValue)
          << QStringLiteral("GateTime : ") + hex(words.GateTiming)
          << QStringLiteral("ReadyTime : ") + hex(words.ReadyTiming)
          << QStringLiteral("ELTime : ") + hex(words.ELTiming)
          << QStringLiteral("ChargeTime : ") + hex(words.ChargeTiming)
          << QStringLiteral("IRCustom : ") + hex(words.IRCustom);
    return lines.join(QLatin1Char('\n'));
}

// The name Save Value proposes: the local date and time, e.g.
// "20110302_140509.ini", in the folder saved to last (or the export folder
// under the data folder), never the process's current directory.
QString proposedParameterFileName()
{
    return QString::fromStdString(
        save_folder::proposal(save_folder::timeStamp() + ".ini").string());
}

// The text of the read-back box: the seven words the detector reported, its
// ReadyCommand in place of IRCustom.
QString readBackText(const ConfigReport& r)
{
    return QString::asprintf("Recv Status\n"
                             "======================================================\n"
                             "GATEMODE : 0x%X\n"
                             "GateTimeVal : 0x%X\n"
                             "GateTime : 0x%X\n"
                             "ReadyTime : 0x%X\n"
                             "ELTime : 0x%X\n"
                             "ChargeTime : 0x%X\n"
                             "ReadyCommand : 0x%X\n",
                             r.GateMode, r.GateTimingValue, r.GateTiming, r.ReadyTiming, r.ELTiming,
                             r.ChargeTiming, r.ReadyCommand);
}

} // namespace

RegisterCommands::RegisterCommands(DetectorLink& link, EventLog& log, CSetting& setting,
                                   RegisterOptionView& options, QWidget* owner)
    : m_link(link), m_log(log), m_setting(setting), m_options(options), m_pOwner(owner)
{
}

void RegisterCommands::OnReadRegister()
{
    if (m_link.m_nUnitID < 0)
        return;
    // The detector answers with EV_CONFIG, whose handling shows the words.
    m_link.module().RequestConfig(m_link.m_nUnitID);
}

void RegisterCommands::OnWriteRegister()
{
    const int32_t unit = m_link.m_nUnitID;
    if (unit < 0) {
        m_log.AddLog(QStringLiteral("Disconnected Status"));
        return;
    }
    m_link.module().ResetVision(unit);
    m_log.AddLog(QStringLiteral("Unit Reset"));

    // F6 (no exposure) belongs to dark and initialisation frames only.
    const DetectorConfiguration configuration =
        ReadDetectorConfiguration(m_setting, m_options, OptionF6::Clear);

    // The EL pulse must end within its period. The reset above has already
    // gone out; nothing else is sent.
    const ELTimingRecord& el = m_setting.m_lastELTiming;
    if (el.elPulseWidth >= el.elPeriod) {
        AfxMessage(m_pOwner, QStringLiteral("EL Value Error !"));
        return;
    }

    AfxMessage(m_pOwner, writeRegisterMessage(configuration.words));
    m_log.AddLog(QStringLiteral("Write Register"));
    SendConfiguration(m_link.module(), unit, configuration);
}

void RegisterCommands::OnDefault()
{
    if (m_link.m_nUnitID < 0)
        return;
    m_setting.ShowRegisterWords(kDefaultRegisterSet.words);
    m_options.ShowReadyCommand(DecodeReadyCommand(kDefaultRegisterSet.ReadyCommand));
    m_log.AddLog(QStringLiteral("Default Register"));
}

void RegisterCommands::OnSaveValue()
{
    const std::optional<QString> chosen =
        fileDialogs().saveFile(m_pOwner, QStringLiteral("Save As"), proposedParameterFileName(),
                               QStringLiteral("Save Files(*.ini)"));
    if (!chosen)
        return; // cancelled: the page is not even read, so nothing gets limited

    QString path = *chosen;
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".ini");

    const ParameterSet parameters =
        ReadDetectorConfiguration(m_setting, m_options, OptionF6::Clear);

    const bool written = writeParameterFile(path.toStdString(), parameters);
    m_pAudit->record("settings.saved", path.toStdString(),
                     written ? audit::kSuccess : audit::kFailure);
    if (!written) {
        // Reporting success here would let the operator believe the registers
        // are kept when they are not.
        const QString text = QStringLiteral("Cannot write the parameter file %1").arg(path);
        m_log.AddLog(text);
        AfxMessage(m_pOwner, text);
        return;
    }
    save_folder::remember(path.toStdString());
    m_log.AddLog(QStringLiteral("Saved: ")
                 + QString::fromStdString(save_folder::consolePathText(path.toStdString())));
    m_log.AddLog(QStringLiteral("Save Value Completed"));
}

void RegisterCommands::OnLoadValue()
{
    const ParameterSet parameters = readParameterFile(kFixedParameterFile);
    m_setting.ShowRegisterWords(parameters.words);
    m_options.ShowOption(parameters.option);
    m_log.AddLog(QStringLiteral("Load Value Completed."));
}

void RegisterCommands::ShowReadBack(const ConfigReport& report)
{
    RegisterWords words;
    words.GateMode = report.GateMode;
    words.GateTimingValue = report.GateTimingValue;
    words.GateTiming = report.GateTiming;
    words.ReadyTiming = report.ReadyTiming;
    words.ELTiming = report.ELTiming;
    words.ChargeTiming = report.ChargeTiming;
    words.IRCustom = report.IRCustom;
    m_setting.ShowRegisterWords(words);
    m_options.ShowOption(report.Option);
    m_options.ShowReadyCommand(DecodeReadyCommand(report.ReadyCommand));

    m_log.AddLog(QStringLiteral("Read Status"));
}

void RegisterCommands::ShowReadBackBox(const ConfigReport& report)
{
    if (m_bReadBackBoxOpen)
        return;
    m_bReadBackBoxOpen = true;
    AfxMessage(m_pOwner, readBackText(report));
    m_bReadBackBoxOpen = false;
}
