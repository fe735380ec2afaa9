/*
 * Moves and stretches child widgets by applying the parent's total size change since the design to
 * each child's recorded rectangle, when a child is added and on each resize.
 */
#include "app/anchors.h"

#include <QEvent>

TAnchorKeeper::TAnchorKeeper(QWidget* parent, QSize designSize)
    : QObject(parent)
    , FParent(parent)
    , FDesign(designSize)
{
    parent->installEventFilter(this);
}

void TAnchorKeeper::Anchor(QWidget* child, unsigned anchors)
{
    FItems.push_back({ child, child->geometry(), anchors });
    Apply();
}

bool TAnchorKeeper::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FParent && event->type() == QEvent::Resize)
        Apply();
    return QObject::eventFilter(watched, event);
}

void TAnchorKeeper::Apply()
{
    // Measured from the design size, not the last size, so repeated resizes add no drift. Designed
    // 400 wide and now 460, dw is 60: akRight alone moves the child by 60, akLeft with akRight
    // widens it by 60.
    const int dw = FParent->width() - FDesign.width();
    const int dh = FParent->height() - FDesign.height();
    for (const TItem& item : FItems) {
        QRect r = item.Design;
        if (item.Anchors & akRight) {
            if (item.Anchors & akLeft)
                r.setWidth(qMax(0, r.width() + dw));
            else
                r.moveLeft(r.left() + dw);
        }
        if (item.Anchors & akBottom) {
            if (item.Anchors & akTop)
                r.setHeight(qMax(0, r.height() + dh));
            else
                r.moveTop(r.top() + dh);
        }
        item.Child->setGeometry(r);
    }
}
