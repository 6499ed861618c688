#pragma once
// A document laid out top to bottom on pages through Qt's PDF writer: headings, paragraphs,
// tables and figures drawn as vectors, with a header and footer on every page ("page N of M").
// The layout is measured on the writer as it goes and painted at the end, when the number of
// pages is known. A table never cuts its text: it takes its columns' widths from their text,
// shrinks its type when they do not fit, and wraps the columns that may wrap.
#include <QColor>
#include <QFont>
#include <QPageSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QFile;
class QPainter;
class QPdfWriter;

namespace qts {

struct TableColumn {
    QString header;
    bool numeric = false; // right-aligned
    bool wraps = false;   // words may go onto more lines
};

struct PageFurniture {
    QString headerLeft;
    QString headerRight;
    QString footerLeft;
    QString mark; // on every page in red, e.g. "SIMULATED DATA"; empty: none
};

class PdfDocument {
public:
    PdfDocument();
    ~PdfDocument();
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    // False when the file cannot be created.
    bool Begin(const QString& path, const QString& title, QPageSize::PageSizeId page);
    void SetFurniture(const PageFurniture& furniture) { m_furniture = furniture; }

    void Heading(const QString& text);
    void Subheading(const QString& text);
    void Paragraph(const QString& text, bool monospace = false);
    // A line of large bold text in a colour, in a framed box.
    void Banner(const QString& text, const QColor& colour);
    // Rows of cells; a row of one cell in bold spans the table (a group heading).
    void Table(const std::vector<TableColumn>& columns, const std::vector<QStringList>& rows,
               bool monospace = false);
    // A figure `aspect` times as high as it is wide, painted by draw into the given rectangle.
    void Figure(double aspect, std::function<void(QPainter&, const QRectF&)> draw);
    void PageBreak();
    // False when the file could not be written whole.
    bool Finish();
    QString FailureReason() const { return m_failure; }
    int Pages() const { return static_cast<int>(m_pages.size()); }

private:
    using Draw = std::function<void(QPainter&)>;
    double Width() const;
    double Height() const;
    void Need(double height);
    void Add(Draw draw);
    double LineHeight(const QFont& font) const;
    QSizeF TextSize(const QFont& font, const QString& text, double width, int flags) const;

    std::unique_ptr<QFile> m_file;
    std::unique_ptr<QPdfWriter> m_writer;
    std::vector<std::vector<Draw>> m_pages;
    PageFurniture m_furniture;
    QFont m_body;
    QFont m_mono;
    QFont m_heading;
    QFont m_subheading;
    QFont m_small;
    double m_y = 0.0;
    QString m_failure;
};

} // namespace qts
