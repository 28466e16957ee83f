// The main window's register commands: Read Register, Write Register, Default,
// Save Value and Load Value. They move the register set between the Setting
// page, the detector and parameter files; none keeps state of its own.
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include "app/vela_dlg.h"
#include "platform/local_time.h"
#include "platform/services.h"
#include "registers/parameter_file.h"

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

// The name Save Value proposes: the current directory, then the local date and
// time, e.g. ".../20110302_140509.ini". The current directory is a host path,
// so the separator appended to it is '/'; it is taken whole, however long, so
// the proposal always names a folder that exists.
QString proposedParameterFileName()
{
    QString folder = QDir::currentPath();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    // Should the clock not convert, the name reads all zeros; the operator can
    // still type another one.
    const platform::LocalTime now = platform::localTimeNow().value_or(platform::LocalTime{});
    return folder
        + QString::asprintf("%04d%02d%02d_%02d%02d%02d.ini", now.year, now.month, now.day, now.hour,
                            now.minute, now.second);
}

} // namespace

void CVelaDlg::OnReadRegister()
{
    if (m_nUnitID < 0)
        return;
    // The detector answers with EV_CONFIG, whose handling shows the words.
    module().RequestConfig(m_nUnitID);
}

void CVelaDlg::OnWriteRegister()
{
    if (m_nUnitID < 0) {
        AddLog(QStringLiteral("Disconnected Status"));
        return;
    }
    module().ResetVision(m_nUnitID);
    AddLog(QStringLiteral("Unit Reset"));

    const RegisterWords words = m_Setting.ReadRegisterWords();
    // F6 (no exposure) belongs to dark and initialisation frames only.
    const uint32_t option = m_Acquisition.ReadOptionClearF6();

    // The EL pulse must end within its period. The reset above has already
    // gone out; nothing else is sent.
    const ELTimingRecord& el = m_Setting.m_lastELTiming;
    if (el.elPulseWidth >= el.elPeriod) {
        AfxMessage(this, QStringLiteral("EL Value Error !"));
        return;
    }

    AfxMessage(this, writeRegisterMessage(words));
    AddLog(QStringLiteral("Write Register"));
    module().SetConfig(m_nUnitID, words.GateMode, words.GateTimingValue, words.GateTiming,
                       words.ReadyTiming, words.ELTiming, words.ChargeTiming, words.IRCustom,
                       option);
}

void CVelaDlg::OnDefault()
{
    if (m_nUnitID < 0)
        return;
    RegisterWords defaults;
    defaults.GateMode = GateMode;
    defaults.GateTimingValue = GateTimingValue;
    defaults.GateTiming = GateTiming;
    defaults.ReadyTiming = ReadyTiming;
    defaults.ELTiming = ELTiming;
    defaults.ChargeTiming = ChargeTiming;
    defaults.IRCustom = IRCustom;
    m_Setting.ShowRegisterWords(defaults);

    ReadyCommandRecord readyCommand{};
    module().ChangeToReadyCommand(&readyCommand, ReadyCommand);
    m_Acquisition.ShowReadyCommand(readyCommand);
    AddLog(QStringLiteral("Default Register"));
}

void CVelaDlg::OnSaveValue()
{
    const std::optional<QString> chosen =
        fileDialogs().saveFile(this, QStringLiteral("Save As"), proposedParameterFileName(),
                               QStringLiteral("Save Files(*.ini)"));
    if (!chosen)
        return; // cancelled: the page is not even read, so nothing gets limited

    QString path = *chosen;
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".ini");

    ParameterSet parameters;
    parameters.words = m_Setting.ReadRegisterWords();
    parameters.option = m_Acquisition.ReadOptionClearF6();

    if (!writeParameterFile(path.toStdString(), parameters)) {
        // Reporting success here would let the operator believe the registers
        // are kept when they are not.
        const QString text = QStringLiteral("Cannot write the parameter file %1").arg(path);
        AddLog(text);
        AfxMessage(this, text);
        return;
    }
    AddLog(QStringLiteral("Save Value Completed"));
}

void CVelaDlg::OnLoadValue()
{
    const ParameterSet parameters = readParameterFile(kFixedParameterFile);
    m_Setting.ShowRegisterWords(parameters.words);
    m_Acquisition.ShowOption(parameters.option);
    AddLog(QStringLiteral("Load Value Completed."));
}
