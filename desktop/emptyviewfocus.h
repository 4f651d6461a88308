#pragma once

// The focus of a list without rows: it has no current row whose frame would
// show where the keys go.

class QAbstractItemView;

namespace ZAVEzi {

//! From a view's paintEvent, after its own painting: a focus frame inside
//! the viewport while the view has the keyboard focus and shows no row.
//! Nothing otherwise.
void PaintEmptyViewFocus(QAbstractItemView& view);

} // namespace ZAVEzi
