#pragma once
// Reading and writing the project file: the methods of TProjectFile that need
// the mode sources live in this layer, so the object itself (declared with the
// project model, which only reads its flags) stays where the play logic can
// reach it. Callers write ProjectFile.Save(path) and ProjectFile.Load(path).
//
// The file is a tree file whose root, named after the company, holds the
// project node RootName with "Tools/Version", "Body", "Package", "Options",
// "ModeSrc", "SectTab" and "TgTab", in that order.
//
// Save answers false, with the reason in LastError, when the model cannot be
// written completely (no play mode, a part refused, the file not writable);
// the file on disk is then left as it was. Load answers false with every
// problem in Errors; after a failed load the tables are empty and the chip
// body, play mode, current mode source and coder are those of before the
// load.
#include <cstdint>

#include "project/projectfile.h"

// The version of the files written before the command groups of the host
// modes began at number 1; such files (and files without a readable version)
// lose their first command group on load.
inline constexpr uint32_t kLastOldProjectFileVersion = 0x01000000;
