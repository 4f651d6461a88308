/*
 * Draws the style's focus frame inside an item view's viewport when the view has the focus but its
 * root shows no rows.
 */
#include "desktop/emptyviewfocus.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace ZAVEzi {

void PaintEmptyViewFocus(QAbstractItemView& view)
{
    const QAbstractItemModel* model = view.model();
    if (!view.hasFocus() || (model && model->rowCount(view.rootIndex()) > 0))
        return;
    QWidget* viewport = view.viewport();
    QPainter painter(viewport);
    QStyleOptionFocusRect option;
    option.initFrom(viewport);
    option.state |= QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange;
    // Inset by one pixel on each side so the frame stays inside the viewport.
    option.rect = viewport->rect().adjusted(1, 1, -1, -1);
    option.backgroundColor = viewport->palette().color(viewport->backgroundRole());
    view.style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, &view);
}

} // namespace ZAVEzi
