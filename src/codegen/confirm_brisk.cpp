#include "codegen/confirm_brisk.h"

TConfirmFile_Brisk ConfirmFileBrisk;
