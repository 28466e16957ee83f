// Dialog base over Qt: building from the template (dialog_builder.h), the
// modal run, the dispatch of the operator's actions to the handlers
// registered by control id, and the data exchange of the bound controls. The
// accessors by id are in dialog_controls.cpp.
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
#include "platform/released_slider.h"
#include "platform/services.h"

namespace {

bool isButtonKind(ControlKind kind)
{
    return kind == ControlKind::Button || kind == ControlKind::DefaultButton
        || kind == ControlKind::CheckBox || kind == ControlKind::RadioButton;
}

// Runs the handler registered for `id`; false when there is none.
bool runRegistered(const std::map<int, std::function<void()>>& handlers, int id)
{
    auto it = handlers.find(id);
    if (it == handlers.end())
        return false;
    // A copy, so that a handler may replace its own registration.
    std::function<void()> handler = it->second;
    if (handler)
        handler();
    return true;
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

bool Dialog::OnInitDialog()
{
    return UpdateData(false);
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
        connect(static_cast<ReleasedSlider*>(widget), &ReleasedSlider::released, this,
                [this, id] { runRegistered(m_releaseHandlers, id); });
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
    if (!runRegistered(m_handlers, id) && (id == platform::kIdOk || id == platform::kIdCancel))
        EndDialog(id);
}

void Dialog::OnSliderReleased(int id, std::function<void()> handler)
{
    m_releaseHandlers[id] = std::move(handler);
}

void Dialog::SendSliderReleased(int id)
{
    QWidget* slider = control(id, "SendSliderReleased");
    if (slider != nullptr && slider->isEnabled())
        runRegistered(m_releaseHandlers, id);
}

void Dialog::BindFloat(int id, float& member, float min, float max)
{
    m_exchange.bindFloat(id, member, min, max);
}

void Dialog::BindUnsigned(int id, uint32_t& member, uint32_t min, uint32_t max)
{
    m_exchange.bindUnsigned(id, member, min, max);
}

bool Dialog::UpdateData(bool save)
{
    if (!save) {
        m_exchange.load([this](int id, const QString& text) { SetDlgItemText(id, text); });
        return true;
    }
    const std::optional<platform::DataExchange::Refusal> refusal =
        m_exchange.save([this](int id) { return GetDlgItemText(id); });
    if (!refusal)
        return true;
    PromptForEntry(refusal->id, refusal->prompt);
    return false;
}

void Dialog::PromptForEntry(int id, const QString& prompt)
{
    messageBoxes().show(this, applicationTitle(), prompt, MessageIcon::Warning);
    // The operator is put back on the entry to correct it.
    if (QWidget* entry = GetDlgItem(id)) {
        entry->setFocus(Qt::OtherFocusReason);
        if (auto* edit = qobject_cast<QLineEdit*>(entry))
            edit->selectAll();
    }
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
