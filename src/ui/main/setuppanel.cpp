#include "ui/main/setuppanel.h"

#include "protocol/registermap.h"
#include "registers/registertable.h"
#include "ui/common/windowhelpers.h"
#include "ui/common/windowyield.h"

#include "ui_frmmain.h"

#include <QApplication>

#include <algorithm>
#include <cmath>

namespace qts {

namespace {
const QColor kGreen(0, 255, 0);
const QColor kRed(255, 0, 0);
const QString kOk = QStringLiteral("OK");
const QString kAlarm = QStringLiteral("Alarm");
const QString kEnabled = QStringLiteral("Enabled");
const QString kDisabled = QStringLiteral("Disabled");
const QString kUnknown = QStringLiteral("Unknown");

QColor ButtonFace() {
    return QApplication::palette().color(QPalette::Button);
}
} // namespace

void SetIndicator(QLabel* label, const QString& text, const QColor& background) {
    if (label->text() != text) {
        label->setText(text);
    }
    if (label->palette().color(QPalette::Window) != background) {
        QPalette p = label->palette();
        p.setColor(QPalette::Window, background);
        p.setColor(QPalette::WindowText, Qt::black);
        label->setPalette(p);
    }
    label->setAutoFillBackground(true);
}

void SetStatusFlag(QLabel* label, bool set) {
    if (set) {
        SetIndicator(label, kAlarm, kRed);
    } else {
        SetIndicator(label, kOk, kGreen);
    }
}

SetupPanel::SetupPanel(Ui::frmMain& ui, AppServices& services, std::function<bool()> closing,
                       std::function<bool()> checkInterface, QObject* parent)
    : QObject(parent), m_ui(ui), m_services(services), m_part(services.part),
      m_closing(std::move(closing)), m_checkInterface(std::move(checkInterface)) {
    connect(m_ui.hscSmplPrd, &QScrollBar::valueChanged, this, &SetupPanel::hscSmplPrd_Change);
    connect(m_ui.hscAvgCnt, &QScrollBar::valueChanged, this, &SetupPanel::hscAvgCnt_Change);
    connect(m_ui.hscAuxDAC, &QScrollBar::valueChanged, this, &SetupPanel::hscAuxDAC_Change);
    connect(m_ui.hscSleep, &QScrollBar::valueChanged, this, &SetupPanel::hscSleep_Change);

    const std::pair<QLineEdit*, QString (SetupPanel::*)() const> mirrors[] = {
        {m_ui.txtSmplPrd, &SetupPanel::SmplPrdMirror},
        {m_ui.txtSmplPrdmsec, &SetupPanel::SmplPrdMsecMirror},
        {m_ui.txtAvgCnt, &SetupPanel::AvgCntMirror},
        {m_ui.txtAvgCntLoops, &SetupPanel::AvgCntLoopsMirror},
        {m_ui.txtAuxDac, &SetupPanel::AuxDacMirror},
        {m_ui.txtAuxDacV, &SetupPanel::AuxDacVMirror},
        {m_ui.txtSlpCnt, &SetupPanel::SlpCntMirror},
        {m_ui.txtSlpCntSec, &SetupPanel::SlpCntSecMirror},
    };
    for (const auto& [box, mirror] : mirrors) {
        connect(box, &QLineEdit::textChanged, this,
                [this, box = box, mirror = mirror] { MirrorBox(box, (this->*mirror)()); });
    }

    connect(m_ui.cmdSleep, &QPushButton::clicked, this, &SetupPanel::cmdSleep_Click);
    connect(m_ui.CmdSelfTest, &QPushButton::clicked, this, &SetupPanel::CmdSelfTest_Click);
    connect(m_ui.cmdResetFactory, &QPushButton::clicked, this, &SetupPanel::cmdResetFactory_Click);
    connect(m_ui.CmdUpdateStatus, &QPushButton::clicked, this, &SetupPanel::CmdUpdateStatus_Click);
    connect(m_ui.cmdClearStatus, &QPushButton::clicked, this, &SetupPanel::cmdClearStatus_Click);
}

QString SetupPanel::General(double value) const {
    return Q(FormatGeneral(value, m_services.locale));
}

QString SetupPanel::Pattern(double value, const char* pattern) const {
    return Q(FormatPattern(value, pattern, m_services.locale));
}

bool SetupPanel::ReadFailed(const RegisterReading& reading) const {
    // Only a failed card read gives an old answer; with no interface a read is the 0 the
    // window has always shown.
    return m_services.state.Interface == Interface::UsbCard && !reading.ok;
}

void SetupPanel::ReadBack() {
    // A failed read leaves the bar where it is (moving it would write the false value back)
    // and empties its boxes.
    const RegisterReading dac = m_services.regs.ReadRegister(AUX_DAC);
    m_dacUnknown = ReadFailed(dac);
    if (m_dacUnknown) {
        RefreshAuxDacBoxes();
    } else {
        const int dacCount = std::min(dac.count, m_ui.hscAuxDAC->maximum());
        m_ui.hscAuxDAC->setValue(dacCount);
        m_ui.txtAuxDacV->setText(Pattern(dac.scaled, "0.0000"));
        m_ui.txtAuxDac->setText(General(dacCount));
    }

    const RegisterReading period = m_part.ReadSamplePeriod();
    m_periodUnknown = ReadFailed(period);
    if (m_periodUnknown) {
        RefreshSmplPrdBoxes();
    } else {
        m_ui.hscSmplPrd->setValue(
            std::clamp(period.count, m_ui.hscSmplPrd->minimum(), m_ui.hscSmplPrd->maximum()));
        m_ui.txtSmplPrd->setText(General(m_ui.hscSmplPrd->value()));
        m_ui.txtSmplPrdmsec->setText(Pattern(SamplePeriodMs(m_ui.hscSmplPrd->value()), "0.000"));
    }

    const RegisterReading averaging = m_part.ReadAveraging();
    m_averagingUnknown = ReadFailed(averaging);
    if (m_averagingUnknown) {
        RefreshAvgCntBoxes();
    } else {
        const int averagingCount = std::min(averaging.count, m_ui.hscAvgCnt->maximum());
        m_ui.hscAvgCnt->setValue(averagingCount);
        m_ui.txtAvgCnt->setText(General(averagingCount));
        m_ui.txtAvgCntLoops->setText(General(std::pow(2.0, averaging.scaled)));
    }

    CmdUpdateStatus_Click();

    // The card answers nothing once it has failed: the self-test state is not known, and the
    // button, whose caption is the state, waits for a good read-back.
    const bool cardFailed =
        m_services.state.Interface == Interface::UsbCard && !m_services.state.SelectedCard.Present;

    // The sleep count is not read from the part: the bar starts at 0 again, and its boxes stay
    // empty like the others while the card is failed.
    m_ui.hscSleep->setValue(0);
    m_sleepUnknown = cardFailed;
    RefreshSleepBoxes();

    const bool selfTest = m_part.ReadSelfTest();
    const bool selfTestUnknown = cardFailed;
    m_ui.CmdSelfTest->setText(selfTestUnknown ? kUnknown : selfTest ? kEnabled : kDisabled);
    m_ui.CmdSelfTest->setEnabled(!selfTestUnknown);
}

QString SetupPanel::SmplPrdMirror() const {
    if (m_periodUnknown) {
        return {};
    }
    return General(m_ui.hscSmplPrd->value());
}
QString SetupPanel::SmplPrdMsecMirror() const {
    if (m_periodUnknown) {
        return {};
    }
    return Pattern(SamplePeriodMs(m_ui.hscSmplPrd->value()), "0.000");
}
QString SetupPanel::AvgCntMirror() const {
    if (m_averagingUnknown) {
        return {};
    }
    return General(m_ui.hscAvgCnt->value());
}
QString SetupPanel::AvgCntLoopsMirror() const {
    if (m_averagingUnknown) {
        return {};
    }
    return General(std::pow(2.0, m_ui.hscAvgCnt->value()));
}
QString SetupPanel::AuxDacMirror() const {
    if (m_dacUnknown) {
        return {};
    }
    return General(m_ui.hscAuxDAC->value());
}
QString SetupPanel::AuxDacVMirror() const {
    if (m_dacUnknown) {
        return {};
    }
    return Pattern(m_ui.hscAuxDAC->value() * 2.5 / 4095.0, "0.0000");
}
QString SetupPanel::SlpCntMirror() const {
    if (m_sleepUnknown) {
        return {};
    }
    return General(m_ui.hscSleep->value());
}
QString SetupPanel::SlpCntSecMirror() const {
    if (m_sleepUnknown) {
        return {};
    }
    return Pattern(m_ui.hscSleep->value() * 0.5, "0.0");
}

void SetupPanel::MirrorBox(QLineEdit* box, const QString& mirror) {
    if (box->text() != mirror) {
        box->setText(mirror);
    }
}

void SetupPanel::RefreshSmplPrdBoxes() {
    MirrorBox(m_ui.txtSmplPrd, SmplPrdMirror());
    MirrorBox(m_ui.txtSmplPrdmsec, SmplPrdMsecMirror());
}
void SetupPanel::RefreshAvgCntBoxes() {
    MirrorBox(m_ui.txtAvgCnt, AvgCntMirror());
    MirrorBox(m_ui.txtAvgCntLoops, AvgCntLoopsMirror());
}
void SetupPanel::RefreshAuxDacBoxes() {
    MirrorBox(m_ui.txtAuxDac, AuxDacMirror());
    MirrorBox(m_ui.txtAuxDacV, AuxDacVMirror());
}
void SetupPanel::RefreshSleepBoxes() {
    MirrorBox(m_ui.txtSlpCnt, SlpCntMirror());
    MirrorBox(m_ui.txtSlpCntSec, SlpCntSecMirror());
}

// Without an interface the bars write nothing, but their boxes still follow them.
void SetupPanel::hscSmplPrd_Change() {
    m_periodUnknown = false; // the bar now says what was written
    if (m_services.state.Interface != Interface::None) {
        m_part.WriteSamplePeriod(m_ui.hscSmplPrd->value());
    }
    RefreshSmplPrdBoxes();
}

void SetupPanel::hscAvgCnt_Change() {
    m_averagingUnknown = false;
    m_part.WriteAveraging(m_ui.hscAvgCnt->value());
    RefreshAvgCntBoxes();
}

void SetupPanel::hscAuxDAC_Change() {
    m_dacUnknown = false;
    RefreshAuxDacBoxes();
    if (m_services.state.Interface != Interface::None) {
        m_part.WriteDac(m_ui.hscAuxDAC->value());
    }
}

void SetupPanel::hscSleep_Change() {
    m_sleepUnknown = false;
    RefreshSleepBoxes();
}

void SetupPanel::cmdSleep_Click() {
    if (m_sleepRunning) {
        return; // one countdown at a time
    }
    LongActions::Scope scope(m_services.longActions);
    m_sleepRunning = true;
    m_ui.hscSleep->setEnabled(false);
    const int n = m_ui.hscSleep->value();
    m_part.StartSleep(n);
    WindowEvents events;
    for (int i = 0; i < n; ++i) {
        m_ui.hscSleep->setValue(m_ui.hscSleep->value() - 1);
        // The window is served all through each step of the countdown.
        if (!m_services.timing.DelayServing(550, events, [this] { return !m_closing(); })) {
            break;
        }
    }
    m_ui.hscSleep->setValue(0);
    m_ui.hscSleep->setEnabled(true);
    m_sleepRunning = false;
    if (!m_closing()) {
        m_services.timing.DelayMs(200);
    }
}

void SetupPanel::CmdSelfTest_Click() {
    const bool on = m_ui.CmdSelfTest->text() == kDisabled;
    m_ui.CmdSelfTest->setText(on ? kEnabled : kDisabled);
    m_part.SetSelfTest(on);
}

void SetupPanel::cmdResetFactory_Click() {
    if (!m_checkInterface()) {
        return;
    }
    HourglassGuard hourglass;
    m_part.WriteFactoryDefaults();
    // Each bar's change action writes its value back when the position changes.
    m_ui.hscSmplPrd->setValue(m_part.FactorySamplePeriod());
    m_ui.hscAvgCnt->setValue(m_part.FactoryAveraging());
    m_ui.hscAuxDAC->setValue(m_part.FactoryDac());
}

void SetupPanel::CmdUpdateStatus_Click() {
    const StatusReading status = m_part.ReadStatus();
    if (ReadFailed(status.reading)) {
        ShowStatusUnknown();
    } else {
        ShowStatus(status.value);
    }
}

void SetupPanel::ShowStatusUnknown() {
    for (QLabel* flag :
         {m_ui.lblHighSupplyFlag, m_ui.lblLowSupplyFlag, m_ui.lblWriteFailFlag,
          m_ui.lblSpiWriteFlag, m_ui.lblAlarm1SetFlag, m_ui.lblAlarm2SetFlag, m_ui.lblSTFail}) {
        SetIndicator(flag, QString(), ButtonFace());
    }
}

void SetupPanel::ShowStatus(std::int32_t v) {
    SetStatusFlag(m_ui.lblHighSupplyFlag, FieldSet(v, StatusBits::HighSupply));
    SetStatusFlag(m_ui.lblLowSupplyFlag, FieldSet(v, StatusBits::LowSupply));
    SetStatusFlag(m_ui.lblWriteFailFlag, FieldSet(v, StatusBits::ControlWriteFail));
    SetStatusFlag(m_ui.lblSpiWriteFlag, FieldSet(v, StatusBits::SpiWriteFail));
    SetStatusFlag(m_ui.lblAlarm1SetFlag, FieldSet(v, StatusBits::Alarm1));
    SetStatusFlag(m_ui.lblAlarm2SetFlag, FieldSet(v, StatusBits::Alarm2));
    SetStatusFlag(m_ui.lblSTFail, FieldSet(v, StatusBits::SelfTestFail));
}

void SetupPanel::cmdClearStatus_Click() {
    const StatusReading status = m_part.ClearStatus();
    if (ReadFailed(status.reading)) {
        ShowStatusUnknown();
    } else {
        ShowStatus(status.value);
    }
}

} // namespace qts
