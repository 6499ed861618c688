#include "ui/plot/reportview.h"

#include "ui/common/windowhelpers.h"
#include "ui/plot/chartcanvas.h"
#include "ui/plot/figureview.h"
#include "ui/plot/model/figuretables.h"
#include "report/model/registerdump.h"
#include "ui/plot/pdfreport.h"
#include "ui/plot/reportcontext.h"

#include <QDir>
#include <QLocale>
#include <QPlainTextEdit>
#include <QTableWidget>

#include <cmath>

namespace qts {

namespace {

QString FigureHeader(LimitFigure figure) {
    return QString::fromLatin1(LimitFigureName(figure).data(),
                               static_cast<qsizetype>(LimitFigureName(figure).size()));
}

} // namespace

ReportView::ReportView(QTableWidget& limits, QPlainTextEdit& notes, const AnalysisModel& model,
                       const NumberLocale& locale)
    : m_limits(limits), m_notes(notes), m_model(model), m_locale(locale) {}

void ReportView::SetUp() {
    QStringList headers;
    for (const LimitFigure figure : kLimitFigures) {
        headers << FigureHeader(figure);
    }
    m_limits.setRowCount(kChannelCount);
    m_limits.setColumnCount(static_cast<int>(headers.size()));
    m_limits.setHorizontalHeaderLabels(headers);
    for (int c = 0; c < kChannelCount; ++c) {
        m_limits.setVerticalHeaderItem(c, new QTableWidgetItem(ChannelName(c)));
        for (int k = 0; k < headers.size(); ++k) {
            m_limits.setItem(c, k, new QTableWidgetItem);
        }
    }
    m_limits.resizeColumnsToContents();
}

std::vector<Limit> ReportView::Limits() const {
    std::vector<Limit> limits;
    for (int c = 0; c < kChannelCount; ++c) {
        for (std::size_t k = 0; k < kLimitFigures.size(); ++k) {
            const QTableWidgetItem* item = m_limits.item(c, static_cast<int>(k));
            if (const auto most = ParseLimit(item ? S(item->text()) : std::string(), m_locale)) {
                limits.push_back({c, kLimitFigures[k], *most});
            }
        }
    }
    return limits;
}

QString ReportView::Write(const QString& path, const ReportContext& context,
                          const Content& content) const {
    const auto number = [this](double v) { return FigureNumber(v, m_locale); };
    PdfReport report;
    const QString title = context.caption.isEmpty()
                              ? tr("Evaluation report")
                              : tr("%1 \xe2\x80\x94 evaluation report").arg(context.caption);
    if (!report.Begin(path, title)) {
        return tr("The report could not be written to %1: %2.")
            .arg(QDir::toNativeSeparators(path), report.FailureReason());
    }
    report.Heading(title);
    report.Paragraph(tr("Date and time: %1 (UTC %2)")
                         .arg(QLocale::system().toString(content.now, QLocale::LongFormat),
                              content.now.toUTC().toString(Qt::ISODate)));
    report.Paragraph(
        tr("Interface: %1")
            .arg(context.interfaceText.isEmpty() ? tr("none") : context.interfaceText));
    if (!context.cardText.isEmpty()) {
        report.Paragraph(tr("Card: %1").arg(context.cardText));
    }

    report.Heading(tr("Setup of the part"));
    if (context.registers.empty()) {
        report.Paragraph(context.setupNote.isEmpty() ? tr("The registers were not read.")
                                                     : context.setupNote);
    } else {
        std::vector<QStringList> rows;
        for (const RegisterDumpLine& line : RegisterDump(context.registers, m_locale)) {
            rows.push_back(Cells({line.begin(), line.end()}));
        }
        report.Table({tr("Address"), tr("Register / field"), tr("Value"), tr("Unit / meaning"),
                      tr("Flags"), tr("Raw")},
                     rows, {0.8, 2.0, 1.2, 3.6, 1.0, 0.9}, true);
    }

    report.Heading(tr("Span analysed"));
    report.Paragraph(tr("%1\n%2").arg(content.source, content.span));
    const std::size_t all = m_model.FiguresSpan().Count();
    const std::size_t old = m_model.FiguresOldLeftOut();
    report.Paragraph(!m_model.FiguresSettings().request.allSamples
                         ? tr("New samples only: %1 of %2 records used, %3 Old records left out.")
                               .arg(all - old)
                               .arg(all)
                               .arg(old)
                         : tr("All %1 records used, Old ones included.").arg(all));
    const ChannelFigures* any = m_model.FiguresOf(OutputIndex(XINCL_OUT));
    if (!any) {
        any = m_model.FiguresOf(0);
    }
    if (any) {
        report.Paragraph(
            tr("Sample interval \xcf\x84\xe2\x82\x80 = %1 s").arg(number(any->report.tau0)));
    }
    // The capture against the part: what the noise figures are of.
    const ReadingRates rates = SpanRates(m_model.FiguresSpan(), m_model.FiguresSettings());
    report.Paragraph(QString::fromStdString(RatesText(rates, m_locale)));
    if (const std::string note = NoiseFiguresNote(rates, m_locale); !note.empty()) {
        report.Paragraph(QString::fromStdString(note));
    }

    const TextRow& columns = FigureColumns();
    std::vector<QStringList> statistics;
    std::vector<QStringList> noise;
    for (const TextRow& row : FigureRows(m_model.Figures(), [this](double v) {
             return FormatSignificant(v, kFigureDigits, m_locale);
         })) {
        statistics.push_back(Cells(StatisticsPart(row)));
        noise.push_back(Cells(NoisePart(row)));
    }
    report.Heading(tr("Statistics"));
    report.Table(Cells(StatisticsPart(columns)), statistics,
                 {1.6, 0.6, 0.9, 1.1, 1.1, 1.1, 1.1, 1.2, 1.1});
    report.Heading(tr("Noise and drift"));
    report.Table(Cells(NoisePart(columns)), noise, {1.6, 0.6, 1.3, 1.3, 0.9, 1.5, 1.0, 1.1, 0.9});

    const std::vector<LimitVerdict> verdicts = Verdicts(Limits(), m_model);
    if (!verdicts.empty()) {
        report.Heading(tr("Limits"));
        std::vector<QStringList> rows;
        rows.reserve(verdicts.size());
        for (const LimitVerdict& v : verdicts) {
            rows.push_back({ChannelName(v.limit.channel), FigureHeader(v.limit.figure),
                            std::isfinite(v.value) ? number(v.value) : tr("none"),
                            QString::fromUtf8("\xe2\x89\xa4 ") + number(v.limit.most),
                            !v.decided ? tr("no verdict")
                            : v.pass   ? tr("PASS")
                                       : tr("FAIL")});
        }
        report.Table({tr("Channel"), tr("Figure"), tr("Value"), tr("Limit"), tr("Result")}, rows,
                     {1.5, 2.0, 1.3, 1.3, 0.8});
    }

    for (const Figure& figure : content.figures) {
        report.Heading(figure.heading);
        report.Figure(0.5, [&figure](QPainter& painter, const QRectF& target) {
            figure.canvas->paintTo(painter, target, 1000, 500);
        });
        report.Paragraph(figure.text);
    }

    report.Heading(tr("Notes"));
    const QString notes = m_notes.toPlainText().trimmed();
    report.Paragraph(notes.isEmpty() ? tr("No notes.") : notes);

    if (!report.Finish()) {
        return tr("The report could not be written to %1: %2. The disk may be full.")
            .arg(QDir::toNativeSeparators(path), report.FailureReason());
    }
    return {};
}

} // namespace qts
