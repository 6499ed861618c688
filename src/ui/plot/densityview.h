#pragma once
// The noise density tab: the spectrum of the channel chosen with the flat band its density is taken
// over.
#include "core/numberformat.h"
#include "ui/plot/model/analysismodel.h"

#include <QCoreApplication>

class QComboBox;
class QLabel;

namespace qts {

class ChartCanvas;

class DensityView {
    Q_DECLARE_TR_FUNCTIONS(DensityView)
public:
    DensityView(QComboBox& channel, ChartCanvas& canvas, QLabel& figures,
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
