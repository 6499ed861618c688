#pragma once
// The tempco tab: the channel chosen against TEMP_OUT with the line fitted through it.
#include "core/numberformat.h"
#include "ui/plot/model/analysismodel.h"

#include <QCoreApplication>

class QComboBox;
class QLabel;

namespace qts {

class ChartCanvas;

class TempcoView {
    Q_DECLARE_TR_FUNCTIONS(TempcoView)
public:
    TempcoView(QComboBox& channel, ChartCanvas& canvas, QLabel& figures, const AnalysisModel& model,
               const NumberLocale& locale);

    // Sets up the plot and the channel choice (XINCL_OUT first).
    void SetUp();
    int Channel() const;
    void Show();

private:
    QComboBox& m_channel;
    ChartCanvas& m_canvas;
    QLabel& m_figures;
    const AnalysisModel& m_model;
    const NumberLocale& m_locale;
};

} // namespace qts
