#pragma once
// The application's style for boxes whose text changes on every pass: the box's panel (its
// rounded, antialiased frame and fill) is painted once per size and state and then copied, as
// the style would paint it anyway. A new value then costs the text, not the frame.
#include <QPixmap>
#include <QProxyStyle>

#include <vector>

namespace qts {

class CachedPanelStyle final : public QProxyStyle {
    Q_OBJECT
public:
    // Proxies a fresh instance of the application's current style.
    CachedPanelStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;

private:
    // What the panel's look depends on.
    struct PanelKey {
        QSize size;
        int state = 0;
        qint64 palette = 0;
        int lineWidth = 0;
        int midLineWidth = 0;
        int features = 0;
        int direction = 0;
        qreal ratio = 1;
        bool operator==(const PanelKey&) const = default;
    };
    struct Panel {
        PanelKey key;
        QPixmap pixmap;
    };
    // A handful of boxes in a few states; a full cache starts again.
    static constexpr std::size_t kMostPanels = 32;
    mutable std::vector<Panel> m_panels;
};

} // namespace qts
