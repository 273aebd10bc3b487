#include "widgets/image_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <cstring>

namespace tessaly {

QImage BitmapToQImage(const Bitmap& picture) {
  if (picture.empty()) return QImage();
  const int w = picture.width(), h = picture.height();
  if (picture.format() == PixelFormat::pf24bit) {
    QImage image(w, h, QImage::Format_BGR888);
    for (int y = 0; y < h; ++y) std::memcpy(image.scanLine(y), picture.ScanLine(y), size_t(w) * 3);
    return image;
  }
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < w; ++x) {
      Color c = PixelColor(picture, x, y);
      row[x] = qRgb(RedOf(c), GreenOf(c), BlueOf(c));
    }
  }
  return image;
}

ImageView::ImageView(QWidget* parent) : QWidget(parent) { setMouseTracking(true); }

void ImageView::setPicture(const Bitmap& picture) {
  const int w = picture.width(), h = picture.height();
  // A 24-bit picture of the size already shown is copied into the image it replaces (unless a
  // copy of that image is held elsewhere): each reload at the same zoom then spares allocating
  // and faulting in a new image of many megabytes.
  if (!picture.empty() && picture.format() == PixelFormat::pf24bit &&
      image_.format() == QImage::Format_BGR888 && image_.width() == w && image_.height() == h &&
      image_.isDetached()) {
    for (int y = 0; y < h; ++y) std::memcpy(image_.scanLine(y), picture.ScanLine(y), size_t(w) * 3);
  } else {
    image_ = BitmapToQImage(picture);
  }
  update();
}

void ImageView::setOrigin(int x, int y) {
  if (x == originX_ && y == originY_) return;
  originX_ = x;
  originY_ = y;
  update();
}

void ImageView::paintEvent(QPaintEvent*) {
  if (image_.isNull()) return;
  QPainter painter(this);
  painter.drawImage(originX_, originY_, image_);
}

void ImageView::mousePressEvent(QMouseEvent* event) {
  QPoint p = event->position().toPoint();
  emit mouseDown(event->button(), p.x(), p.y());
}

void ImageView::mouseMoveEvent(QMouseEvent* event) {
  QPoint p = event->position().toPoint();
  emit mouseMove(event->buttons(), p.x(), p.y());
}

void ImageView::mouseReleaseEvent(QMouseEvent* event) {
  QPoint p = event->position().toPoint();
  emit mouseUp(event->button(), p.x(), p.y());
  if (event->button() == Qt::LeftButton && rect().contains(p)) emit clicked();
}

}  // namespace tessaly
