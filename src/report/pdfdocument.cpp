/*
 * Lays blocks out from top to bottom as they are added, but paints nothing until Finish. Each
 * block is measured with the PDF writer's metrics, starts a new page if it does not fit, and
 * leaves a closure in the current page's list with its position already fixed; m_y is the height
 * used on that page. Finish then replays the lists page by page and adds the header and footer
 * around them. Begin must have succeeded before any block is added, and after Finish the writer is
 * gone, so the next block needs a new Begin.
 */
#include "report/pdfdocument.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <numeric>

namespace qts {

namespace {

// Dots per inch of the page's coordinates: fine enough that the fonts' metrics are not rounded.
constexpr int kResolution = 300;
constexpr double kGap = 0.4;     // space after a block, in lines
constexpr double kPadding = 0.5; // space either side of a cell's text, in line heights
constexpr double kSmallestType = 5.5;

} // namespace

PdfDocument::PdfDocument() = default;
// Defined here because the header only declares QFile and QPdfWriter, and unique_ptr needs the
// complete types to delete them. The writer is declared after the file, so it is destroyed first,
// while the file it writes to still exists.
PdfDocument::~PdfDocument() = default;

bool PdfDocument::Begin(const QString& path, const QString& title, QPageSize::PageSizeId page) {
    m_file = std::make_unique<QFile>(path);
    if (!m_file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        m_failure = m_file->errorString();
        return false;
    }
    m_writer = std::make_unique<QPdfWriter>(m_file.get());
    m_writer->setResolution(kResolution);
    m_writer->setPageLayout(QPageLayout(QPageSize(page), QPageLayout::Portrait,
                                        QMarginsF(15, 12, 15, 12), QPageLayout::Millimeter));
    m_writer->setTitle(title);
    m_writer->setCreator(title);
    m_body = QFont(QStringLiteral("DejaVu Sans"), 9);
    m_mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    m_mono.setPointSizeF(7.5);
    m_heading = QFont(QStringLiteral("DejaVu Sans"), 13, QFont::Bold);
    m_subheading = QFont(QStringLiteral("DejaVu Sans"), 10, QFont::Bold);
    // The QFont constructor takes whole points only, so a half point has to be set afterwards.
    m_subheading.setPointSizeF(10.5);
    m_small = QFont(QStringLiteral("DejaVu Sans"));
    m_small.setPointSizeF(7.5);
    // One empty page from the start: Add appends to the last page and needs one to be there. This
    // also drops what an earlier document left.
    m_pages.assign(1, {});
    m_y = 0.0;
    return true;
}

double PdfDocument::Width() const {
    return m_writer->pageLayout().paintRectPixels(kResolution).width();
}

double PdfDocument::Height() const {
    // The header and the footer take two small lines each.
    return m_writer->pageLayout().paintRectPixels(kResolution).height() - 4.0 * LineHeight(m_small);
}

// Measured on the writer, not the screen, so the result is in the same dots as the page: 9 pt type
// at 300 dpi is 9 / 72 * 300 = 37.5 dots high, before the spacing between lines.
double PdfDocument::LineHeight(const QFont& font) const {
    return QFontMetricsF(font, m_writer.get()).lineSpacing();
}

// The rectangle is practically endless downwards, so only the width makes text wrap and the height
// returned is what the text needs. Pass the flags that the drawing will use, or the measured and
// the painted lines may differ.
QSizeF PdfDocument::TextSize(const QFont& font, const QString& text, double width,
                             int flags) const {
    return QFontMetricsF(font, m_writer.get())
        .boundingRect(QRectF(0, 0, width, 1e7), flags, text)
        .size();
}

// Breaks the page unless the height still fits. At the top of a page it does nothing, even for a
// block higher than the page: a break would not gain room and would leave an empty page behind.
void PdfDocument::Need(double height) {
    if (m_y > 0.0 && m_y + height > Height()) {
        PageBreak();
    }
}

void PdfDocument::PageBreak() {
    m_pages.emplace_back();
    m_y = 0.0;
}

// The closure runs in Finish, long after the caller has returned, so it must own copies of what it
// uses and carry its own position.
void PdfDocument::Add(Draw draw) {
    m_pages.back().push_back(std::move(draw));
}

void PdfDocument::Heading(const QString& text) {
    // A heading stays with at least a few lines of what follows it.
    Need(LineHeight(m_heading) * 1.5 + LineHeight(m_body) * 5);
    // The space above is dropped at the top of a page. It has to follow Need, which may have just
    // moved to a new page and set m_y to zero.
    m_y += m_y > 0.0 ? LineHeight(m_body) * 0.6 : 0.0;
    const QRectF box(0, m_y, Width(), LineHeight(m_heading) * 1.3);
    Add([box, text, font = m_heading](QPainter& p) {
        p.setFont(font);
        p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, text);
    });
    m_y += box.height();
}

void PdfDocument::Subheading(const QString& text) {
    Need(LineHeight(m_subheading) * 1.3 + LineHeight(m_body) * 4);
    m_y += m_y > 0.0 ? LineHeight(m_body) * 0.3 : 0.0;
    const QRectF box(0, m_y, Width(), LineHeight(m_subheading) * 1.25);
    Add([box, text, font = m_subheading](QPainter& p) {
        p.setFont(font);
        p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, text);
    });
    m_y += box.height();
}

void PdfDocument::Paragraph(const QString& text, bool monospace) {
    const QFont& font = monospace ? m_mono : m_body;
    // A long paragraph goes onto the pages line by line.
    if (text.contains(QLatin1Char('\n'))) {
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            // An empty line becomes a blank so that it is measured with a height and stays visible
            // as a gap. Each line goes through Need by itself, while a text without line breaks
            // moves to the next page as one block.
            Paragraph(line.isEmpty() ? QStringLiteral(" ") : line, monospace);
        }
        return;
    }
    const double height = TextSize(font, text, Width(), Qt::TextWordWrap).height();
    Need(height);
    const QRectF box(0, m_y, Width(), height);
    // Capturing the reference by value copies the font itself, so the closure does not depend on
    // the member.
    Add([box, text, font](QPainter& p) {
        p.setFont(font);
        p.drawText(box, Qt::TextWordWrap, text);
    });
    m_y += height + LineHeight(font) * kGap;
}

void PdfDocument::Banner(const QString& text, const QColor& colour) {
    // Large type, smaller when the words need it ("NO VERDICT — 3 of 12 limits cannot be
    // judged"), and on two lines before any word is cut.
    constexpr double kLargest = 18.0;
    constexpr double kSmallest = 12.0;
    QFont font = m_heading;
    font.setPointSizeF(kLargest);
    // Taken from the largest type and kept while the type shrinks, so that the room the loop
    // compares with does not change under it.
    const double indent = LineHeight(font) * 1.6 * 0.3;
    const double room = Width() - 2.0 * indent;
    while (font.pointSizeF() > kSmallest &&
           QFontMetricsF(font, m_writer.get()).horizontalAdvance(text) > room) {
        // Goes down in whole points from 18 to 12 at the most. Text still too wide at 12 is
        // wrapped by the measurement below, and the box grows with it.
        font.setPointSizeF(font.pointSizeF() - 1.0);
    }
    const double textHeight = TextSize(font, text, room, Qt::TextWordWrap).height();
    const double height = textHeight + LineHeight(font) * 0.6;
    Need(height);
    const QRectF box(0, m_y, Width(), height);
    Add([box, text, font, colour, indent](QPainter& p) {
        // The pen and brush set here would otherwise carry over into the blocks painted after this
        // one.
        p.save();
        p.setPen(QPen(colour, 6));
        QColor fill = colour;
        fill.setAlpha(28);
        p.setBrush(fill);
        p.drawRect(box);
        p.setFont(font);
        p.setPen(colour);
        p.drawText(box.adjusted(indent, 0, -indent, 0),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, text);
        p.restore();
    });
    m_y += height + LineHeight(m_body) * kGap;
}

void PdfDocument::Table(const std::vector<TableColumn>& columns,
                        const std::vector<QStringList>& rows, bool monospace) {
    const std::size_t n = columns.size();
    const auto cell = [&](const QStringList& row, std::size_t c) {
        return static_cast<qsizetype>(c) < row.size() ? row[static_cast<qsizetype>(c)] : QString();
    };
    // A lone cell is a group heading only where there are several columns; in a table of one
    // column it is an ordinary row. Such rows are left out of the column widths, since their text
    // runs across the whole table.
    const auto spans = [n](const QStringList& row) { return n > 1 && row.size() == 1; };
    // The type that lets every column keep its widest text on one line, down to the smallest.
    QFont font = monospace ? m_mono : m_body;
    std::vector<double> natural(n, 0.0);
    // What a column cannot give up: its widest text, or for one that wraps its widest word.
    std::vector<double> least(n, 0.0);
    const auto measure = [&](const QFont& f) {
        QFont bold = f;
        bold.setBold(true);
        const QFontMetricsF plain(f, m_writer.get());
        const QFontMetricsF heavy(bold, m_writer.get());
        // A little over the measured width: the writer may set the text a hair wider.
        const double pad = 2.0 * kPadding * plain.height() + plain.averageCharWidth();
        for (std::size_t c = 0; c < n; ++c) {
            // The header is measured in bold, as it is drawn. It also sets the starting value of
            // least, so a wrapping column asks for room for its whole header, not just for the
            // header's widest word.
            natural[c] = heavy.horizontalAdvance(columns[c].header) + pad;
            least[c] = natural[c];
            for (const QStringList& row : rows) {
                if (spans(row)) {
                    continue;
                }
                const QString text = cell(row, c);
                natural[c] = std::max(natural[c], plain.horizontalAdvance(text) + pad);
                if (!columns[c].wraps) {
                    least[c] = natural[c];
                    continue;
                }
                for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                    least[c] = std::max(least[c], plain.horizontalAdvance(word) + pad);
                }
            }
        }
        return std::accumulate(least.begin(), least.end(), 0.0);
    };
    // The type shrinks only when wrapping cannot make the table fit.
    while (measure(font) > Width() && font.pointSizeF() > kSmallestType) {
        // Half a point at a time, measuring again after each step: body type can go from 9 to 5.5
        // in seven steps, monospace from 7.5 in four. At the smallest size the loop ends even if
        // the table is still too wide, and the widths below deal with that.
        font.setPointSizeF(font.pointSizeF() - 0.5);
    }
    measure(font);
    const double total = std::accumulate(natural.begin(), natural.end(), 0.0);
    std::vector<double> widths = natural;
    if (total <= Width()) {
        // Room to spare goes to the columns that wrap, else to all alike.
        double wrapping = 0.0;
        for (std::size_t c = 0; c < n; ++c) {
            wrapping += columns[c].wraps ? natural[c] : 0.0;
        }
        for (std::size_t c = 0; c < n; ++c) {
            const double share = wrapping > 0.0 ? (columns[c].wraps ? natural[c] / wrapping : 0.0)
                                                : natural[c] / total;
            // With 2000 dots of room and columns of 400 and 600, 1000 are to spare. If only the
            // second wraps, it takes them all and the widths are 400 and 1600; if neither wraps,
            // they are 800 and 1200.
            widths[c] += (Width() - total) * share;
        }
    } else {
        // The columns that may wrap share what the others leave; the others keep their text.
        double fixed = 0.0;
        double wrapping = 0.0;
        for (std::size_t c = 0; c < n; ++c) {
            (columns[c].wraps ? wrapping : fixed) += natural[c];
        }
        // Each wrapping column keeps its widest word; the rest of the room goes by their text.
        double leastWrapping = 0.0;
        for (std::size_t c = 0; c < n; ++c) {
            leastWrapping += columns[c].wraps ? least[c] : 0.0;
        }
        const double room = Width() - fixed;
        const double spare = std::max(0.0, room - leastWrapping);
        for (std::size_t c = 0; c < n; ++c) {
            if (wrapping > 0.0 && room > 0.0) {
                // For example, with a width of 2000 and a fixed column of 500, the room is 1500.
                // Two wrapping columns with least widths 300 and 500 leave 700 spare; with natural
                // widths 1000 and 3000 they get 300 + 175 = 475 and 500 + 525 = 1025.
                widths[c] =
                    columns[c].wraps ? least[c] + natural[c] / wrapping * spare : natural[c];
            } else {
                // No column may wrap, or the fixed ones alone fill the page: all shrink in
                // proportion, and cells that no longer fit break within their text.
                widths[c] = natural[c] / total * Width();
            }
        }
    }
    std::vector<double> x{0.0};
    for (const double w : widths) {
        x.push_back(x.back() + w);
    }
    // The same padding that measure counted twice per column. The average character width that
    // measure added on top is not taken off here, so it remains as slack and text that just fits
    // does not wrap.
    const double pad = kPadding * QFontMetricsF(font, m_writer.get()).height();
    const double line = QFontMetricsF(font, m_writer.get()).lineSpacing();
    // The highest cell decides, with at least one line, so a row of empty cells keeps its height.
    // The widths and flags must match those in drawRow, or the text would outgrow its row.
    const auto rowHeight = [&](const QStringList& row, const QFont& f) {
        double h = line;
        if (spans(row)) {
            return TextSize(f, row[0], Width() - 2 * pad, Qt::TextWordWrap).height() + line * 0.3;
        }
        for (std::size_t c = 0; c < n; ++c) {
            const int flags = columns[c].wraps ? Qt::TextWordWrap : Qt::TextWrapAnywhere;
            h = std::max(h, TextSize(f, cell(row, c), widths[c] - 2 * pad, flags).height());
        }
        return h + line * 0.3;
    };
    const auto drawRow = [&](const QStringList& row, bool header, bool shaded) {
        QFont f = font;
        f.setBold(header || spans(row));
        const double h = rowHeight(row, f);
        const double top = m_y;
        const double width = Width();
        // Everything is captured by value, as the locals of Table are gone when this runs. That
        // includes the helpers cell and spans, so neither may start to refer to a local of Table
        // by reference.
        Add([=](QPainter& p) {
            p.save();
            if (shaded) {
                p.fillRect(QRectF(0, top, width, h), QColor(0xf2, 0xf2, 0xf2));
            }
            p.setFont(f);
            p.setPen(Qt::black);
            if (spans(row)) {
                p.drawText(QRectF(pad, top, width - 2 * pad, h),
                           Qt::AlignVCenter | Qt::TextWordWrap, row[0]);
            } else {
                for (std::size_t c = 0; c < n; ++c) {
                    const Qt::Alignment align =
                        columns[c].numeric && !header ? Qt::AlignRight : Qt::AlignLeft;
                    const int flags = columns[c].wraps ? Qt::TextWordWrap : Qt::TextWrapAnywhere;
                    // The offset is half of the 0.3 line that rowHeight adds, which leaves equal
                    // space above and below the text.
                    p.drawText(QRectF(x[c] + pad, top + line * 0.15, widths[c] - 2 * pad, h),
                               static_cast<int>(align | Qt::AlignTop) | flags, cell(row, c));
                }
            }
            if (header) {
                p.setPen(QPen(Qt::black, 2));
                p.drawLine(QPointF(0, top + h), QPointF(width, top + h));
            }
            p.restore();
        });
        m_y += h;
    };
    QStringList headers;
    for (const TableColumn& c : columns) {
        headers << c.header;
    }
    QFont bold = font;
    bold.setBold(true);
    const double headerHeight = rowHeight(headers, bold);
    // Keeps the column names together with the first row, so that they do not stand alone at the
    // foot of a page.
    Need(headerHeight + (rows.empty() ? 0.0 : rowHeight(rows.front(), font)) + line);
    drawRow(headers, true, false);
    bool shaded = false;
    for (const QStringList& row : rows) {
        const double h = rowHeight(row, font);
        if (m_y + h > Height()) {
            PageBreak();
            drawRow(headers, true, false); // a new page: the columns get their names again
        }
        drawRow(row, false, shaded);
        // The shading alternates by row and carries on across a page break; the repeated header
        // does not count.
        shaded = !shaded;
    }
    m_y += line * kGap;
}

// The callback is kept and called only in Finish, so whatever it refers to must live until then.
// What it changes in the painter's state is undone after it.
void PdfDocument::Figure(double aspect, std::function<void(QPainter&, const QRectF&)> draw) {
    const double height = Width() * aspect;
    Need(height);
    const QRectF box(0, m_y, Width(), height);
    Add([box, draw = std::move(draw)](QPainter& p) {
        p.save();
        draw(p, box);
        p.restore();
    });
    m_y += height + LineHeight(m_body) * kGap;
}

// Works once per Begin: the writer is released at the end, and a second call returns false. The
// furniture is read only now, so setting it at any time before this affects every page.
bool PdfDocument::Finish() {
    if (!m_writer) {
        return false;
    }
    QPainter painter;
    if (!painter.begin(m_writer.get())) {
        m_failure = QStringLiteral("the PDF writer did not start");
        return false;
    }
    const QRectF page = m_writer->pageLayout().paintRectPixels(kResolution);
    const double small = LineHeight(m_small);
    const int count = static_cast<int>(m_pages.size());
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            // Starting the painter has already opened the first page.
            m_writer->newPage();
        }
        painter.setFont(m_small);
        painter.setPen(Qt::darkGray);
        const QRectF header(0, 0, page.width(), small);
        painter.drawText(header, Qt::AlignLeft | Qt::AlignVCenter, m_furniture.headerLeft);
        painter.drawText(header, Qt::AlignRight | Qt::AlignVCenter, m_furniture.headerRight);
        painter.drawLine(QPointF(0, small * 1.3), QPointF(page.width(), small * 1.3));
        const QRectF footer(0, page.height() - small, page.width(), small);
        painter.drawLine(QPointF(0, footer.top() - small * 0.3),
                         QPointF(page.width(), footer.top() - small * 0.3));
        painter.drawText(footer, Qt::AlignLeft | Qt::AlignVCenter, m_furniture.footerLeft);
        painter.drawText(footer, Qt::AlignRight | Qt::AlignVCenter,
                         QStringLiteral("Page %1 of %2").arg(i + 1).arg(count));
        if (!m_furniture.mark.isEmpty()) {
            QFont mark = m_small;
            mark.setBold(true);
            painter.setFont(mark);
            painter.setPen(QColor(0xc0, 0x00, 0x00));
            painter.drawText(header, Qt::AlignHCenter | Qt::AlignVCenter, m_furniture.mark);
            painter.drawText(footer, Qt::AlignHCenter | Qt::AlignVCenter, m_furniture.mark);
        }
        painter.save();
        // The body starts two small lines down, below the header and its rule. With the two lines
        // kept for the footer these are the four that Height takes off; changing one without the
        // other would run the text into the footer.
        painter.translate(0, small * 2.0);
        painter.setPen(Qt::black);
        for (const Draw& draw : m_pages[static_cast<std::size_t>(i)]) {
            draw(painter);
        }
        painter.restore();
    }
    // The order matters: the painter must end before its device is destroyed, and the writer must
    // be gone before the file is checked and closed. The flush pushes buffered bytes out, so that
    // a full disk is reported here.
    painter.end();
    m_writer.reset();
    if (m_file->error() != QFileDevice::NoError || !m_file->flush()) {
        m_failure = m_file->errorString();
        m_file->close();
        return false;
    }
    m_file->close();
    return m_file->error() == QFileDevice::NoError;
}

} // namespace qts
