/*
 * Draws the current thumbnail in the Preview pane and turns a double click into a queued request
 * to open the selected file. SetBitmap stores the picture and asks for a repaint; each paint reads
 * the fit setting, asks ThumbnailTargetRect for the place, and draws there.
 */
#include "desktop/imagepreviewdockview.h"

#include <QMouseEvent>
#include <QPainter>

namespace ZAVEzi {

QRect ThumbnailTargetRect(QSize paneSize, QSize pictureSize, bool fit)
{
    const int paneWidth = paneSize.width();
    const int paneHeight = paneSize.height();
    if (paneWidth <= 0 || paneHeight <= 0 || pictureSize.width() <= 0 || pictureSize.height() <= 0)
        return {};
    const int centreX = paneWidth / 2;
    const int centreY = paneHeight / 2;
    // At its own size the picture can start left of or above the pane: a 160x120 picture in a
    // 100x80 pane goes to (-30,-20,160,120).
    if (!fit) {
        return {centreX - pictureSize.width() / 2, centreY - pictureSize.height() / 2, pictureSize.width(),
            pictureSize.height()};
    }
    const double paneRatio = double(paneWidth) / double(paneHeight);
    const double pictureRatio = double(pictureSize.width()) / double(pictureSize.height());
    // A picture wider than the pane fills its width: 200x50 (ratio 4) in 300x100 (ratio 3) gives
    // height 75 and the rect (0,13,300,75).
    if (pictureRatio > paneRatio) {
        const int height = int(paneWidth / pictureRatio);
        return {0, centreY - height / 2, paneWidth, height};
    }
    const int width = int(pictureRatio * paneHeight);
    return {centreX - width / 2, 0, width, paneHeight};
}

CImagePreviewDockView::CImagePreviewDockView(const Settings* settings, QWidget* parent)
    : QWidget(parent)
    , settings_(settings)
{
    setObjectName("CImagePreviewDockView");
    setAccessibleName(tr("Preview"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    setMinimumSize(16, 16);
}

void CImagePreviewDockView::SetBitmap(const QImage& picture)
{
    picture_ = picture;
    update();
}

void CImagePreviewDockView::paintEvent(QPaintEvent*)
{
    if (picture_.isNull())
        return;
    const bool fit = settings_ && settings_->FitThumbnail != 0;
    const QRect target = ThumbnailTargetRect(size(), picture_.size(), fit);
    if (target.isEmpty())
        return;
    QPainter painter(this);
    // Smoothing is used only when the picture is scaled.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, fit);
    painter.drawImage(target, picture_);
}

void CImagePreviewDockView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    update();
}

void CImagePreviewDockView::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
    QMetaObject::invokeMethod(this, &CImagePreviewDockView::openSelectedRequested, Qt::QueuedConnection);
}

} // namespace ZAVEzi
