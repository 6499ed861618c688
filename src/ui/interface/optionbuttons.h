#pragma once
// An indexed set of option buttons with one click handler. The handler runs whenever an option
// is turned on, by the user or by the program, and also when the user clicks the option that is
// already on (so a card that failed can be picked again); turning on an option that is already
// on from the program runs nothing.
#include <QObject>

#include <functional>
#include <vector>

class QRadioButton;

namespace qts {

class OptionButtons final : public QObject {
    Q_OBJECT
public:
    OptionButtons(std::vector<QRadioButton*> buttons, std::function<void(int)> onClick,
                  QObject* parent);

    void TurnOn(int index);
    QRadioButton* at(int index) const;
    // The index of the option that is on, or -1.
    int Current() const;

private:
    std::vector<QRadioButton*> m_buttons;
    std::vector<bool> m_onWhenPressed;
    std::function<void(int)> m_onClick;
};

} // namespace qts
