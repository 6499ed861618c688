#pragma once
// The Allan deviation tab: the overlapping deviation of the channels ticked, each with its white
// noise at 1 s and its bias instability marked and written below, and the same channels of the
// runs added beside them, dashed and labelled by file name.
#include "core/numberformat.h"
#include "ui/plot/model/analysismodel.h"
#include "ui/plot/model/runs.h"

#include <QCoreApplication>

class QLabel;
class QListWidget;

namespace qts {

class ChartCanvas;

class AllanView {
    Q_DECLARE_TR_FUNCTIONS(AllanView)
public:
    AllanView(QListWidget& channels, ChartCanvas& canvas, QLabel& figures,
              const AnalysisModel& model, const RunComparison& runs, const NumberLocale& locale);

    // Fills the channel list, XINCL_OUT and YINCL_OUT ticked.
    void SetUp();
    void Show();

private:
    QListWidget& m_channels;
    ChartCanvas& m_canvas;
    QLabel& m_figures;
    const AnalysisModel& m_model;
    const RunComparison& m_runs;
    const NumberLocale& m_locale;
};

} // namespace qts
