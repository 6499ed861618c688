#include "ui/main/outputspanel.h"

#include "protocol/registermap.h"
#include "ui/common/windowhelpers.h"
#include "ui/main/setuppanel.h"

#include "ui_frmmain.h"

#include <QApplication>

#include <algorithm>
#include <array>

namespace qts {

namespace {
const QColor kGreen(0, 255, 0);
const QColor kRed(255, 0, 0);
const QString kNew = QStringLiteral("New");
const QString kOld = QStringLiteral("Old");
const QString kOk = QStringLiteral("OK");
const QString kAlarm = QStringLiteral("Alarm");
} // namespace

void ShowRotation(Ui::frmMain& ui, const OutputReading& reading, bool usb) {
    // With no reading the dial stays where the last reading put it.
    constexpr std::size_t kRotation = ROT_OUT - SUPPLY_OUT;
    if (!(usb && !reading.reached[kRotation])) {
        ui.Picture1->DrawAngle(reading.values[kRotation]);
    }
}

void ShowOutput(Ui::frmMain& ui, std::size_t index, const OutputReading& reading, bool usb,
                const NumberLocale& locale) {
    if (index >= OutputReading::kOutputs) {
        return;
    }
    const auto r = static_cast<std::int16_t>(SUPPLY_OUT + static_cast<int>(index));
    // A row with no reading is empty and leaves its bar where the last reading put it.
    const bool rowFailed = usb && !reading.reached[index];
    const std::array<QLineEdit*, OutputReading::kOutputs> boxes = {
        ui.txtReadReg_1, ui.txtReadReg_2, ui.txtReadReg_3, ui.txtReadReg_4,
        ui.txtReadReg_5, ui.txtReadReg_6, ui.txtReadReg_7, ui.txtReadReg_8};
    const double scaled = reading.values[index];
    const QString text = rowFailed ? QString() : Q(FormatPattern(scaled, "0.000", locale));
    if (boxes[index]->text() != text) {
        boxes[index]->setText(text);
    }
    if (!rowFailed && (r == XINCL_OUT || r == YINCL_OUT)) {
        const std::array<QProgressBar*, 2> inclinationBars = {ui.ProgressBar1, ui.ProgressBar2};
        const std::int64_t position =
            std::clamp<std::int64_t>(RoundHalfEven((scaled + 90.0) * 2.0), 0, 360);
        inclinationBars[static_cast<std::size_t>(r - XINCL_OUT)]->setValue(
            static_cast<int>(position));
    }
}

void ShowOutputFlags(Ui::frmMain& ui, const OutputReading& reading, bool usb, std::size_t read) {
    // The flags get their state for this pass at once: nothing can see them before the yield,
    // and a label whose text changes asks for a new layout of the window. A pass that did not
    // reach the part says nothing of new data or alarms: both flags are neutral.
    const auto readEnd =
        reading.reached.begin() +
        static_cast<std::ptrdiff_t>(std::min<std::size_t>(read, OutputReading::kOutputs));
    const bool anyFailed = usb && std::find(reading.reached.begin(), readEnd, false) != readEnd;
    if (anyFailed) {
        const QColor neutral = QApplication::palette().color(QPalette::Button);
        SetIndicator(ui.lblNewDataFlag, QString(), neutral);
        SetIndicator(ui.lblErrorAlarmFlag, QString(), neutral);
        return;
    }
    if (reading.newData) {
        SetIndicator(ui.lblNewDataFlag, kNew, kGreen);
    } else {
        SetIndicator(ui.lblNewDataFlag, kOld, kRed);
    }
    if (reading.alarm) {
        SetIndicator(ui.lblErrorAlarmFlag, kAlarm, kRed);
    } else {
        SetIndicator(ui.lblErrorAlarmFlag, kOk, kGreen);
    }
}

} // namespace qts
