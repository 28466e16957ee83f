// Check boxes and radio buttons that tell a click from any other change of
// their state.
//
// A click (mouse, key, QAbstractButton::click) changes the state, emitting
// toggled(), and then reports itself with clicked(). An assistive tool's
// toggle action changes the state with no click at all. The dialog runs a
// control's handler once for either, so on toggled() it has to know whether
// a clicked() is on its way. GUI thread only.
#pragma once

#include <QCheckBox>
#include <QRadioButton>

class ClickTracking {
public:
    // True while a click is changing the button's state.
    bool isClicking() const { return m_bClicking; }

protected:
    bool m_bClicking = false;
};

template <class Button>
class ClickTrackingButton : public Button, public ClickTracking {
public:
    using Button::Button;

protected:
    // Only a click changes the state through here.
    void nextCheckState() override
    {
        m_bClicking = true;
        Button::nextCheckState();
        m_bClicking = false;
    }
};

using DialogCheckBox = ClickTrackingButton<QCheckBox>;
using DialogRadioButton = ClickTrackingButton<QRadioButton>;
