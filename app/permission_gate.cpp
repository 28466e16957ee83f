// The main window's answer to "may whoever is here do this?": the role table
// (core/operator_role.h) for the operator logged in. A refusal is told in a
// message box and the event log, naming the roles that may, and audited.
// Nobody logged in is the console's ordinary view, which keeps what it has
// always done.
#include <array>

#include "app/vela_dlg.h"
#include "platform/services.h"

namespace {

constexpr std::array kRoles{OperatorRole::Radiographer, OperatorRole::Administrator,
                            OperatorRole::Service};

QString refusal(OperatorRole role, Permission action, std::string_view what)
{
    QStringList allowed;
    for (const OperatorRole other : kRoles)
        if (roleAllows(other, action))
            allowed << QString::fromLatin1(roleName(other));
    QString who = allowed.join(QStringLiteral(" or "));
    if (who.isEmpty())
        who = QStringLiteral("another");
    const QString article =
        QStringLiteral("aeiou").contains(who.front()) ? QStringLiteral("an") : QStringLiteral("a");
    return QStringLiteral("%1 is not allowed for the %2 role: log in with %3 %4 account.")
        .arg(QString::fromUtf8(what.data(), qsizetype(what.size())),
             QString::fromLatin1(roleName(role)), article, who);
}

} // namespace

bool CVelaDlg::mayDo(Permission action, std::string_view what)
{
    const std::optional<OperatorRole> role = m_session.role();
    if (!role || roleAllows(*role, action))
        return true;
    const QString text = refusal(*role, action, what);
    m_log.AddLog(text);
    auditTrail().record("action.refused", what, audit::kFailure);
    AfxMessage(this, text);
    return false;
}

void CVelaDlg::installPermissionGates()
{
    const auto gate = [this](Permission action, std::string_view what) {
        return mayDo(action, what);
    };
    m_Calibration.setPermissionGate(gate);
    m_export.frameExport().setPermissionGate(gate);
}
