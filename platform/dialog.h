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

#include "platform/dialog_template.h"

class Dialog : public QDialog {
    Q_OBJECT
public:
    explicit Dialog(int templateId, QWidget* parent = nullptr);
    ~Dialog() override;

    int templateId() const { return m_nTemplateId; }

    // Builds the controls (once) as a child page of `parent` or as a top-level
    // window, then runs OnInitDialog(). Returns OnInitDialog's result.
    bool Create(QWidget* parent);
    // Builds (if not built yet), runs OnInitDialog() and then the modal loop.
    // Returns the code given to EndDialog.
    int DoModal();
    void EndDialog(int result);

    // Called once the controls exist; the base does nothing and returns true.
    virtual bool OnInitDialog() { return true; }
    bool IsCreated() const { return m_bCreated; }

    // --- controls by id ---
    QWidget* GetDlgItem(int id) const;
    QString GetDlgItemText(int id) const;             // edit, static, button, combo text, IP address
    void SetDlgItemText(int id, const QString& text);
    int GetDlgItemInt(int id) const;                   // leading signed decimal, else 0
    void SetDlgItemInt(int id, int value);             // "%d"
    void EnableItem(int id, bool enable);
    bool IsItemEnabled(int id) const;
    void ShowItem(int id, bool show);
    bool IsItemShown(int id) const;                    // not hidden (whether or not the page is)
    bool IsChecked(int id) const;                      // fully checked only
    void SetCheck(int id, bool checked);
    int GetCurSel(int id) const;                       // -1 when nothing is selected
    void SetCurSel(int id, int index);                 // out of range clears the selection
    int GetItemCount(int id) const;
    QString GetItemString(int id, int index) const;
    int AddString(int id, const QString& text);        // sorted lists insert in order; returns index
    void SetProgressRange(int id, int low, int high);
    void SetProgressPos(int id, int pos);
    int GetProgressPos(int id) const;
    void SetSliderRange(int id, int low, int high);
    void SetSliderPos(int id, int pos);
    int GetSliderPos(int id) const;
    // Index (0-based) of the checked radio button in the group starting at firstId, or -1.
    int GetCheckedRadio(int firstId) const;
    void CheckRadio(int firstId, int index);

    // Handlers: a click on a button, check box or radio button, a selection
    // change of a list, a tab change or a slider move runs the handler.
    void OnCommand(int id, std::function<void()> handler);
    // Simulates the control's notification (what a click would do); for tests too.
    void SendCommand(int id);

    // Converts dialog units to pixels with the dialog font's average character size.
    QRect DialogUnitsToPixels(int x, int y, int width, int height) const;

private:
    void build(QWidget* parent);
    void connectControl(int id, QWidget* widget, ControlKind kind);

    int m_nTemplateId;
    bool m_bCreated = false;
    std::map<int, QWidget*> m_controls;
    std::map<int, ControlKind> m_kinds;
    std::map<int, std::function<void()>> m_handlers;
    int m_nBaseUnitX = 0;
    int m_nBaseUnitY = 0;
};
