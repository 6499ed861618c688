#pragma once
// The program's main window: interface menu, read-back of the part's settings, output registers,
// rotation dial, read loop with datalog, and the part setup controls with the status panel.
#include "core/outputreading.h"
#include "registers/partcommands.h"
#include "ui/common/services.h"

#include <QDate>
#include <QDialog>
#include <QMainWindow>
#include <QPointer>

#include <array>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QProgressBar;
class QStyle;

namespace qts {

namespace Ui {
class frmMain;
}
class AccessiblePacer;
class ActivationReadBack;
class SetupPanel;

class frmMain final : public QMainWindow {
    Q_OBJECT
public:
    explicit frmMain(AppServices& services, QWidget* parent = nullptr);
    ~frmMain() override;

    // The load sequence; the constructor runs it once.
    void Form_Load();
    // Read-back of the part's settings into the window, then one output read.
    void Form_Activate();
    // True when an interface is chosen; else the window says so.
    bool Check_Interface();

    // Reads and shows the eight output registers, then the status; returns the pass.
    OutputReading ReadOutput();
    void cmdReadData_Click();
    void DrawAngle(double Deg);

    // Read loop and datalog.
    void cmdReadLoop_Click();
    void ReadOutputLoop();
    void txtLoopDelay_Change();

    // "Read DUT Settings"; the setup controls themselves are the SetupPanel's.
    void cmdNewPart_Click();

    // Menus.
    void mnuPort_Click();
    void mnuUsb_Click();
    void MnuAlarms_Click();
    void MnuCal_Click();
    void MnuGpioMsc_Click();
    void mnuRegisters_Click();
    void mnuPlot_Click();
    void mnuRunPlan_Click();
    void MnuExit_Click();

    bool LogEnabled() const;
    float LoopDelayMs() const { return m_LoopDelayMs; }
    bool LoopRunning() const { return m_loopRunning; }
    // The datalog's date; the system date unless a test fixes it.
    void setDateSource(std::function<QDate()> today) { m_today = std::move(today); }
    // The register window once it has been opened.
    QDialog* registerWindow() const { return m_registerWindow; }
    // Builds the plot window on the first "Plot" click; without one the menu item is hidden.
    void setPlotWindowFactory(std::function<QWidget*(frmMain&)> create);
    QWidget* plotWindow() const { return m_plotWindow; }
    // Asked before the program ends on Exit or the window's close; false keeps it running (the
    // user chose to keep what is typed in another window).
    void setCloseGuard(std::function<bool()> guard) { m_closeGuard = std::move(guard); }
    // Builds the Run Plan window on the first Evaluate > Run Plan...; without one the menu is
    // hidden.
    void setPlanWindowFactory(std::function<QWidget*(frmMain&)> create);
    QWidget* planWindow() const { return m_planWindow; }

signals:
    // The exit sequence has run: settings saved, window hidden. The program ends on this.
    void programEnded();
    // Every output read (Read, the read loop, the read-back), once its values are shown.
    void outputsRead(const qts::OutputReading& reading);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void ConnectControls();
    // The interface menu's marks, from AppState::Interface.
    void SetInterfaceChecks();
    bool LoopCaptionIsStop() const;
    void ShowLoopStopped();
    void ShowLoopRunning();
    bool KeepLooping() const;
    void DatalogFailure(const std::string& path, const std::string& reason);
    QString General(double value) const;
    QString Pattern(double value, const char* pattern) const;
    void KeepIndicatorSizes();
    // The boxes that change on every pass of the read loop.
    std::array<QLineEdit*, 9> PassBoxes() const;
    bool CardFailed(const OutputReading& reading) const;
    // Runs a modal window; once it has closed, unless the program is closing, afterClose with
    // the window's result, then the read-back. readBack false: the load sequence, before the
    // window is shown.
    void RunModal(QDialog& dialog, const std::function<void(int)>& afterClose,
                  bool readBack = true);
    // The window kept in slot, built by create on first use and again after the user closed it
    // with its close box.
    QDialog* WindowIn(QPointer<QDialog>& slot, QDialog* (*create)(AppServices&, QWidget*));
    void RunConfigWindow(QPointer<QDialog>& slot, QDialog* (*create)(AppServices&, QWidget*));
    bool Closing() const;
    void CloseModalWindows();
    void RunExitSequence();

    AppServices& m_services;
    PartCommands& m_part;
    SetupPanel* m_setup = nullptr;              // a child of the window
    ActivationReadBack* m_activation = nullptr; // a child of the window
    AccessiblePacer* m_spokenOutputs = nullptr; // a child of the window
    std::unique_ptr<QStyle> m_panelStyle;       // outlives the boxes that use it
    std::unique_ptr<Ui::frmMain> ui;

    float m_LoopDelayMs = 10.0f;

    bool m_loopRunning = false;
    bool m_ended = false;
    QPointer<QDialog> m_portWindow;
    QPointer<QDialog> m_usbSelectWindow;
    QPointer<QDialog> m_alarmWindow;
    QPointer<QDialog> m_calWindow;
    QPointer<QDialog> m_gpioWindow;
    QPointer<QDialog> m_registerWindow;
    std::function<QDate()> m_today;
    std::function<QWidget*(frmMain&)> m_createPlotWindow;
    std::function<bool()> m_closeGuard;
    QPointer<QWidget> m_plotWindow;
    std::function<QWidget*(frmMain&)> m_createPlanWindow;
    QPointer<QWidget> m_planWindow;
};

} // namespace qts
