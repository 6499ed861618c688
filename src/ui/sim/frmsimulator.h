#pragma once
// The bench around the simulated part: place and move the board, and pull the card, stall it or
// make the part misbehave while the program runs. Non-modal; every change acts at once.
#include "sim/simprofile.h"

#include <QDialog>

#include <memory>
#include <optional>

class QCheckBox;
class QDoubleSpinBox;
class QRadioButton;
class QSlider;
class QTimer;

namespace Ui {
class frmSimulator;
}

namespace qts::sim {
class SimControls;
struct SimPhysics;
} // namespace qts::sim

namespace qts {

class frmSimulator final : public QDialog {
    Q_OBJECT
public:
    explicit frmSimulator(sim::SimControls& controls, QWidget* parent = nullptr);
    ~frmSimulator() override;

private:
    // One board quantity: a slider in hundredths beside a spin box in units.
    void LinkBoardRow(QSlider* slider, QDoubleSpinBox* box, double sim::SimPhysics::*field);
    void ShowBoardNow();

    sim::SimControls& m_controls;
    std::unique_ptr<::Ui::frmSimulator> ui;
    std::optional<sim::SimProfile> m_profile; // the one given on the command line, for replays
    QTimer* m_refresh = nullptr;
};

} // namespace qts
