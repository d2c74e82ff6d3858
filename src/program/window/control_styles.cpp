#include "program/window/control_styles.h"

#include <QProxyStyle>
#include <QStyleOption>
#include <QWidget>

namespace corvana {

namespace {

class StringGridStyle final : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        // Item views put this + 1 pixels to either side of a cell's text, inside the pixel of
        // the grid line: a text + 5 column then leaves the text 2 pixels to spare.
        if (metric == PM_FocusFrameHMargin) {
            return 0;
        }
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

class EmptyRangeBarStyle final : public QProxyStyle {
public:
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option);
        if (bar != nullptr && bar->minimum == bar->maximum) {
            QStyleOptionProgressBar empty(*bar);
            empty.maximum = empty.minimum + 1;
            empty.progress = empty.minimum;
            QProxyStyle::drawControl(element, &empty, painter, widget);
            return;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

// The widget uses the style and, as its Qt parent, owns it.
void Restyle(QWidget& widget, QProxyStyle* style) {
    style->setParent(&widget);
    widget.setStyle(style);
}

}  // namespace

void UseStringGridTextMargins(QWidget& view) {
    Restyle(view, new StringGridStyle);
}

void UseEmptyBarForEmptyRange(QWidget& progressBar) {
    Restyle(progressBar, new EmptyRangeBarStyle);
}

}  // namespace corvana
