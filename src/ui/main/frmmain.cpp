#include "ui/main/frmmain.h"

#include "core/datalog.h"
#include "core/regularfile.h"
#include "core/settings.h"
#include "platform/osclassify.h"
#include "registers/registertable.h"
#include "tasks/capturesource.h"
#include "tasks/readloop.h"
#include "ui/common/accessiblepacer.h"
#include "ui/common/windowhelpers.h"
#include "ui/common/windowyield.h"
#include "ui/main/activationreadback.h"
#include "ui/main/cachedpanelstyle.h"
#include "ui/main/carddebugbar.h"
#include "ui/main/datalogchoices.h"
#include "ui/main/helpmenu.h"
#include "ui/main/outputspanel.h"
#include "ui/main/setuppanel.h"
#include "ui/main/windowlinks.h"

#include "ui_frmmain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QTimer>

#include <memory>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <initializer_list>

namespace qts {

namespace {

const QColor kGreen(0, 255, 0);

// A screen reader hears each output box and bar change at most this often while the read loop
// sets them on every pass.
constexpr std::chrono::milliseconds kSpokenOutputsPeriod{1000};

const QString kNew = QStringLiteral("New");
const QString kOk = QStringLiteral("OK");
const QString kStart = QStringLiteral("Start");
const QString kStop = QStringLiteral("STOP");

QColor ButtonFace() {
    return QApplication::palette().color(QPalette::Button);
}

} // namespace

frmMain::frmMain(AppServices& services, QWidget* parent)
    : QMainWindow(parent), m_services(services), m_part(services.part),
      m_panelStyle(std::make_unique<CachedPanelStyle>()), ui(std::make_unique<Ui::frmMain>()),
      m_today([] { return QDate::currentDate(); }) {
    ui->setupUi(this);

    // The boxes that change on every pass fill their own background in the window's colour,
    // which is what shows around their rounded frames anyway, so the frame around them is not
    // painted again with each new value; their own panel is copied from a cache.
    for (QLineEdit* box : PassBoxes()) {
        box->setBackgroundRole(QPalette::Window);
        box->setAutoFillBackground(true);
        box->setStyle(m_panelStyle.get());
    }

    // The bars act when they come to rest, as a setting control should, not on every step of
    // a drag (each change writes the part).
    for (QScrollBar* bar : {ui->hscSmplPrd, ui->hscAvgCnt, ui->hscAuxDAC, ui->hscSleep}) {
        bar->setTracking(false);
    }

    m_spokenOutputs = new AccessiblePacer(kSpokenOutputsPeriod, this);
    for (QLineEdit* box : PassBoxes()) {
        m_spokenOutputs->Pace(box);
    }
    m_spokenOutputs->Pace(ui->ProgressBar1);
    m_spokenOutputs->Pace(ui->ProgressBar2);

    // The record count box is grey: it only reports.
    QPalette grey = ui->txtLoopCount->palette();
    grey.setColor(QPalette::Base, palette().color(QPalette::Window));
    ui->txtLoopCount->setPalette(grey);

    SetIndicator(ui->lblNewDataFlag, kNew, kGreen);
    SetIndicator(ui->lblErrorAlarmFlag, kOk, kGreen);
    for (QLabel* f :
         {ui->lblHighSupplyFlag, ui->lblLowSupplyFlag, ui->lblWriteFailFlag, ui->lblSpiWriteFlag,
          ui->lblAlarm1SetFlag, ui->lblAlarm2SetFlag, ui->lblSTFail}) {
        SetStatusFlag(f, false);
    }
    SetIndicator(ui->lblLoopState, QStringLiteral("Stopped"), ButtonFace());

    m_setup = new SetupPanel(
        *ui, m_services, [this] { return Closing(); }, [this] { return Check_Interface(); }, this);
    ConnectControls();
    ui->mnuPlot->setVisible(false);
    ui->mnuEvaluate->menuAction()->setVisible(false);
    // Off unless chosen before: the classic datalog layout is the default.
    BindTimeColumnChoice(*ui->mnuTimeColumn, m_services.preferencesFile);
    AddHelpMenu(*ui->menubar, *this);
    setStatusBar(new CardDebugBar(m_services, this));
    KeepInView(this, ui->frameDataReg); // windows opened beside this one leave the outputs clear

    m_services.longActions.onAllEnded = [this] {
        // Let the last action unwind completely before the window goes.
        QTimer::singleShot(0, this, [this] { close(); });
    };
    m_activation = new ActivationReadBack(*this, [this] {
        if (!Closing()) {
            Form_Activate();
        }
    });

    Form_Load();
}

frmMain::~frmMain() {
    m_services.longActions.onAllEnded = nullptr;
    for (QLineEdit* box : PassBoxes()) {
        box->setStyle(nullptr); // the boxes outlive this destructor, their style does not
    }
}

std::array<QLineEdit*, 9> frmMain::PassBoxes() const {
    return {ui->txtReadReg_1, ui->txtReadReg_2, ui->txtReadReg_3,
            ui->txtReadReg_4, ui->txtReadReg_5, ui->txtReadReg_6,
            ui->txtReadReg_7, ui->txtReadReg_8, ui->txtLoopCount};
}

void frmMain::ConnectControls() {
    connect(ui->cmdNewPart, &QPushButton::clicked, this, &frmMain::cmdNewPart_Click);
    connect(ui->cmdReadData, &QPushButton::clicked, this, &frmMain::cmdReadData_Click);
    connect(ui->cmdReadLoop, &QPushButton::clicked, this, &frmMain::cmdReadLoop_Click);
    connect(ui->txtLoopDelay, &QLineEdit::textChanged, this, &frmMain::txtLoopDelay_Change);

    // Menu actions run once the menu has closed and the event that chose the item has been
    // answered: a modal window opened from inside that event would hold up its sender (an
    // accessibility client waits for the reply).
    const std::pair<QAction*, void (frmMain::*)()> menus[] = {
        {ui->mnuPort, &frmMain::mnuPort_Click},
        {ui->mnuUsb, &frmMain::mnuUsb_Click},
        {ui->MnuAlarms, &frmMain::MnuAlarms_Click},
        {ui->MnuCal, &frmMain::MnuCal_Click},
        {ui->MnuGpioMsc, &frmMain::MnuGpioMsc_Click},
        {ui->mnuRegisters, &frmMain::mnuRegisters_Click},
        {ui->mnuPlot, &frmMain::mnuPlot_Click},
        {ui->mnuRunPlan, &frmMain::mnuRunPlan_Click},
        {ui->MnuExit, &frmMain::MnuExit_Click},
    };
    for (const auto& [action, handler] : menus) {
        connect(action, &QAction::triggered, this, handler, Qt::QueuedConnection);
    }
}

// ---------------------------------------------------------------------------------------------
// Formatting and indicators

QString frmMain::General(double value) const {
    return Q(FormatGeneral(value, m_services.locale));
}

QString frmMain::Pattern(double value, const char* pattern) const {
    return Q(FormatPattern(value, pattern, m_services.locale));
}

// ---------------------------------------------------------------------------------------------
// Load, activation, interface

void frmMain::Form_Load() {
    using BringUp = Session::BringUp;
    switch (m_services.session.BringUpInterface(ClassifyOs(m_services.osInfo.Query()))) {
    case BringUp::PortReady:
        ui->mnuPort->setChecked(true);
        break;
    case BringUp::UsbReady:
        ui->mnuUsb->setChecked(true);
        break;
    case BringUp::UsbUnavailable:
        ui->mnuUsb->setChecked(false);
        ui->mnuUsb->setVisible(false);
        break;
    case BringUp::UsbNoCard:
        if (QDialog* select = WindowIn(m_usbSelectWindow, CreateUsbSelectWindow)) {
            RunModal(*select, {}, false);
        }
        break;
    default:
        break;
    }

    ui->txtLoopDelay->setText(QStringLiteral("10"));
    txtLoopDelay_Change(); // the rule also when the box held "10" already
}

void frmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!event->spontaneous() && m_activation->Shown()) {
        KeepIndicatorSizes();
    }
}

void frmMain::KeepIndicatorSizes() {
    // A label whose text changes asks the whole window for a new layout, unless its size is
    // fixed; the flags change their text on many passes of the read loop and keep the size
    // they were laid out with.
    if (layout()) {
        layout()->activate();
    }
    for (QLabel* flag : std::initializer_list<QLabel*>{
             ui->lblNewDataFlag, ui->lblErrorAlarmFlag, ui->lblLoopState, ui->lblHighSupplyFlag,
             ui->lblLowSupplyFlag, ui->lblWriteFailFlag, ui->lblSpiWriteFlag, ui->lblAlarm1SetFlag,
             ui->lblAlarm2SetFlag, ui->lblSTFail}) {
        flag->setFixedSize(flag->size());
    }
}

void frmMain::Form_Activate() {
    RegisterAccess& regs = m_services.regs;

    SetInterfaceChecks();
    ui->ProgressBar1->setValue(0);
    ui->ProgressBar2->setValue(0);

    // A read that did not reach the part has reported its failure once; its 0 is no supply.
    const RegisterReading supply = regs.ReadRegister(SUPPLY_OUT);
    const bool supplyFailed = m_services.state.Interface == Interface::UsbCard && !supply.ok;
    if (!supplyFailed && !(supply.scaled >= 2.0)) {
        m_services.prompter.Message("Power Supply Voltage < 2V");
        // A signal can end the program while this message is up; the rest of the read-back
        // would then write to the part after the settings were saved.
        if (Closing()) {
            return;
        }
    }

    m_setup->ReadBack();

    m_services.timing.DelayMs(10);
    cmdReadData_Click();
}

void frmMain::SetInterfaceChecks() {
    ui->mnuPort->setChecked(m_services.state.Interface == Interface::ParallelPort);
    ui->mnuUsb->setChecked(m_services.state.Interface == Interface::UsbCard);
}

bool frmMain::Check_Interface() {
    AppState& st = m_services.state;
    bool answer = true;
    if ((st.Interface == Interface::ParallelPort && st.PortAddress == 0) ||
        (st.Interface == Interface::UsbCard && !st.SelectedCard.Present)) {
        st.Interface = Interface::None;
    }
    if (st.Interface == Interface::None) {
        m_services.prompter.Message("Please select an interface first");
        answer = false;
    }
    SetInterfaceChecks();
    return answer;
}

void frmMain::RunModal(QDialog& dialog, const std::function<void(int)>& afterClose, bool readBack) {
    LongActions::Scope scope(m_services.longActions);
    // What follows the window's closing runs once: normally right after exec() returns, but a
    // long action started in the window (the card transfer loop) can keep exec() on the stack
    // after the window has hidden; the main window then takes it up at the action's next yield.
    auto settled = std::make_shared<bool>(false);
    auto settle = [this, settled, afterClose, readBack](int result) {
        if (*settled) {
            return;
        }
        *settled = true;
        // The read-back for this return runs here, after the menu's own step.
        m_activation->ReturnHandled();
        if (Closing()) {
            return;
        }
        if (afterClose) {
            afterClose(result);
        }
        if (readBack) {
            Form_Activate();
        }
    };
    const QMetaObject::Connection finished =
        connect(&dialog, &QDialog::finished, this, [this, settle](int result) {
            QTimer::singleShot(0, this, [settle, result] { settle(result); });
        });
    m_activation->ModalStarted();
    const int result = dialog.exec();
    m_activation->ModalEnded();
    disconnect(finished);
    settle(result);
}

// ---------------------------------------------------------------------------------------------
// Menus

QDialog* frmMain::WindowIn(QPointer<QDialog>& slot, QDialog* (*create)(AppServices&, QWidget*)) {
    if (slot && WindowUnloaded(slot)) {
        slot->deleteLater(); // not on the stack: its showing has ended
        slot = nullptr;
    }
    if (!slot) {
        slot = create(m_services, this);
    }
    return slot;
}

void frmMain::mnuPort_Click() {
    SetInterfaceChecks(); // a click toggles the mark by itself; the marks follow Interface only
    QDialog* window = WindowIn(m_portWindow, CreatePortWindow);
    if (!window) {
        return;
    }
    RunModal(*window, [this](int result) {
        // Cancel changes nothing, also when an address is already set.
        if (result == QDialog::Accepted && m_services.state.PortAddress != 0) {
            m_services.state.Interface = Interface::ParallelPort;
        }
        SetInterfaceChecks();
    });
}

void frmMain::mnuUsb_Click() {
    SetInterfaceChecks();
    QDialog* window = WindowIn(m_usbSelectWindow, CreateUsbSelectWindow);
    if (!window) {
        return;
    }
    RunModal(*window, [this](int) {
        m_services.state.Interface =
            m_services.state.SelectedCard.Present ? Interface::UsbCard : Interface::None;
        SetInterfaceChecks();
    });
}

void frmMain::RunConfigWindow(QPointer<QDialog>& slot, QDialog* (*create)(AppServices&, QWidget*)) {
    if (!Check_Interface()) {
        return;
    }
    if (QDialog* window = WindowIn(slot, create)) {
        RunModal(*window, {});
    }
}

void frmMain::MnuAlarms_Click() {
    RunConfigWindow(m_alarmWindow, CreateAlarmWindow);
}

void frmMain::MnuCal_Click() {
    RunConfigWindow(m_calWindow, CreateCalibrationWindow);
}

void frmMain::MnuGpioMsc_Click() {
    RunConfigWindow(m_gpioWindow, CreateGpioMscWindow);
}

void frmMain::mnuRegisters_Click() {
    if (!Check_Interface()) {
        return;
    }
    QDialog* window = WindowIn(m_registerWindow, CreateRegisterWindow);
    if (!window) {
        return;
    }
    window->show();
    window->raise();
    window->activateWindow();
}

void frmMain::setPlotWindowFactory(std::function<QWidget*(frmMain&)> create) {
    m_createPlotWindow = std::move(create);
    ui->mnuPlot->setVisible(static_cast<bool>(m_createPlotWindow));
}

void frmMain::mnuPlot_Click() {
    if (!m_plotWindow && m_createPlotWindow) {
        m_plotWindow = m_createPlotWindow(*this);
        if (m_plotWindow) {
            PlaceBeside(m_plotWindow, this);
        }
    }
    if (m_plotWindow) {
        m_plotWindow->show();
        m_plotWindow->raise();
        m_plotWindow->activateWindow();
    }
}

void frmMain::setPlanWindowFactory(std::function<QWidget*(frmMain&)> create) {
    m_createPlanWindow = std::move(create);
    ui->mnuEvaluate->menuAction()->setVisible(static_cast<bool>(m_createPlanWindow));
}

void frmMain::mnuRunPlan_Click() {
    if (!m_planWindow && m_createPlanWindow) {
        m_planWindow = m_createPlanWindow(*this);
        if (m_planWindow) {
            m_planWindow->setObjectName("frmPlanRun");
            PlaceBeside(m_planWindow, this);
        }
    }
    if (m_planWindow) {
        m_planWindow->show();
        m_planWindow->raise();
        m_planWindow->activateWindow();
    }
}

void frmMain::MnuExit_Click() {
    close();
}

// ---------------------------------------------------------------------------------------------
// Output registers and dial

void frmMain::cmdReadData_Click() {
    ReadOutput();
}

void frmMain::DrawAngle(double Deg) {
    ui->Picture1->DrawAngle(Deg);
}

bool frmMain::CardFailed(const OutputReading& reading) const {
    // After a card failure a value comes from an old answer: no reading.
    return m_services.state.Interface == Interface::UsbCard &&
           std::find(reading.reached.begin(), reading.reached.end(), false) !=
               reading.reached.end();
}

OutputReading frmMain::ReadOutput() {
    LongActions::Scope scope(m_services.longActions); // it yields: a close waits for it

    const auto usb = [this] { return m_services.state.Interface == Interface::UsbCard; };
    // Each output is shown, the window served and the status shown in the pauses the part asks
    // for between its reads, each pause painting what it changed; the dial, the dearest to
    // paint, waits for the status read's pause.
    OutputPassHooks pass;
    pass.eachOutput = [this, usb](std::size_t index, const OutputReading& sofar) {
        const AccessiblePacer::Quiet quiet(*m_spokenOutputs);
        ShowOutput(*ui, index, sofar, usb(), m_services.locale);
        // The flags are known from the last flagged output on; a later read that fails still
        // turns them neutral.
        if (index >= LastFlaggedOutput()) {
            ShowOutputFlags(*ui, sofar, usb(), index + 1);
        }
        PaintMarkedNow(*this);
    };
    // The yield waits for the last output's whole pause: a button pressed meanwhile may read or
    // write the part at once.
    pass.betweenReads = [](const OutputReading&) { YieldToWindowSystem(); };
    pass.afterStatus = [this, usb](const OutputReading& whole) {
        ShowRotation(*ui, whole, usb());
        if (usb() && !whole.ok) {
            m_setup->ShowStatusUnknown(); // no status came back
        } else {
            m_setup->ShowStatus(whole.status);
        }
        PaintMarkedNow(*this);
        if (!CardFailed(whole)) {
            emit outputsRead(whole);
        }
    };
    return m_part.ReadOutputs(pass);
}

// ---------------------------------------------------------------------------------------------
// Read loop and datalog

bool frmMain::LoopCaptionIsStop() const {
    return ui->cmdReadLoop->text() == kStop;
}

void frmMain::ShowLoopStopped() {
    ui->cmdReadLoop->setText(kStart);
    SetIndicator(ui->lblLoopState, QStringLiteral("Stopped"), ButtonFace());
}

void frmMain::ShowLoopRunning() {
    ui->cmdReadLoop->setText(kStop);
    SetIndicator(ui->lblLoopState, QStringLiteral("Running"), kGreen);
}

bool frmMain::KeepLooping() const {
    return LoopCaptionIsStop() && !Closing();
}

void frmMain::cmdReadLoop_Click() {
    if (ui->cmdReadLoop->text() == kStart) {
        ShowLoopRunning();
    } else {
        ShowLoopStopped();
    }
    YieldToWindowSystem();
    // A Start pressed again while the loop that a Stop ended has not yet seen the Stop lets that
    // loop go on: there is never a second loop.
    if (LoopCaptionIsStop() && !m_loopRunning && !Closing()) {
        ReadOutputLoop();
    }
}

bool frmMain::LogEnabled() const {
    return ui->chkDatalog->isChecked();
}

void frmMain::txtLoopDelay_Change() {
    const std::string text = S(ui->txtLoopDelay->text());
    const std::optional<double> value = ParseNumber(text, m_services.locale);
    if (!value) {
        ui->txtLoopDelay->setText(QStringLiteral("0")); // runs the rule again on "0"
        return;
    }
    // Clamped before narrowing: a typed 1e300 does not fit a float.
    m_LoopDelayMs = static_cast<float>(std::clamp(*value, 0.0, 10000.0));
    const QString shown = Pattern(m_LoopDelayMs, "0");
    if (shown != ui->txtLoopDelay->text()) {
        ui->txtLoopDelay->setText(shown);
    }
}

void frmMain::DatalogFailure(const std::string& path, const std::string& reason) {
    SetDatalogBoxEnabled(*ui->chkDatalog, true);
    ShowLoopStopped();
    m_services.prompter.Message(DatalogFailureText(path, reason));
}

void frmMain::ReadOutputLoop() {
    LongActions::Scope scope(m_services.longActions);
    m_loopRunning = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } resetRunning{m_loopRunning};

    const DatalogFormat format = ChooseDatalogFormat(m_services.locale);
    const std::string path = DatalogFilePath(m_services.programFolder, S(ui->txtDlogFile->text()),
                                             S(ui->txtFileIndex->text()), format.extension);
    SetDatalogBoxEnabled(*ui->chkDatalog, false);

    const bool logging = ui->chkDatalog->isChecked();
    const bool timeColumn = ui->mnuTimeColumn->isChecked();
    MonotonicClock systemClock;
    tasks::ReadLoop loop(m_services.session,
                         m_services.clock != nullptr ? *m_services.clock : systemClock);
    tasks::ReadLoopOptions options;
    options.loopDelayMs = m_LoopDelayMs;
    options.locale = m_services.locale;
    options.separator = format.separator;
    if (logging) {
        const QDate today = m_today();
        options.header = loop.Header(
            FormatShortDate(today.year(), today.month(), today.day(), m_services.locale),
            m_LoopDelayMs, m_services.locale);
        options.logPath = path;
        options.timeColumn = timeColumn;
        options.program = tasks::ProgramWithVersion("qts48517-eval");
        // The logs' folder may be one in the documents folder that no run has made yet; one that
        // is a link or another user's is not written into.
        if (const std::string folderProblem = PrepareOwnFolder(m_services.programFolder);
            !folderProblem.empty()) {
            DatalogFailure(path, folderProblem);
            return;
        }
    }
    WindowEvents events;
    tasks::ReadLoopHooks hooks;
    hooks.readPass = [this] { return ReadOutput(); };
    hooks.events = &events;
    hooks.keepGoing = [this] { return KeepLooping(); };
    hooks.onPass = [this, logging](std::int32_t pass, const OutputReading&) {
        if (logging) {
            const AccessiblePacer::Quiet quiet(*m_spokenOutputs);
            ui->txtLoopCount->setText(General(pass));
        }
    };
    const tasks::ReadLoopResult result = loop.Run(options, hooks);

    using End = tasks::ReadLoopResult::End;
    if (result.end == End::OpenFailed || result.end == End::WriteFailed ||
        (result.end == End::PartFailed && logging)) {
        DatalogFailure(path, result.failureReason);
        return;
    }
    if (result.end != End::Stopped || Closing()) {
        ShowLoopStopped(); // a failed read ends the run as the stop button does
    }
    if (logging) {
        ui->txtFileIndex->setText(Q(NextFileIndex(S(ui->txtFileIndex->text()), m_services.locale)));
    }
    SetDatalogBoxEnabled(*ui->chkDatalog, true);
}

// ---------------------------------------------------------------------------------------------
// Part setup

void frmMain::cmdNewPart_Click() {
    // "Read DUT Settings": the same read-back as on activation.
    Form_Activate();
}

// ---------------------------------------------------------------------------------------------
// Exit

bool frmMain::Closing() const {
    return m_ended || m_services.longActions.CloseRequested();
}

void frmMain::CloseModalWindows() {
    if (m_ended || !m_services.longActions.Running()) {
        return;
    }
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != this) {
        modal->close();
    }
    // A modal window may sit on top of another: try again once this one has unwound.
    QTimer::singleShot(50, this, [this] { CloseModalWindows(); });
}

void frmMain::closeEvent(QCloseEvent* event) {
    if (m_ended) {
        event->accept();
        return;
    }
    LongActions& actions = m_services.longActions;
    if (actions.Running()) {
        // Something is still on the stack (a loop, a countdown, a modal window): ask it to end
        // and run the exit once it has unwound (onAllEnded).
        const bool first = !actions.CloseRequested();
        actions.RequestClose();
        m_services.state.StopSpiLoop = true;
        if (first) {
            CloseModalWindows();
        }
        event->ignore();
        return;
    }
    if (m_closeGuard && !m_closeGuard()) {
        event->ignore();
        return;
    }
    RunExitSequence();
    event->accept();
}

void frmMain::RunExitSequence() {
    m_ended = true;
    // A datalog is open only inside the loop, which has closed it by the time we get here.
    m_services.timing.DelayMs(250);
    SaveSettings(m_services.state, m_services.settingsFile);
    hide();
    emit programEnded();
}

} // namespace qts
