#pragma once
// The Brisk edition's confirmation report: the sections come before the IO
// configuration, one section table per memory, other titles and rows, and
// a listing only for the host, Matrix and SBT modes. It shares its
// implementation with the customer edition's report (confirm.h).
#include "codegen/confirm.h"

class TConfirmFile_Brisk : public TConfirmReport {
public:
    TConfirmFile_Brisk() : TConfirmReport(TConfirmEdition::Brisk) {}
    // Builds the report and writes it to path. Throws Exception when the
    // file cannot be written.
    void Save(const UnicodeString& path) { Build(path); }
};

extern TConfirmFile_Brisk ConfirmFileBrisk;
