#pragma once

// The Preview pane: the current file's thumbnail, centred at its own size or
// fitted to the pane keeping its aspect ratio.

#include <QImage>
#include <QRect>
#include <QWidget>

#include "editing/settingsrecords.h"

namespace ZAVEzi {

//! Where a picture of pictureSize is drawn in a pane of paneSize: fitted
//! (the whole picture scaled to touch two edges, centred along the other
//! axis) or at its own size around the pane's centre (may reach outside).
//! Empty when the pane or the picture has no area.
QRect ThumbnailTargetRect(QSize paneSize, QSize pictureSize, bool fit);

class CImagePreviewDockView : public QWidget {
    Q_OBJECT

public:
    //! settings is the main window's record; FitThumbnail is read at every paint.
    explicit CImagePreviewDockView(const Settings* settings, QWidget* parent = nullptr);

    //! Shows the picture (a null image clears the pane) and repaints.
    void SetBitmap(const QImage& picture);
    const QImage& GetBitmap() const { return picture_; }

signals:
    //! Asked on a double click, delivered through the event loop: the main
    //! window opens the current file with its program.
    void openSelectedRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    const Settings* settings_;
    QImage picture_;
};

} // namespace ZAVEzi
