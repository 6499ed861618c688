#pragma once
// A label whose few looks change on every pass (the new-data flag: "New" on green, "Old" on
// red): each look is painted once as the label paints it and then copied, so a flip costs a
// copy instead of the frame, the background and the text laid out again.
#include <QLabel>
#include <QPixmap>
#include <QString>

#include <vector>

namespace qts {

class IndicatorLabel final : public QLabel {
    Q_OBJECT
public:
    explicit IndicatorLabel(QWidget* parent = nullptr);

    // Looks painted once so far; for tests.
    std::size_t RememberedLooks() const { return m_looks.size(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // What the label's picture depends on.
    struct Look {
        QString text;
        QRgb background = 0;
        QRgb foreground = 0;
        QSize size;
        qreal ratio = 1;
        QString font;
        bool enabled = true;
        int frameStyle = 0;
        int alignment = 0;
        const void* style = nullptr;
        bool operator==(const Look&) const = default;
    };
    Look CurrentLook() const;
    // Paints the current look into the cache (outside any paint event: render() paints
    // through the label's own painting).
    void Remember();

    struct Picture {
        Look look;
        QPixmap pixmap;
    };
    // A handful of looks (New, Old, OK, Alarm, neutral); a full cache starts again.
    static constexpr std::size_t kMostLooks = 8;
    std::vector<Picture> m_looks;
    bool m_rendering = false;
    bool m_rememberQueued = false;
};

} // namespace qts
