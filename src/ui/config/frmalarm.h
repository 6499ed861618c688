#pragma once
// "Alarms": the part's two alarms (source, threshold, comparison, sample period, mode, filter)
// and the digital output that signals them.
#include "ui/config/configdialog.h"

#include "protocol/registermap.h"

#include <QString>
#include <QVariant>

#include <cstdint>
#include <memory>

class QComboBox;
class QLineEdit;
class QScrollBar;
class QPushButton;
class QLabel;

namespace Ui {
class frmAlarm;
}

namespace qts {

class frmAlarm : public ConfigDialog {
    Q_OBJECT
public:
    frmAlarm(AppServices& services, QWidget* parent);
    ~frmAlarm() override;

    void Form_Activate() override;
    // Reads the five alarm registers and shows them.
    void ReadAlarmSetup();
    // The units text of a source code; empty for codes without a source entry.
    static QString SetSourceUnits(int source);
    // A magnitude count (a number, or text) in the units of the source chosen in alarm 1 or 2,
    // formatted "0.00000000". With no source chosen the result is zero; text that is no number
    // counts as 0.
    QString ScaleMagBits(int alarm, const QVariant& count) const;

    std::int32_t Source1() const { return m_source[0]; }
    std::int32_t Source2() const { return m_source[1]; }

    // Key releases of the editable boxes, with the released key's code (13 Enter, 37..40 arrows).
    void txtMagLsb_KeyUp(int alarm, int keyCode);
    void txtMagUnits_KeyUp(int alarm, int keyCode);
    void txtSampLsb_KeyUp(int alarm, int keyCode);

    void cmdGT_Click(int alarm);
    void cmdMode_Click(int alarm);
    void cmdFilter_Click(int alarm);
    void cmdAlarmOut_Click();
    void cmdAlarmPolarity_Click();
    void cmdAlarmPin_Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The controls of one alarm.
    struct AlarmControls {
        QComboBox* source;
        QPushButton* mode;
        QPushButton* filter;
        QScrollBar* samp;
        QLineEdit* sampLsb;
        QLineEdit* sampHex;
        QScrollBar* mag;
        QLineEdit* magLsb;
        QLineEdit* magHex;
        QLineEdit* magUnits;
        QLabel* units;
        QPushButton* gt;
        QLabel* tempWarn;
        std::int16_t magRegister;
        std::int16_t smplRegister;
        // Its fields in ALM_CTRL.
        const RegisterField* modeField;
        const RegisterField* filterField;
        const RegisterField* sourceField;
    };

    AlarmControls& Alarm(int alarm) { return m_alarm[alarm == 2 ? 1 : 0]; }
    const AlarmControls& Alarm(int alarm) const { return m_alarm[alarm == 2 ? 1 : 0]; }

    void ReadMagnitude(int alarm);
    void ShowSource(int alarm, int code);
    void vsMag_Change(int alarm);
    void vsSamp_Change(int alarm);
    void cmbSource_Click(int alarm, int index);
    void txtMagUnits_Change(int alarm);
    void txtMagUnits_FocusOut(int alarm);
    void txtAlmCtrl_Change();
    void ApplyAlarmOutputRule();
    std::int32_t MagnitudeWord(int alarm, std::int64_t count) const;
    void WriteAlarmControl();
    void WaitAfterWrite();

    std::unique_ptr<Ui::frmAlarm> m_ui;
    AlarmControls m_alarm[2];
    std::int32_t m_source[2] = {0, 0};
    // The alarm whose units box is being typed into: the move it makes leaves the typed text
    // alone until the user leaves the box (0 for none).
    int m_typingUnits = 0;
};

} // namespace qts
