#pragma once
// The image control imgPre: shows the previewed picture at the picture offsets and reports mouse
// events in its own (image-control) coordinates.
#include <QImage>
#include <QWidget>

#include "platform/bitmap.h"

namespace tessaly {

class ImageView : public QWidget {
  Q_OBJECT
 public:
  explicit ImageView(QWidget* parent = nullptr);

  // Takes a copy of `picture` for painting, drawn with its top-left pixel at (x, y).
  void setPicture(const Bitmap& picture);
  void setOrigin(int x, int y);
  const QImage& shownImage() const { return image_; }

 signals:
  void mouseDown(Qt::MouseButton button, int x, int y);
  void mouseMove(Qt::MouseButtons buttons, int x, int y);
  void mouseUp(Qt::MouseButton button, int x, int y);
  void clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QImage image_;
  int originX_ = 0;
  int originY_ = 0;
};

// The picture as a QImage for the screen (any pixel format; 24-bit pictures copy their rows).
QImage BitmapToQImage(const Bitmap& picture);

}  // namespace tessaly
