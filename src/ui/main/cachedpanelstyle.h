#pragma once
// The application's style for boxes whose text changes on every pass: the box's panel (its
// rounded, antialiased frame and fill) is painted once per size and state and then copied, as
// the style would paint it anyway. A new value then costs the text, not the frame.
#include <QProxyStyle>

namespace qts {

class CachedPanelStyle final : public QProxyStyle {
    Q_OBJECT
public:
    // Proxies a fresh instance of the application's current style.
    CachedPanelStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};

} // namespace qts
