// The window layouts are drawn in twips (1/1440 inch) so that they keep their
// size on any screen: 15 twips make one pixel at 96 dots per inch.
#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QRect>
#include <QWidget>
#include <cmath>

namespace kakikomi::app {

inline int TwipsToPixels(double twips, int logical_dpi) {
  return static_cast<int>(std::lround(twips * logical_dpi / 1440.0));
}

inline int TwipsX(const QWidget* w, double twips) { return TwipsToPixels(twips, w->logicalDpiX()); }
inline int TwipsY(const QWidget* w, double twips) { return TwipsToPixels(twips, w->logicalDpiY()); }

// Places child in its parent at a rectangle given in twips.
inline void PlaceInTwips(QWidget* child, double left, double top, double width, double height) {
  child->setGeometry(TwipsX(child, left), TwipsY(child, top), TwipsX(child, width),
                     TwipsY(child, height));
}

// The light cyan every window of the program has.
inline constexpr int kCyanR = 128, kCyanG = 255, kCyanB = 255;

// Gives a window the program's look: the light cyan background, the face the
// twip layouts are drawn for, and a fixed size and first place in twips.
inline void StyleFixedWindow(QWidget* w, double point_size, double width, double height,
                             double left, double top) {
  QPalette pal = w->palette();
  pal.setColor(QPalette::Window, QColor(kCyanR, kCyanG, kCyanB));
  w->setPalette(pal);
  w->setAutoFillBackground(true);
  QFont face = w->font();
  face.setPointSizeF(point_size);
  w->setFont(face);
  w->setFixedSize(TwipsX(w, width), TwipsY(w, height));
  w->move(TwipsX(w, left), TwipsY(w, top));
}

}  // namespace kakikomi::app
