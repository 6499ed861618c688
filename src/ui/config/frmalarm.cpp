#include "ui/config/frmalarm.h"

#include "protocol/registermap.h"
#include "registers/registertable.h"
#include "ui/common/windowhelpers.h"
#include "ui/config/configtext.h"
#include "ui/config/diosharing.h"
#include "ui_frmalarm.h"

#include <QKeyEvent>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace qts {

namespace {

constexpr std::array<const char*, 9> kSourceUnits = {"noSrc", "V",   "g",   "g",  "V",
                                                     "DegC",  "Deg", "Deg", "Deg"};
constexpr int kTemperature = 5;
// Thresholds are counts of the magnitude field; signed sources take it as two's complement.
constexpr std::int32_t kMagnitudeCounts = std::int32_t{1} << AlmMagBits::Magnitude.bitCount;
constexpr std::int32_t kMaxCount = kMagnitudeCounts - 1;
constexpr std::int32_t kSignedMaxCount = kMagnitudeCounts / 2 - 1;
constexpr std::int32_t kSignedMinCount = -kMagnitudeCounts / 2;
constexpr std::int32_t kMaxSample = 255;
constexpr float kWriteWaitMs = 10;
constexpr const char* kUnitsPattern = "0.00000000";

bool HasSource(int code) {
    return code >= 1 && code <= 8;
}

// Sources whose magnitude is a 14-bit two's complement count.
bool IsSignedSource(int code) {
    return code == 2 || code == 3 || (code >= 6 && code <= 8);
}

// The output register whose scale converts a source's counts: its row has the source's code.
const RegisterEntry& ConversionRegister(int code) {
    return RegisterTable()[static_cast<std::size_t>(code)];
}

} // namespace

frmAlarm::frmAlarm(AppServices& services, QWidget* parent)
    : ConfigDialog(services, parent), m_ui(std::make_unique<Ui::frmAlarm>()) {
    m_ui->setupUi(this);
    m_alarm[0] = {m_ui->cmbSource1,
                  m_ui->cmdMode1,
                  m_ui->cmdFilter1,
                  m_ui->vsSamp1,
                  m_ui->txtSamp1Lsb,
                  m_ui->txtSamp1hex,
                  m_ui->vsMag1,
                  m_ui->txtMag1lsb,
                  m_ui->txtMag1hex,
                  m_ui->txtMag1units,
                  m_ui->LblA1units,
                  m_ui->cmdGT1,
                  m_ui->lblTempWarn1,
                  ALM_MAG1,
                  ALM_SMPL1,
                  &AlmCtrlBits::Mode1,
                  &AlmCtrlBits::Filter1,
                  &AlmCtrlBits::Source1};
    m_alarm[1] = {m_ui->cmbSource2,
                  m_ui->cmdMode2,
                  m_ui->cmdFilter2,
                  m_ui->vsSamp2,
                  m_ui->txtSamp2Lsb,
                  m_ui->txtSamp2hex,
                  m_ui->vsMag2,
                  m_ui->txtMag2Lsb,
                  m_ui->txtMag2hex,
                  m_ui->txtMag2units,
                  m_ui->LblA2units,
                  m_ui->cmdGT2,
                  m_ui->lblTempWarn2,
                  ALM_MAG2,
                  ALM_SMPL2,
                  &AlmCtrlBits::Mode2,
                  &AlmCtrlBits::Filter2,
                  &AlmCtrlBits::Source2};

    // Load: the source lists start with no entry chosen, showing "Disabled" as text only, so
    // that the first read-back's selection is a change.
    for (int n = 1; n <= 2; ++n) {
        AlarmControls& a = Alarm(n);
        for (const FieldValueName& source : Values::AlarmSource) {
            a.source->addItem(QString::fromLatin1(source.name.data(),
                                                  static_cast<qsizetype>(source.name.size())));
        }
        a.source->setCurrentIndex(-1);
        a.source->setEditText(QStringLiteral("Disabled"));
        a.sampHex->setText(QStringLiteral("h0"));
        a.sampLsb->setText(QStringLiteral("0"));
        a.tempWarn->hide();
    }

    for (int n = 1; n <= 2; ++n) {
        AlarmControls& a = Alarm(n);
        connect(a.mag, &QScrollBar::valueChanged, this, [this, n] { vsMag_Change(n); });
        connect(a.samp, &QScrollBar::valueChanged, this, [this, n] { vsSamp_Change(n); });
        connect(a.source, &QComboBox::currentIndexChanged, this,
                [this, n](int index) { cmbSource_Click(n, index); });
        connect(a.magUnits, &QLineEdit::textChanged, this, [this, n] { txtMagUnits_Change(n); });
        connect(a.gt, &QPushButton::clicked, this, [this, n] { cmdGT_Click(n); });
        connect(a.mode, &QPushButton::clicked, this, [this, n] { cmdMode_Click(n); });
        connect(a.filter, &QPushButton::clicked, this, [this, n] { cmdFilter_Click(n); });
        for (QLineEdit* box : {a.magLsb, a.magUnits, a.sampLsb}) {
            box->installEventFilter(this);
        }
    }
    connect(m_ui->txtAlmCtrl, &QLineEdit::textChanged, this, &frmAlarm::txtAlmCtrl_Change);
    connect(m_ui->cmdAlarmOut, &QPushButton::clicked, this, &frmAlarm::cmdAlarmOut_Click);
    connect(m_ui->cmdAlarmPolarity, &QPushButton::clicked, this, &frmAlarm::cmdAlarmPolarity_Click);
    connect(m_ui->cmdAlarmPin, &QPushButton::clicked, this, &frmAlarm::cmdAlarmPin_Click);
}

frmAlarm::~frmAlarm() = default;

bool frmAlarm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        for (int n = 1; n <= 2; ++n) {
            if (watched == Alarm(n).magUnits) {
                txtMagUnits_FocusOut(n);
            }
        }
    }
    if (event->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (!key->isAutoRepeat()) {
            const int code = KeyCodeOf(key->key());
            for (int n = 1; n <= 2; ++n) {
                const AlarmControls& a = Alarm(n);
                if (watched == a.magLsb) {
                    txtMagLsb_KeyUp(n, code);
                } else if (watched == a.magUnits) {
                    txtMagUnits_KeyUp(n, code);
                } else if (watched == a.sampLsb) {
                    txtSampLsb_KeyUp(n, code);
                }
            }
        }
    }
    return ConfigDialog::eventFilter(watched, event);
}

void frmAlarm::Form_Activate() {
    ReadAlarmSetup();
    m_services.regs.ReadDioUsage();
}

QString frmAlarm::SetSourceUnits(int source) {
    if (source < 0 || source >= static_cast<int>(kSourceUnits.size())) {
        return {};
    }
    return QString::fromLatin1(kSourceUnits[static_cast<std::size_t>(source)]);
}

QString frmAlarm::ScaleMagBits(int alarm, const QVariant& count) const {
    const int code = Alarm(alarm).source->currentIndex();
    if (!HasSource(code)) {
        return Q(FormatPattern(0.0, kUnitsPattern, m_services.locale));
    }
    double value = 0;
    if (count.typeId() == QMetaType::QString) {
        value = NumberIn(count.toString(), m_services.locale).value_or(0.0);
    } else {
        value = count.toDouble();
    }
    // A count beyond single precision (only pasted text gets there) is no count: shown as 0
    // rather than as an infinite value the units box could never settle on.
    if (!(std::fabs(value) <= std::numeric_limits<float>::max())) {
        value = 0;
    }
    // Single precision throughout, as the part's scale factors are.
    auto c = static_cast<float>(value);
    if (IsSignedSource(code) && c > static_cast<float>(kSignedMaxCount)) {
        c -= static_cast<float>(kMagnitudeCounts);
    }
    const RegisterEntry& reg = ConversionRegister(code);
    float units = c * reg.RegScale;
    if (code == kTemperature) {
        units += reg.RegOffset;
    }
    return Q(FormatPattern(static_cast<double>(units), kUnitsPattern, m_services.locale));
}

void frmAlarm::ApplyAlarmOutputRule() {
    AppState& st = m_services.state;
    ClaimDioLines(kDioAlarm, st.AlmCtrlValue, st.Dio0Use, st.Dio1Use);
}

std::int32_t frmAlarm::MagnitudeWord(int alarm, std::int64_t count) const {
    const int greater = Alarm(alarm).gt->text() == QLatin1String(">") ? 1 : 0;
    const std::int32_t word =
        WithField(0, AlmMagBits::Magnitude, static_cast<int>(count & Bits(AlmMagBits::Magnitude)));
    return WithField(word, AlmMagBits::Compare, greater);
}

void frmAlarm::WaitAfterWrite() {
    m_services.timing.DelayMs(kWriteWaitMs);
}

void frmAlarm::ReadMagnitude(int alarm) {
    AlarmControls& a = Alarm(alarm);
    const std::int32_t value = m_services.regs.ReadRegister(a.magRegister).count;
    const std::int32_t count = FieldValue(value, AlmMagBits::Magnitude);
    a.magLsb->setText(DecimalText(count, m_services.locale));
    a.magHex->setText(HexBox(value));
    a.gt->setText(FieldSet(value, AlmMagBits::Compare) ? QStringLiteral(">") : QStringLiteral("<"));
    // A count that differs from the bar moves it, and the move writes the magnitude back.
    a.mag->setValue(count);
}

void frmAlarm::ShowSource(int alarm, int code) {
    AlarmControls& a = Alarm(alarm);
    m_source[alarm - 1] = code;
    if (code >= 0 && code < a.source->count()) {
        a.source->setCurrentIndex(code);
        if (a.source->currentIndex() == code &&
            a.source->currentText() != a.source->itemText(code)) {
            a.source->setEditText(a.source->itemText(code));
        }
    } else {
        // A source field with no list entry: shown by its number, nothing is chosen.
        a.source->setCurrentIndex(-1);
        a.source->setEditText(QStringLiteral("Code ") + DecimalText(code, m_services.locale));
    }
    if (m_source[alarm - 1] == kTemperature) {
        a.tempWarn->show();
    }
    a.units->setText(SetSourceUnits(m_source[alarm - 1]));
    a.magUnits->setText(ScaleMagBits(alarm, a.magLsb->text()));
}

void frmAlarm::ReadAlarmSetup() {
    AppState& st = m_services.state;
    ReadMagnitude(1);
    ReadMagnitude(2);
    for (int n = 1; n <= 2; ++n) {
        AlarmControls& a = Alarm(n);
        const std::int32_t samples = m_services.regs.ReadRegister(a.smplRegister).count;
        a.samp->setValue(std::clamp<std::int32_t>(samples, 0, kMaxSample));
    }

    const std::int32_t ctrl = m_services.regs.ReadRegister(ALM_CTRL).count;
    st.AlmCtrlValue = ctrl;
    ApplyAlarmOutputRule();
    m_ui->txtAlmCtrl->setText(HexBox(ctrl));
    m_ui->cmdMode1->setText(FieldSet(ctrl, AlmCtrlBits::Mode1) ? "Rate of Change" : "Fixed Thresh");
    m_ui->cmdMode2->setText(FieldSet(ctrl, AlmCtrlBits::Mode2) ? "Rate of Change" : "Fixed Thresh");
    m_ui->cmdFilter1->setText(FieldSet(ctrl, AlmCtrlBits::Filter1) ? "A1 Filter ON"
                                                                   : "A1 Filter OFF");
    m_ui->cmdFilter2->setText(FieldSet(ctrl, AlmCtrlBits::Filter2) ? "A2 Filter ON"
                                                                   : "A2 Filter OFF");

    m_ui->lblTempWarn1->hide();
    m_ui->lblTempWarn2->hide();
    ShowSource(1, FieldValue(ctrl, AlmCtrlBits::Source1));
    ShowSource(2, FieldValue(ctrl, AlmCtrlBits::Source2));

    m_ui->cmdAlarmOut->setText(FieldSet(ctrl, AlmCtrlBits::OutputEnable) ? "Enabled" : "Disabled");
    m_ui->cmdAlarmPolarity->setText(FieldSet(ctrl, AlmCtrlBits::OutputPolarity) ? "Active High"
                                                                                : "Active Low");
    m_ui->cmdAlarmPin->setText(FieldSet(ctrl, AlmCtrlBits::OutputLine) ? "DIO-1" : "DIO-0");
}

void frmAlarm::vsMag_Change(int alarm) {
    AlarmControls& a = Alarm(alarm);
    const int position = a.mag->value();
    m_services.regs.WriteRegister(a.magRegister, MagnitudeWord(alarm, position));
    WaitAfterWrite();
    const std::int32_t readBack = m_services.regs.ReadRegister(a.magRegister).count;
    a.magLsb->setText(DecimalText(position, m_services.locale));
    a.magHex->setText(HexBox(FieldValue(readBack, AlmMagBits::Magnitude)));
    // Rewriting the box under the user's fingers would turn "10" typed key by key into 1
    // (the first key's count shown, the next digit appended to it).
    if (m_typingUnits != alarm) {
        a.magUnits->setText(ScaleMagBits(alarm, position));
    }
}

void frmAlarm::vsSamp_Change(int alarm) {
    AlarmControls& a = Alarm(alarm);
    m_services.regs.WriteRegister(a.smplRegister, a.samp->value());
    WaitAfterWrite();
    const std::int32_t value = m_services.regs.ReadRegister(a.smplRegister).count;
    a.sampLsb->setText(DecimalText(value, m_services.locale));
    a.sampHex->setText(HexBox(value));
}

void frmAlarm::cmbSource_Click(int alarm, int index) {
    if (index < 0) {
        return; // nothing chosen: no source code to write
    }
    AlarmControls& a = Alarm(alarm);
    m_source[alarm - 1] = index;
    a.units->setText(SetSourceUnits(index));
    a.magUnits->setText(ScaleMagBits(alarm, a.magLsb->text()));
    std::int32_t& ctrl = m_services.state.AlmCtrlValue;
    ctrl = WithField(ctrl, *a.sourceField, index);
    WriteAlarmControl();
}

void frmAlarm::txtMagUnits_Change(int alarm) {
    AlarmControls& a = Alarm(alarm);
    if (!NumberIn(a.magUnits->text(), m_services.locale)) {
        // ScaleMagBits always gives a number, so this settles at once.
        a.magUnits->setText(ScaleMagBits(alarm, a.magLsb->text()));
    }
}

// Leaving the box shows the threshold the count really holds.
void frmAlarm::txtMagUnits_FocusOut(int alarm) {
    AlarmControls& a = Alarm(alarm);
    a.magUnits->setText(ScaleMagBits(alarm, a.magLsb->text()));
}

void frmAlarm::txtAlmCtrl_Change() {
    m_ui->txtAlmCtrl2->setText(m_ui->txtAlmCtrl->text());
}

void frmAlarm::txtMagLsb_KeyUp(int alarm, int keyCode) {
    if (keyCode == kKeyEnter) {
        return;
    }
    AlarmControls& a = Alarm(alarm);
    if (a.magLsb->text().isEmpty()) {
        a.magUnits->setText(QStringLiteral("0"));
    }
    if (IsArrowKey(keyCode)) {
        return;
    }
    double value = 0;
    if (const auto number = NumberIn(a.magLsb->text(), m_services.locale)) {
        value = *number;
    } else {
        a.magLsb->setText(QStringLiteral("0"));
    }
    if (value < 0) {
        value = 0;
        a.magLsb->setText(QStringLiteral("0"));
    } else if (value > kMaxCount) {
        value = kMaxCount;
        a.magLsb->setText(QStringLiteral("16383"));
    }
    const std::int64_t count = RoundHalfEven(value);
    a.mag->setValue(static_cast<int>(count));
    m_services.regs.WriteRegister(a.magRegister, MagnitudeWord(alarm, count));
    WaitAfterWrite();
}

void frmAlarm::txtMagUnits_KeyUp(int alarm, int keyCode) {
    if (keyCode == kKeyEnter) {
        return;
    }
    AlarmControls& a = Alarm(alarm);
    if (a.magUnits->text().isEmpty()) {
        a.magUnits->setText(QStringLiteral("0"));
    }
    if (IsArrowKey(keyCode)) {
        return;
    }
    const auto number = NumberIn(a.magUnits->text(), m_services.locale);
    if (!number) {
        return;
    }
    // Limited before the narrowing, so that any typed value fits single precision.
    const auto x =
        static_cast<float>(std::clamp(*number, -double{kSignedMaxCount}, double{kMaxCount}));
    const int code = m_source[alarm - 1];
    if (!HasSource(code)) {
        return;
    }
    const RegisterEntry& reg = ConversionRegister(code);
    const float c = code == kTemperature ? (x - reg.RegOffset) / reg.RegScale : x / reg.RegScale;
    std::int64_t count = RoundHalfEven(static_cast<double>(c));
    if (IsSignedSource(code)) {
        // Limited to the signed range first: a large positive value must not wrap round into a
        // negative threshold (nor a large negative one into a positive one).
        count = std::clamp<std::int64_t>(count, kSignedMinCount, kSignedMaxCount);
        if (count < 0) {
            count += kMagnitudeCounts;
        }
    }
    m_typingUnits = alarm;
    a.mag->setValue(static_cast<int>(std::clamp<std::int64_t>(count, 0, kMaxCount)));
    m_typingUnits = 0;
}

void frmAlarm::txtSampLsb_KeyUp(int alarm, int keyCode) {
    AlarmControls& a = Alarm(alarm);
    if (a.sampLsb->text().isEmpty()) {
        a.sampLsb->setText(QStringLiteral("0"));
    }
    if (keyCode == kKeyEnter || IsArrowKey(keyCode)) {
        return;
    }
    const auto number = NumberIn(a.sampLsb->text(), m_services.locale);
    if (!number) {
        return;
    }
    const double v = std::clamp(*number, 0.0, static_cast<double>(kMaxSample));
    if (v != *number) {
        a.sampLsb->setText(DecimalText(static_cast<std::int64_t>(v), m_services.locale));
    }
    a.samp->setValue(static_cast<int>(RoundHalfEven(v)));
}

void frmAlarm::cmdGT_Click(int alarm) {
    AlarmControls& a = Alarm(alarm);
    // Text pasted past the key checks may hold anything: the count stays within its 14 bits.
    const std::int64_t count =
        std::clamp<std::int64_t>(RoundHalfEven(NumericValue(S(a.magLsb->text()))), 0, kMaxCount);
    a.gt->setText(a.gt->text() == QLatin1String(">") ? QStringLiteral("<") : QStringLiteral(">"));
    m_services.regs.WriteRegister(a.magRegister, MagnitudeWord(alarm, count));
    WaitAfterWrite();
    if (alarm == 1) {
        a.magHex->setText(HexBox(m_services.regs.ReadRegister(ALM_MAG1).count));
    } else {
        ReadAlarmSetup();
    }
}

void frmAlarm::cmdMode_Click(int alarm) {
    AlarmControls& a = Alarm(alarm);
    AppState& st = m_services.state;
    st.AlmCtrlValue = m_services.regs.ReadRegister(ALM_CTRL).count;
    ApplyAlarmOutputRule();
    const bool rateOfChange = a.mode->text() == QLatin1String("Fixed Thresh");
    st.AlmCtrlValue = WithField(st.AlmCtrlValue, *a.modeField, rateOfChange ? 1 : 0);
    a.mode->setText(rateOfChange ? QStringLiteral("Rate of Change")
                                 : QStringLiteral("Fixed Thresh"));
    WriteAlarmControl();
}

void frmAlarm::cmdFilter_Click(int alarm) {
    AlarmControls& a = Alarm(alarm);
    AppState& st = m_services.state;
    st.AlmCtrlValue = m_services.regs.ReadRegister(ALM_CTRL).count;
    ApplyAlarmOutputRule();
    const QString prefix = alarm == 1 ? QStringLiteral("A1") : QStringLiteral("A2");
    const bool filterOn = a.filter->text() == prefix + " Filter OFF";
    st.AlmCtrlValue = WithField(st.AlmCtrlValue, *a.filterField, filterOn ? 1 : 0);
    a.filter->setText(prefix + (filterOn ? " Filter ON" : " Filter OFF"));
    WriteAlarmControl();
}

void frmAlarm::cmdAlarmOut_Click() {
    AppState& st = m_services.state;
    const bool enable = m_ui->cmdAlarmOut->text() == QLatin1String("Disabled");
    if (enable) {
        const int line = m_ui->cmdAlarmPin->text() == QLatin1String("DIO-0") ? 0 : 1;
        const std::int16_t owner = line == 0 ? st.Dio0Use : st.Dio1Use;
        if (!Confirm(CheckEnableAlarmOutput(line, owner), m_services.prompter)) {
            return;
        }
    }
    st.AlmCtrlValue = WithField(st.AlmCtrlValue, AlmCtrlBits::OutputEnable, enable ? 1 : 0);
    WriteAlarmControl();
}

void frmAlarm::cmdAlarmPin_Click() {
    AppState& st = m_services.state;
    const bool enabled = m_ui->cmdAlarmOut->text() == QLatin1String("Enabled");
    const int target = m_ui->cmdAlarmPin->text() == QLatin1String("DIO-0") ? 1 : 0;
    if (enabled) {
        const std::int16_t owner = target == 0 ? st.Dio0Use : st.Dio1Use;
        if (!Confirm(CheckMoveAlarmOutput(target, owner), m_services.prompter)) {
            return;
        }
    }
    st.AlmCtrlValue = WithField(st.AlmCtrlValue, AlmCtrlBits::OutputLine, target);
    WriteAlarmControl();
}

void frmAlarm::cmdAlarmPolarity_Click() {
    AppState& st = m_services.state;
    const bool activeHigh = m_ui->cmdAlarmPolarity->text() == QLatin1String("Active Low");
    st.AlmCtrlValue = WithField(st.AlmCtrlValue, AlmCtrlBits::OutputPolarity, activeHigh ? 1 : 0);
    WriteAlarmControl();
}

void frmAlarm::WriteAlarmControl() {
    m_services.regs.WriteRegister(ALM_CTRL, m_services.state.AlmCtrlValue);
    WaitAfterWrite();
    ReadAlarmSetup();
}

} // namespace qts
