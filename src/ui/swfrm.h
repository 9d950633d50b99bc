#pragma once
// The group-number frame: asks for the number of a new group and posts
// UM_GROUP_INDEX_SET to its parent, which the edition setup makes the main
// window. Its controls and behaviour are added with the group and step editor.
#include <QFrame>

class TSwFrame : public QFrame {
    Q_OBJECT
public:
    explicit TSwFrame(QWidget* parent = nullptr);

    // The number entered.
    int GroupIndex = 0;
};

extern TSwFrame* SwFrame;
