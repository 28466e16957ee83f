// The procedure submenu over the target table.
#include "imaging/procedure_menu.h"

#include <QActionGroup>
#include <QMenu>

#include "imaging/exposure_index_files.h"
#include "platform/text.h"

namespace {

void fill(QMenu* menu, EventLog& log)
{
    // The menu is rebuilt from the current procedure list every time it opens.
    menu->clear();
    const std::string current = exposure_index::currentProcedure();
    std::vector<std::string> names = exposure_index::procedures();
    // The case-insensitive match is done before the default key is inserted, so known reflects
    // only the listed procedures.
    bool known = false;
    for (const std::string& name : names)
        known = known || equalIgnoringCase(name, current);
    names.insert(names.begin(), exposure_index::kDefaultKey);
    auto* group = new QActionGroup(menu);
    for (const std::string& name : names) {
        QAction* action = menu->addAction(QString::fromStdString(name));
        group->addAction(action);
        action->setCheckable(true);
        // When the saved procedure is not in the list, the default entry is checked instead, so
        // exactly one entry shows as chosen.
        action->setChecked(known ? equalIgnoringCase(name, current)
                                 : name == exposure_index::kDefaultKey);
        // name is copied into the handler. log is held by reference and must outlive the menu.
        QObject::connect(action, &QAction::triggered, menu, [name, &log] {
            // If the choice cannot be written, only the log says so and the target is not reread.
            if (!exposure_index::chooseProcedure(name)) {
                log.AddLog(QStringLiteral("Procedure not changed: %1 could not be written")
                               .arg(QLatin1String(exposure_index::kSettingsPath)));
                return;
            }
            const exposure_index::Target target = exposure_index::currentTarget();
            log.AddLog(QStringLiteral("Procedure: %1, target EI %2")
                           .arg(QString::fromStdString(target.procedure))
                           .arg(target.exposureIndex));
        });
    }
}

} // namespace

void attachProcedureMenu(QMenu* menu, EventLog& log)
{
    // Refilling on aboutToShow picks up procedures added or chosen elsewhere since the last
    // opening.
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, &log] { fill(menu, log); });
    fill(menu, log);
}
