// Test helper: renders a widget offscreen into an image, one image pixel per widget pixel.
#pragma once

#include <QImage>
#include <QWidget>

inline QImage render(QWidget& w) {
    QImage img(w.size(), QImage::Format_RGB32);
    img.fill(Qt::magenta);  // shows any pixel the widget leaves unpainted
    w.render(&img);
    return img;
}
