// Dialog base over Qt: builds a template's controls and gives the code access
// to them by control id, as the pages expect. Pages keep their values in their
// controls. Every call here runs on the GUI thread.
//
// Unknown ids are a programmer error (assert); in release builds they read as
// empty/0/-1 and writes are ignored.
#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <map>
#include <vector>

#include "platform/data_exchange.h"
#include "platform/dialog_builder.h"
#include "platform/dialog_ids.h"
#include "platform/dialog_template.h"

class Dialog : public QDialog {
    Q_OBJECT
public:
    // A dialog over `dialogTemplate`, which must outlive it (the templates
    // in resources/ live as long as the program).
    explicit Dialog(const DialogTemplate& dialogTemplate, QWidget* parent = nullptr);
    ~Dialog() override;

    int templateId() const { return m_template.id; }

    // Builds the controls (once) as a child page of `parent` or as a top-level
    // window, then runs OnInitDialog(). Returns OnInitDialog's result.
    bool Create(QWidget* parent);
    // Builds (if not built yet), runs OnInitDialog() and then the modal loop.
    // Returns the code given to EndDialog. The controls live on between runs;
    // OnInitDialog runs again before each one.
    int DoModal();
    // Ends the modal loop (if one runs) with `result` and hides the dialog.
    // Escape and the window's close request end it with IDCANCEL (2).
    void EndDialog(int result);
    void accept() override { EndDialog(platform::kIdOk); }
    void reject() override { EndDialog(platform::kIdCancel); }

    // Called once the controls exist; the base fills the bound controls from
    // their members (UpdateData(false)) and returns true.
    virtual bool OnInitDialog();
    bool IsCreated() const { return m_bCreated; }

    // --- controls by id ---
    // The control's widget, or nullptr when the template has no such id.
    // Widgets by kind: Static/Icon QLabel, BlackFrame QFrame, Edit/IpAddress
    // QLineEdit, buttons QPushButton/QCheckBox/QRadioButton, GroupBox QGroupBox,
    // DropDownList/DropDownCombo QComboBox, ListBox QListWidget, ListView
    // QTableWidget, TabControl QTabWidget, ProgressBar QProgressBar, Slider QSlider
    // (a ReleasedSlider).
    QWidget* GetDlgItem(int id) const;
    template <class T>
    T* item(int id) const
    {
        return qobject_cast<T*>(GetDlgItem(id));
    }
    QString GetDlgItemText(int id) const; // edit, static, button, combo text, IP address
    void SetDlgItemText(int id, const QString& text);
    int GetDlgItemInt(int id) const;       // leading signed decimal, else 0
    void SetDlgItemInt(int id, int value); // "%d"
    void EnableItem(int id, bool enable);
    bool IsItemEnabled(int id) const;
    void ShowItem(int id, bool show);
    bool IsItemShown(int id) const; // not hidden (whether or not the page is)
    bool IsChecked(int id) const;   // fully checked only
    void SetCheck(int id, bool checked);
    int GetCurSel(int id) const;       // -1 when nothing is selected
    void SetCurSel(int id, int index); // out of range clears the selection
    int GetItemCount(int id) const;
    QString GetItemString(int id, int index) const;
    int AddString(int id, const QString& text); // sorted lists insert in order; returns index
    void DeleteString(int id, int index);       // out of range does nothing
    void ResetContent(int id);                  // removes every item
    int FindStringExact(int id, const QString& text) const; // index, or -1 (case-insensitive)
    void SetProgressRange(int id, int low, int high);
    void SetProgressPos(int id, int pos);
    int GetProgressPos(int id) const;
    void SetSliderRange(int id, int low, int high);
    void SetSliderPos(int id, int pos);
    int GetSliderPos(int id) const;
    // Index (0-based) of the checked radio button in the group starting at firstId, or -1.
    int GetCheckedRadio(int firstId) const;
    void CheckRadio(int firstId, int index);

    // Handlers: what the operator does runs the handler of the control: a click
    // on a button, check box or radio button (or an assistive tool toggling
    // one), a selection in a list, a tab change, a slider move, typing in an
    // edit. Changes made through the functions above notify nobody. Without a
    // handler, ids 1 (OK) and 2 (Cancel) end the dialog with their id.
    void OnCommand(int id, std::function<void()> handler);
    // Simulates the operator's action on the control: a button, check box or
    // radio button is clicked (a disabled one ignores it; a check box toggles,
    // a radio button becomes checked); any other control just notifies.
    void SendCommand(int id);

    // The operator let go of slider `id` after pressing the mouse on it (see
    // released_slider.h); moves by keyboard or wheel do not notify.
    void OnSliderReleased(int id, std::function<void()> handler);
    // Simulates letting go of the slider: runs its release handler unless
    // the slider is disabled, as the mouse cannot press it then.
    void SendSliderReleased(int id);

    // --- data exchange (data_exchange.h) ---
    // Declares that control `id`, an edit, holds `member` of the derived class,
    // accepted within [min, max]. Declare in the constructor, in exchange order.
    void BindFloat(int id, float& member, float min, float max);
    void BindUnsigned(int id, uint32_t& member, uint32_t min, uint32_t max);
    // save: controls to members. The first refused entry shows the platform's
    // prompt in a message box titled with the application's title, takes the
    // focus with its text selected, and false is returned with no member
    // changed. !save: members to controls. True when every value moved.
    bool UpdateData(bool save = true);
    // What UpdateData does with a refused entry: `prompt` in a message box
    // titled with the application's title, then the focus on control `id`
    // with its text selected. For an entry a dialog checks by itself.
    void PromptForEntry(int id, const QString& prompt);

    // Converts dialog units to pixels with the dialog font's average character size.
    QRect DialogUnitsToPixels(int x, int y, int width, int height) const;

private:
    void build();
    void connectControl(int id, QWidget* widget, ControlKind kind);
    void runHandler(int id);
    // The control with this id; an unknown id is a programmer error.
    QWidget* control(int id, const char* operation) const;
    std::vector<QWidget*> radioGroup(int firstId) const;

    const DialogTemplate& m_template;
    DialogUnits m_units;
    bool m_bCreated = false;
    std::map<int, BuiltControl> m_controls;
    std::vector<std::vector<int>> m_radioGroups; // ids in template order
    std::map<int, std::function<void()>> m_handlers;
    std::map<int, std::function<void()>> m_releaseHandlers;
    platform::DataExchange m_exchange;
};
