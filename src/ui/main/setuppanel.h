#pragma once
// The main window's setup controls: the sample period, averaging, DAC and sleep bars with the
// boxes that mirror them, self-test, factory reset and the status flags. The window owns the
// widgets; this panel connects to them and runs their handlers.
#include "ui/common/services.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

class QColor;
class QLabel;
class QLineEdit;

namespace qts {

namespace Ui {
class frmMain;
}

// An indicator label's caption and colour, each set only when it changes.
void SetIndicator(QLabel* label, const QString& text, const QColor& background);
// "Alarm" on red or "OK" on green.
void SetStatusFlag(QLabel* label, bool set);

class SetupPanel final : public QObject {
    Q_OBJECT
public:
    // closing: the program is ending (a long action stops); checkInterface: an interface is
    // chosen, else the window says so.
    SetupPanel(Ui::frmMain& ui, AppServices& services, std::function<bool()> closing,
               std::function<bool()> checkInterface, QObject* parent);

    // The settings as the part holds them, into the bars and boxes, and the status.
    void ReadBack();
    void ShowStatus(std::int32_t status);
    // After a status read that did not reach the part: neutral flags, no "OK" or "Alarm".
    void ShowStatusUnknown();

    void hscSmplPrd_Change();
    void hscAvgCnt_Change();
    void hscAuxDAC_Change();
    void hscSleep_Change();
    void cmdSleep_Click();
    void CmdSelfTest_Click();
    void cmdResetFactory_Click();
    void CmdUpdateStatus_Click();
    void cmdClearStatus_Click();

private:
    void RefreshSmplPrdBoxes();
    void RefreshAvgCntBoxes();
    void RefreshAuxDacBoxes();
    void RefreshSleepBoxes();
    void MirrorBox(QLineEdit* box, const QString& mirror);
    QString SmplPrdMirror() const;
    QString SmplPrdMsecMirror() const;
    QString AvgCntMirror() const;
    QString AvgCntLoopsMirror() const;
    QString AuxDacMirror() const;
    QString AuxDacVMirror() const;
    QString SlpCntMirror() const;
    QString SlpCntSecMirror() const;
    QString General(double value) const;
    QString Pattern(double value, const char* pattern) const;

    Ui::frmMain& m_ui;
    AppServices& m_services;
    PartCommands& m_part;
    std::function<bool()> m_closing;
    std::function<bool()> m_checkInterface;
    bool ReadFailed(const RegisterReading& reading) const;

    bool m_sleepRunning = false;
    // The last read-back of a bar's register failed: its boxes stay empty until a good read or
    // a move of the bar.
    bool m_dacUnknown = false;
    bool m_periodUnknown = false;
    bool m_averagingUnknown = false;
    bool m_sleepUnknown = false;
};

} // namespace qts
