#include "ui/interface/optionbuttons.h"

#include <QRadioButton>

namespace qts {

OptionButtons::OptionButtons(std::vector<QRadioButton*> buttons, std::function<void(int)> onClick,
                             QObject* parent)
    : QObject(parent), m_buttons(std::move(buttons)), m_onWhenPressed(m_buttons.size(), false),
      m_onClick(std::move(onClick)) {
    for (std::size_t i = 0; i < m_buttons.size(); ++i) {
        QRadioButton* button = m_buttons[i];
        const int index = static_cast<int>(i);
        connect(button, &QRadioButton::toggled, this, [this, index](bool on) {
            if (on) {
                m_onClick(index);
            }
        });
        connect(button, &QRadioButton::pressed, this,
                [this, i, button] { m_onWhenPressed[i] = button->isChecked(); });
        connect(button, &QRadioButton::clicked, this, [this, i, index] {
            if (m_onWhenPressed[i]) {
                m_onWhenPressed[i] = false;
                m_onClick(index);
            }
        });
    }
}

void OptionButtons::TurnOn(int index) {
    m_buttons.at(static_cast<std::size_t>(index))->setChecked(true);
}

QRadioButton* OptionButtons::at(int index) const {
    return m_buttons.at(static_cast<std::size_t>(index));
}

int OptionButtons::Current() const {
    for (std::size_t i = 0; i < m_buttons.size(); ++i) {
        if (m_buttons[i]->isChecked()) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

} // namespace qts
