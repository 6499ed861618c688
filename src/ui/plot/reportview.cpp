#include "ui/plot/reportview.h"

#include "platform/prompter.h"
#include "report/model/reportinfo.h"
#include "ui/common/windowhelpers.h"
#include "ui/plot/figureview.h"
#include "ui/plot/reportcontext.h"

#include <QComboBox>
#include <QLineEdit>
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

ReportView::ReportView(const Fields& fields, const AnalysisModel& model, const NumberLocale& locale)
    : m_fields(fields), m_model(model), m_locale(locale) {}

void ReportView::SetUp() {
    m_filling = true;
    QStringList headers;
    for (const LimitFigure figure : kLimitFigures) {
        headers << FigureHeader(figure);
    }
    QTableWidget& table = m_fields.limits;
    table.clearContents();
    table.setRowCount(kChannelCount);
    table.setColumnCount(static_cast<int>(headers.size()));
    table.setHorizontalHeaderLabels(headers);
    for (int c = 0; c < kChannelCount; ++c) {
        table.setVerticalHeaderItem(c, new QTableWidgetItem(ChannelName(c)));
        for (int k = 0; k < headers.size(); ++k) {
            auto* item = new QTableWidgetItem;
            item->setToolTip(
                QString::fromStdString(FigureUnit(kLimitFigures[static_cast<std::size_t>(k)], c)));
            table.setItem(c, k, item);
        }
    }
    table.resizeColumnsToContents();
    m_filling = false;
}

std::vector<Limit> ReportView::Limits() const {
    std::vector<Limit> limits;
    for (int c = 0; c < kChannelCount; ++c) {
        for (std::size_t k = 0; k < kLimitFigures.size(); ++k) {
            const QTableWidgetItem* item = m_fields.limits.item(c, static_cast<int>(k));
            if (const auto most = ParseLimit(item ? S(item->text()) : std::string(), m_locale)) {
                limits.push_back({c, kLimitFigures[k], *most});
            }
        }
    }
    return limits;
}

LimitSet ReportView::LimitsOfTable() const {
    return {m_product, Limits()};
}

void ReportView::SetLimits(const LimitSet& set) {
    SetUp();
    m_filling = true;
    m_product = set.product;
    for (const Limit& l : set.limits) {
        const auto k =
            std::find(kLimitFigures.begin(), kLimitFigures.end(), l.figure) - kLimitFigures.begin();
        if (QTableWidgetItem* item = m_fields.limits.item(l.channel, static_cast<int>(k))) {
            item->setText(Q(FormatGeneral(l.most, m_locale)));
        }
    }
    m_fields.limits.resizeColumnsToContents();
    m_filling = false;
    m_limitsChanged = false;
}

void ReportView::LimitsChanged() {
    if (!m_filling) {
        m_limitsChanged = true;
    }
}

ReportIdentity ReportView::Identity() const {
    return {S(m_fields.dut.text().trimmed()), S(m_fields.serial.text().trimmed()),
            S(m_fields.operatorName.text().trimmed()), S(m_fields.notes.toPlainText().trimmed())};
}

void ReportView::SetIdentity(const ReportIdentity& identity) {
    m_fields.dut.setText(Q(identity.dut));
    m_fields.serial.setText(Q(identity.serial));
    m_fields.operatorName.setText(Q(identity.operatorName));
}

ReportPaper ReportView::Paper() const {
    return {m_fields.paper.currentIndex() == 1 ? QPageSize::Letter : QPageSize::A4};
}

void ReportView::Discard() {
    m_fields.notes.clear();
    m_product.clear();
    SetUp();
    Saved();
}

ReportContent ReportView::ContentOf(const ReportContext& context, const Content& shown) const {
    ReportContent c;
    c.caption = kAppTitle;
    c.version = std::string(ProgramVersion());
    c.identity = Identity();
    c.source = S(shown.source);
    c.spanText = S(shown.span);
    c.createdUtc = S(shown.now.toUTC().toString(Qt::ISODate));
    c.locale = m_locale;
    c.interfaceName = S(context.interfaceText);
    c.card = S(context.cardText);
    c.simulated = context.simulated;
    c.registers = context.registers;
    c.setupNote = S(context.setupNote);
    c.setupLine = SetupLine(c.registers, m_locale);

    const SpanRecords& span = m_model.FiguresSpan();
    const AnalysisViewSettings& settings = m_model.FiguresSettings();
    c.rates = SpanRates(span, settings);
    // The first and last record the figures take.
    const OutputReading* first = nullptr;
    const OutputReading* last = nullptr;
    for (const OutputReading& r : span.Readings()) {
        if (settings.request.allSamples || r.newData) {
            first = first ? first : &r;
            last = &r;
        }
    }
    if (first && span.overTime) {
        // A datalog without its Start line gives no wall-clock time.
        if (first->utc != std::chrono::system_clock::time_point{}) {
            c.startUtc =
                IsoUtc(std::chrono::duration<double>(first->utc.time_since_epoch()).count());
        }
        c.durationS = last->seconds - first->seconds;
    }

    tasks::AnalysisResult& result = c.result;
    result.origin = c.source;
    result.records = span.Count();
    result.used = RecordsUsed(span, settings);
    result.allSamples = settings.request.allSamples;
    result.confidence = settings.request.confidence;
    result.samplePeriodS = span.samplePeriodS;
    for (const ChannelFigures& f : m_model.Figures()) {
        if (!f.present) {
            continue;
        }
        result.tau0 = f.report.tau0;
        result.channels.push_back(
            {std::string(ChannelLabel(f.channel)), std::string(ChannelUnit(f.channel)), f.report});
        c.scatter.push_back(f.channel == kTempChannel ? ScatterPoints{}
                                                      : m_model.FiguresTempcoScatter(f.channel));
    }
    c.chosen = shown.chosen;
    c.product = m_product;
    c.limits = Limits();
    return c;
}

QString ReportView::Write(const QString& path, const ReportContext& context,
                          const Content& content) const {
    return WriteReport(ContentOf(context, content), path, Paper());
}

} // namespace qts
