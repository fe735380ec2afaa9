#pragma once
// Keeps a child's distances to the sides of its parent as the parent resizes,
// the way anchored controls behave: anchored to a side, the distance to that
// side stays; anchored to both opposite sides, the control stretches.

#include <QObject>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <vector>

enum TAnchor : unsigned { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };

class TAnchorKeeper : public QObject {
public:
    // designSize is the parent's size that the children's designed places refer to.
    TAnchorKeeper(QWidget* parent, QSize designSize);
    void Anchor(QWidget* child, unsigned anchors);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct TItem {
        QWidget* Child;
        QRect Design;
        unsigned Anchors;
    };
    void Apply();

    QWidget* FParent;
    QSize FDesign;
    std::vector<TItem> FItems;
};
