#include "ui/sim/simulatormenu.h"

#include "sim/simcontrols.h"
#include "ui/common/windowhelpers.h"
#include "ui/sim/frmsimulator.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace qts {

void AddSimulatorMenu(QMainWindow& mainWindow, sim::SimControls& controls) {
    // Before Help, which stays the last menu.
    QMenuBar& bar = *mainWindow.menuBar();
    auto* menu = new QMenu(QObject::tr("&Simulator"), &bar);
    menu->setObjectName(QStringLiteral("mnuSimulator"));
    QAction* help = bar.findChild<QAction*>(QStringLiteral("mnuHelpMenu"));
    if (help != nullptr && bar.actions().contains(help)) {
        bar.insertMenu(help, menu);
    } else {
        bar.addMenu(menu);
    }
    QAction* open = menu->addAction(QObject::tr("Board and &Faults..."));
    open->setObjectName(QStringLiteral("mnuSimulatorWindow"));

    // One window for the whole run, made on first use and shown again afterwards.
    auto window = std::make_shared<QPointer<frmSimulator>>();
    QObject::connect(open, &QAction::triggered, &mainWindow, [&mainWindow, &controls, window] {
        if (!*window) {
            // A window of its own, not the main window's child: the setup windows are modal to
            // the main window and its children, and the board stays at hand while they are open.
            // It goes with the main window all the same.
            auto* simulator = new frmSimulator(controls, nullptr);
            QObject::connect(&mainWindow, &QObject::destroyed, simulator,
                             [simulator] { delete simulator; });
            *window = simulator;
            PlaceBeside(simulator, &mainWindow, Beside::Below);
        }
        (*window)->show();
        (*window)->raise();
        (*window)->activateWindow();
    });

    auto* tick = new QTimer(&mainWindow);
    tick->setObjectName(QStringLiteral("simulatorTick"));
    QObject::connect(tick, &QTimer::timeout, &mainWindow, [&controls] { controls.Update(); });
    tick->start(kSimulatorTickMs);
}

} // namespace qts
