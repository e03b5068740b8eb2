// Picture1, the progress bar: vertical lines placed in twips from its left
// edge, kept until the next write starts or another chip is chosen.
#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>
#include <vector>

namespace kakikomi::app {

class Picture1 : public QWidget {
 public:
  explicit Picture1(QWidget* parent = nullptr);

  struct Line {
    float x_twips;
    QColor colour;
  };
  // A line from the top (0) to the bottom (165 twips) at x twips.
  void DrawLine(float x_twips, QColor colour);
  // Back to blank, with no lines.
  void Clear();
  // The pixel column a position in twips falls on.
  int ColumnOf(float x_twips) const;

  const std::vector<Line>& lines() const { return lines_; }
  const QImage& image() const { return image_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::vector<Line> lines_;
  QImage image_;
};

}  // namespace kakikomi::app
