// Dialog base over Qt: building from the template (dialog_builder.h), the
// modal run, and the dispatch of the operator's actions to the handlers
// registered by control id. The accessors by id are in dialog_controls.cpp.
#include "platform/dialog.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QSlider>
#include <QTabWidget>

#include <cassert>
#include <cstdio>

#include "platform/check_buttons.h"
#include "platform/dialog_ids.h"

namespace {

bool isButtonKind(ControlKind kind)
{
    return kind == ControlKind::Button || kind == ControlKind::DefaultButton
        || kind == ControlKind::CheckBox || kind == ControlKind::RadioButton;
}

} // namespace

Dialog::Dialog(const DialogTemplate& dialogTemplate, QWidget* parent)
    : QDialog(parent), m_template(dialogTemplate), m_units(dialogFont(dialogTemplate))
{
    setFont(dialogFont(dialogTemplate));
}

Dialog::~Dialog() = default;

QRect Dialog::DialogUnitsToPixels(int x, int y, int width, int height) const
{
    return m_units.toPixels(x, y, width, height);
}

bool Dialog::Create(QWidget* parent)
{
    if (parent != nullptr)
        setParent(parent, Qt::Widget);
    if (!m_bCreated)
        build();
    return OnInitDialog();
}

int Dialog::DoModal()
{
    if (!m_bCreated)
        build();
    setResult(0);
    OnInitDialog();
    return exec();
}

void Dialog::EndDialog(int result)
{
    done(result);
}
void Dialog::build()
{
    m_bCreated = true;
    BuiltDialog built = buildDialog(*this, m_template, m_units);
    m_controls = std::move(built.controls);
    m_radioGroups = std::move(built.radioGroups);
    for (const auto& [id, control] : m_controls)
        connectControl(id, control.widget, control.kind);
}

void Dialog::connectControl(int id, QWidget* widget, ControlKind kind)
{
    auto run = [this, id] { runHandler(id); };
    switch (kind) {
    case ControlKind::Button:
    case ControlKind::DefaultButton:
        connect(static_cast<QAbstractButton*>(widget), &QAbstractButton::clicked, this, run);
        break;
    case ControlKind::CheckBox:
    case ControlKind::RadioButton: {
        auto* button = static_cast<QAbstractButton*>(widget);
        connect(button, &QAbstractButton::clicked, this, run);
        // An assistive tool toggles the state without a click; that runs the
        // handler as a click would. A click's own toggle is left to clicked()
        // above, and a radio button being unchecked is its group's doing.
        // The dialog's own setters change the state with signals blocked.
        const auto* tracking = dynamic_cast<const ClickTracking*>(widget);
        const bool radio = kind == ControlKind::RadioButton;
        connect(button, &QAbstractButton::toggled, this, [this, id, tracking, radio](bool on) {
            if ((tracking != nullptr && tracking->isClicking()) || (radio && !on))
                return;
            runHandler(id);
        });
        break;
    }
    case ControlKind::DropDownList:
    case ControlKind::DropDownCombo:
        connect(static_cast<QComboBox*>(widget), &QComboBox::activated, this, run);
        break;
    case ControlKind::ListBox:
        connect(static_cast<QListWidget*>(widget), &QListWidget::itemSelectionChanged, this, run);
        break;
    case ControlKind::TabControl:
        connect(static_cast<QTabWidget*>(widget), &QTabWidget::currentChanged, this, run);
        break;
    case ControlKind::Slider:
        connect(static_cast<QSlider*>(widget), &QSlider::valueChanged, this, run);
        break;
    case ControlKind::Edit:
    case ControlKind::IpAddress:
        connect(static_cast<QLineEdit*>(widget), &QLineEdit::textEdited, this, run);
        break;
    default:
        break;
    }
}

void Dialog::runHandler(int id)
{
    auto it = m_handlers.find(id);
    if (it == m_handlers.end()) {
        if (id == platform::kIdOk || id == platform::kIdCancel)
            EndDialog(id);
        return;
    }
    // A copy, so that a handler may replace its own registration.
    std::function<void()> handler = it->second;
    if (handler)
        handler();
}

void Dialog::OnCommand(int id, std::function<void()> handler)
{
    m_handlers[id] = std::move(handler);
}

void Dialog::SendCommand(int id)
{
    auto known = m_controls.find(id);
    if (known != m_controls.end() && isButtonKind(known->second.kind)) {
        // A click on a radio button checks it (its exclusive group never
        // lets a click uncheck it); a disabled button ignores the click.
        static_cast<QAbstractButton*>(known->second.widget)->click();
        return;
    }
    runHandler(id);
}

QWidget* Dialog::GetDlgItem(int id) const
{
    auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second.widget;
}

QWidget* Dialog::control(int id, const char* operation) const
{
    QWidget* widget = GetDlgItem(id);
    if (widget == nullptr) {
        std::fprintf(stderr, "dialog %d: %s on unknown control id %d\n", templateId(), operation,
                     id);
        assert(!"unknown control id");
    }
    return widget;
}
