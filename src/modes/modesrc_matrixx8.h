#pragma once
// The key-matrix mode for bodies with 8 IO pins: six configurations from
// 4 to 20 keys; pins outside the matrix are free outputs or inputs.
#include "modes/modesrc_matrix.h"

class TModeSrc_MATRIXx8 : public TModeSrc_Matrix {
public:
    TModeSrc_MATRIXx8();

    // 4, 6, 9, 12, 16 or 20; 4 for any other configuration.
    int GetMKeyCnt() const override;
    int FillKeyCountChoices(TStrings& list) override;
    // Any configuration outside 0 to 5 makes every pin free.
    void Init_IoPin(int index) override;
};

extern TModeSrc_MATRIXx8 ModeSrcMATRIXx8;
