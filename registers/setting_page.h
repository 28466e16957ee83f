// The Setting page (template 133): shows and edits the register set.
#pragma once

#include "platform/dialog.h"

class CSetting : public Dialog {
    Q_OBJECT
public:
    explicit CSetting(QWidget* parent = nullptr) : Dialog(133, parent) {}
};
