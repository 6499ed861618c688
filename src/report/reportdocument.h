#pragma once
// The evaluation report as a PDF (A4 or Letter) and its JSON twin beside it: page 1 the summary
// and the verdict with every limit, then the figures and plots per channel, the method, the
// notes, and the part's registers as an appendix; a header and footer on every page. The
// analysis view and the report program write it alike.
#include "report/model/reportcontent.h"

#include <QPageSize>
#include <QString>

namespace qts {

struct ReportPaper {
    QPageSize::PageSizeId page = QPageSize::A4;
};

// "R.json" beside "R.pdf".
QString TwinPath(const QString& pdfPath);

// Writes the PDF and then its twin. Empty when both were written, else the message saying why
// not (naming the file).
QString WriteReport(const ReportContent& content, const QString& pdfPath,
                    const ReportPaper& paper = {});

} // namespace qts
