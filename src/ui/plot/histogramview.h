#pragma once
// The histogram tab: the readings of the channel chosen in bins, with the normal curve of the same
// mean and deviation.
#include "core/numberformat.h"
#include "ui/plot/model/analysismodel.h"

#include <QCoreApplication>

class QComboBox;
class QLabel;

namespace qts {

class ChartCanvas;

class HistogramView {
    Q_DECLARE_TR_FUNCTIONS(HistogramView)
public:
    HistogramView(QComboBox& channel, ChartCanvas& canvas, QLabel& figures,
                  const AnalysisModel& model, const NumberLocale& locale);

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
