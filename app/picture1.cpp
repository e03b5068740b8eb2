/*
 * Draws each line once into an off-screen image, which paintEvent copies to the widget, so a
 * repaint costs the same however many lines there are; lines_ keeps the positions as given.
 */
#include "app/picture1.h"

#include <QPainter>
#include <cmath>

namespace kakikomi::app {

Picture1::Picture1(QWidget* parent) : QWidget(parent) {
  setObjectName("Picture1");
  // Tells Qt not to erase the background first, as paintEvent covers the widget with image_.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

int Picture1::ColumnOf(float x_twips) const {
  // A twip is 1/1440 inch: at 96 dpi, 1500 twips give column 100. Floor puts -10 twips at column
  // -1, outside the image, where truncation would give 0.
  return static_cast<int>(std::floor(x_twips * logicalDpiX() / 1440.0));
}

void Picture1::DrawLine(float x_twips, QColor colour) {
  // Recorded even when the column lies outside the image and nothing is drawn.
  lines_.push_back({x_twips, colour});
  const int column = ColumnOf(x_twips);
  if (column >= 0 && column < image_.width()) {
    QPainter p(&image_);
    p.setPen(colour);
    p.drawLine(column, 0, column, image_.height() - 1);
  }
  update();
}

void Picture1::Clear() {
  lines_.clear();
  image_.fill(Qt::white);
  update();
}

void Picture1::resizeEvent(QResizeEvent*) {
  QImage fresh(size(), QImage::Format_RGB32);
  fresh.fill(Qt::white);
  QPainter p(&fresh);
  // Old pixels keep their columns, which depend on the dpi and not on the width.
  p.drawImage(0, 0, image_);
  image_ = fresh;
}

void Picture1::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, image_);
  p.setPen(Qt::darkGray);
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace kakikomi::app
